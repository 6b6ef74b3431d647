// CS.Vorn.AppMgr, CS.Vorn.LuaMgr, CS.Vorn.Const, CS.Zephal.Interpreter(.InterKey).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/AppMgr.h"
#include "core/Const.h"
#include "lua/LuaLoaders.h"
#include "lua/LuaMgr.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"
#include "util/cipher/Interpreter.h"

namespace Vorn::Surface {
namespace {

// A loader as scripts pass it: a Lua function from the module name to the chunk text (or
// nil), optionally followed by a chunk name. Kept as the function itself, so DelPath finds
// the loader that SetPath added with the same function.
struct LoaderArg {
  // A reference to the Lua value itself, made by Get below. It may hold a non-function until
  // LoaderFromLua looks at it.
  LuaBind::Ref fn;
};

}  // namespace
}  // namespace Vorn::Surface

namespace LuaBind {
// Lets a bound method declare a LoaderArg parameter. The specialization must stand before the
// first binding that uses it, as the compiler picks the converter there; that is why the namespace
// is closed and reopened around it.
template <>
struct Converter<Vorn::Surface::LoaderArg> {
  // Anything passes here: LoaderFromLua refuses a non-function with the caller's name.
  static bool Check(lua_State*, int) { return true; }
  // Takes the value at index i without a type test, since Check lets everything through; the test
  // comes in the SetPath, DelPath and InsertPath lambdas.
  static Vorn::Surface::LoaderArg Get(lua_State* L, int i) { return {Ref::FromStack(L, i)}; }
  static std::string Name(lua_State*) { return "fun(name: string): string?, string?"; }
};
}  // namespace LuaBind

namespace Vorn::Surface {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Zephal::Interpreter;
using InterKey = Zephal::Interpreter::InterKey;

// Each Constant gets an owned string built once, during registration, while MainAbName sits in a
// lambda and builds its string when the getter runs. Inst hands out the address of the manager, so
// scripts act on that object and not on a copy.
void RegisterAppMgr(lua_State* L) {
  LuaBind::Class<AppMgr>(L, "Vorn.AppMgr")
      .StaticProperty("Inst", [] { return &AppMgr::Inst(); })
      .StaticProperty("WorkingModel", &AppMgr::WorkingModel)
      .StaticProperty("Platform", &AppMgr::Platform)
      .StaticProperty("PluginUnit", &AppMgr::PluginUnit)
      .StaticProperty("StreamingAssetsPath", &AppMgr::StreamingAssetsPath)
      .StaticProperty("PersistentDataPath", &AppMgr::PersistentDataPath)
      .StaticProperty("MainAbName", [] { return std::string(AppMgr::MainAbName()); })
      .Constant("Revision", std::string(AppMgr::Revision))
      .Constant("SrcRevision", std::string(AppMgr::SrcRevision))
      .Constant("SrcVersionsStreaming", std::string(AppMgr::SrcVersionsStreaming))
      .Constant("ResRevision", std::string(AppMgr::ResRevision))
      .Constant("ResVersionsStreaming", std::string(AppMgr::ResVersionsStreaming))
      .Constant("GameByteKey", std::string(AppMgr::GameByteKey))
      .Constant("GameByteLockKey", std::string(AppMgr::GameByteLockKey))
      .Constant("GameABEncryptKey", std::string(AppMgr::GameABEncryptKey))
      .Constant("GameConfigWordHead", std::string(AppMgr::GameConfigWordHead))
      .Constant("GameConfigWordKey", std::string(AppMgr::GameConfigWordKey))
      .Constant("GameSimpleWordKey", std::string(AppMgr::GameSimpleWordKey))
      .Method("ReloadDefinition", &AppMgr::ReloadDefinition)
      .Method("ContainsDefinitionKey", &AppMgr::ContainsDefinitionKey, {"key"})
      .Method("GetAppBoolDefinition", &AppMgr::GetAppBoolDefinition, {"skey"})
      .Method("GetAppIntDefinition", &AppMgr::GetAppIntDefinition, {"skey"})
      .Method("GetAppFloatDefinition", &AppMgr::GetAppFloatDefinition, {"skey"})
      .Method("GetAppStringDefinition", &AppMgr::GetAppStringDefinition, {"skey"})
      .Method("LuaPath", &AppMgr::LuaPath, {"filePath"})
      .Method("ResPath", &AppMgr::ResPath, {"filePath"})
      .Method("ResAssetPath", &AppMgr::ResAssetPath, {"filePath"})
      .ReadOnly("ByteKey", &AppMgr::ByteKey)
      .ReadOnly("AccountURL", &AppMgr::AccountURL)
      .ReadOnly("HotURL", &AppMgr::HotURL)
      .ReadOnly("BundleCode", &AppMgr::BundleCode)
      .ReadOnly("PackName", &AppMgr::PackName)
      .ReadOnly("SrcVersion", &AppMgr::SrcVersion)
      .ReadOnly("ResVersion", &AppMgr::ResVersion);
}

// The loader methods go through lambdas because LuaMgr wants the loader that LoaderFromLua makes,
// not the Lua function. The text passed with it is the method name used when a non-function is
// refused, so it must match the name being bound. DelPath makes a new loader from its argument;
// finding the earlier one rests on both coming from the same function.
void RegisterLuaMgr(lua_State* L) {
  LuaBind::Class<LuaMgr>(L, "Vorn.LuaMgr")
      .StaticProperty("Inst", [] { return &LuaMgr::Inst(); })
      .Method("ReadLuaFile", &LuaMgr::ReadLuaFile, {"filename"})
      .Method(
          "SetPath", [](LuaMgr& self, LoaderArg call) { self.SetPath(Lua::LoaderFromLua(call.fn, "SetPath")); },
          {"call"})
      .Method(
          "DelPath", [](LuaMgr& self, LoaderArg call) { self.DelPath(Lua::LoaderFromLua(call.fn, "DelPath")); },
          {"call"})
      .Method(
          "InsertPath",
          [](LuaMgr& self, int index, LoaderArg call) {
            // The index goes on as the script gave it; nothing here shifts it between Lua's
            // counting from 1 and C++'s from 0.
            self.InsertPath(index, Lua::LoaderFromLua(call.fn, "InsertPath"));
          },
          {"index", "call"})
      .Method("CleanWithPath", &LuaMgr::CleanWithPath);
}

void RegisterConst(lua_State* L) {
  LuaBind::Class<Const>(L, "Vorn.Const")
      .Constant("SDKMasterFileName", std::string(Const::SDKMasterFileName))
      .Constant("AppPackageName", std::string(Const::AppPackageName));
}

// Turns the pointer a script's key arrives as into a reference. Null throws with the operation in
// front, such as "Encrypt: the key is nil". The reference is to the caller's key, not a copy, so
// it is good only while that object lives.
const InterKey& RequireKey(const InterKey* key, const char* operation) {
  if (!key) throw std::invalid_argument(std::string(operation) + ": the key is nil");
  return *key;
}

// Lua strings are immutable: the transform works on the argument's copy and returns it.
void RegisterTransform(LuaBind::Class<Interpreter>& cls, const char* operation, bool decrypt) {
  // Three registrations under one name give scripts a choice of forms: bytes with a key object,
  // with one string, or with two strings and a boolean. The lambdas keep the operation pointer
  // after this function returns, so it must point to text that lasts, as the literals passed by
  // RegisterInterpreter do.
  cls.Static(
         operation,
         [operation, decrypt](Bytes inbytes, const InterKey* key) -> Bytes {
           // Checked ahead of both branches, so a nil key ends the call before any byte is
           // transformed.
           const InterKey& k = RequireKey(key, operation);
           // The flag was fixed at registration, so one lambda body serves both script names.
           return decrypt ? Interpreter::Decrypt(inbytes, k) : Interpreter::Encrypt(inbytes, k);
         },
         {"inbytes", "key"})
      .Static(
          operation,
          [decrypt](Bytes inbytes, std::string_view skey) -> Bytes {
            // The key text is a view of the script's string: fit for use during this call, not for
            // keeping after it.
            return decrypt ? Interpreter::Decrypt(inbytes, skey) : Interpreter::Encrypt(inbytes, skey);
          },
          {"inbytes", "skey"})
      .Static(
          operation,
          [decrypt](Bytes inbytes, std::string_view skey, std::string_view slock, bool complex) -> Bytes {
            // No form declares two strings without the boolean; a script with just that pair can
            // call GenerateKey(sword, slock) and use the key form.
            return decrypt ? Interpreter::Decrypt(inbytes, skey, slock, complex)
                           : Interpreter::Encrypt(inbytes, skey, slock, complex);
          },
          {"inbytes", "skey", "slock", "complex"});
}

// Binds the path a script takes with a key: GenerateKey returns an InterKey, which goes back in as
// the second argument of Encrypt or Decrypt. InterKey is registered as a class of its own so that
// it can cross in both directions.
void RegisterInterpreter(lua_State* L) {
  LuaBind::Class<Interpreter> cls(L, "Zephal.Interpreter");
  // Lambdas spell out each argument count, since a bare function pointer could not choose among
  // overloads or carry default arguments. The names are listed once for the longest form; a call
  // with two arguments uses the first two, sword and slock.
  cls.Static("GenerateKey",
             LuaBind::Overloads(
                 [](std::string_view sword) { return Interpreter::GenerateKey(sword); },
                 [](std::string_view sword, std::string_view slock) { return Interpreter::GenerateKey(sword, slock); },
                 [](std::string_view sword, std::string_view slock, bool complex) {
                   return Interpreter::GenerateKey(sword, slock, complex);
                 }),
             {"sword", "slock", "complex"});
  // The flag has to agree with the name: false runs Encrypt, true runs Decrypt, and nothing else
  // ties the two together.
  RegisterTransform(cls, "Encrypt", false);
  RegisterTransform(cls, "Decrypt", true);
  // Scripts hold keys and hand them back; the class shows no members.
  LuaBind::Class<InterKey>(L, "Zephal.Interpreter.InterKey");
}

}  // namespace

void RegisterCore(lua_State* L) {
  RegisterAppMgr(L);
  RegisterLuaMgr(L);
  RegisterConst(L);
  RegisterInterpreter(L);
}

}  // namespace Vorn::Surface
