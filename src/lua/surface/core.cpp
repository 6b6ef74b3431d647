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

void RegisterAppMgr(lua_State* L) {
  LuaBind::Class<AppMgr>(L, "Vorn.AppMgr")
      .StaticProperty("Inst", [] { return &AppMgr::Inst(); })
      .Doc("the one AppMgr, built at start-up with the definitions, the paths and the byte key")
      .StaticProperty("WorkingModel", &AppMgr::WorkingModel)
      .Doc("the working model the entry component wrote at start-up, as a number")
      .StaticProperty("Platform", &AppMgr::Platform)
      .Doc("the platform tag the host was built for ('_ANDROID')")
      .StaticProperty("PluginUnit", &AppMgr::PluginUnit)
      .Doc("always the empty string")
      .StaticProperty("StreamingAssetsPath", &AppMgr::StreamingAssetsPath)
      .Doc("the package's read-only data directory, ending in '/'")
      .StaticProperty("PersistentDataPath", &AppMgr::PersistentDataPath)
      .Doc("the writable data directory, ending in '/'")
      .StaticProperty("MainAbName", [] { return std::string(AppMgr::MainAbName()); })
      .Doc("the name of the bundle that holds the bundle manifest ('Android')")
      .Constant("Revision", std::string(AppMgr::Revision))
      .Doc("the file name of the package's revision ('revision'), which the force-update check compares")
      .Constant("SrcRevision", std::string(AppMgr::SrcRevision))
      .Doc("the file name of the scripts' revision ('src_revision')")
      .Constant("SrcVersionsStreaming", std::string(AppMgr::SrcVersionsStreaming))
      .Doc("the file name of the scripts' manifest")
      .Constant("ResRevision", std::string(AppMgr::ResRevision))
      .Doc("the file name of the resources' revision ('res_revision')")
      .Constant("ResVersionsStreaming", std::string(AppMgr::ResVersionsStreaming))
      .Doc("the file name of the resources' manifest")
      .Constant("GameByteKey", std::string(AppMgr::GameByteKey))
      .Doc("the key word of the byte key that scripts are enciphered with (a build setting)")
      .Constant("GameByteLockKey", std::string(AppMgr::GameByteLockKey))
      .Doc("the lock word of the byte key (a build setting)")
      .Constant("GameABEncryptKey", std::string(AppMgr::GameABEncryptKey))
      .Doc("the bundle key word (a build setting)")
      .Constant("GameConfigWordHead", std::string(AppMgr::GameConfigWordHead))
      .Doc("the head of the configuration word (a build setting)")
      .Constant("GameConfigWordKey", std::string(AppMgr::GameConfigWordKey))
      .Doc("the configuration key word (a build setting)")
      .Constant("GameSimpleWordKey", std::string(AppMgr::GameSimpleWordKey))
      .Doc("the simple key word (a build setting)")
      .Method("ReloadDefinition", LuaBind::Fn<&AppMgr::ReloadDefinition>)
      .Doc("reads the definitions again from their three sources (package, writable data directory, text resource)")
      .Method("ContainsDefinitionKey", LuaBind::Fn<&AppMgr::ContainsDefinitionKey>, {"key"})
      .Doc("true when a definition source holds key")
      .Method("GetAppBoolDefinition", LuaBind::Fn<&AppMgr::GetAppBoolDefinition>, {"skey"})
      .Doc("the bool definition skey; false when no source holds the key")
      .Method("GetAppIntDefinition", LuaBind::Fn<&AppMgr::GetAppIntDefinition>, {"skey"})
      .Doc("the int definition skey; 0 when no source holds the key")
      .Method("GetAppFloatDefinition", LuaBind::Fn<&AppMgr::GetAppFloatDefinition>, {"skey"})
      .Doc("the float definition skey; 0 when no source holds the key")
      .Method("GetAppStringDefinition", LuaBind::Fn<&AppMgr::GetAppStringDefinition>, {"skey"})
      .Doc("the string definition skey; '' when no source holds the key, nil when the key holds a bool, int or float")
      .Method("LuaPath", LuaBind::Fn<&AppMgr::LuaPath>, {"filePath"})
      .Doc("whether the script file filePath (ui/login.lua) is read from the writable data directory, then the path it is read from")
      .Method("ResPath", LuaBind::Fn<&AppMgr::ResPath>, {"filePath"})
      .Doc("whether the resource file filePath is read from the writable data directory, then its full path")
      .Method("ResAssetPath", LuaBind::Fn<&AppMgr::ResAssetPath>, {"filePath"})
      .Doc("whether the resource file filePath is read from the writable data directory, then the path for a package read")
      .ReadOnly("ByteKey", &AppMgr::ByteKey)
      .Doc("the byte key that deciphers script files; hold it and pass it to CS.Zephal.Interpreter")
      .ReadOnly("AccountURL", &AppMgr::AccountURL)
      .Doc("the statistics server's address (definition sAccountUrl)")
      .ReadOnly("HotURL", &AppMgr::HotURL)
      .Doc("the update server's address (definition sHotUrl)")
      .ReadOnly("BundleCode", &AppMgr::BundleCode)
      .Doc("the bundle version (definition iBundleVersion)")
      .ReadOnly("PackName", &AppMgr::PackName)
      .Doc("the package name (definition sPackName)")
      .ReadOnly("SrcVersion", &AppMgr::SrcVersion)
      .Doc("the scripts' revision text as the last hot-update check left it; nil before any check")
      .ReadOnly("ResVersion", &AppMgr::ResVersion)
      .Doc("the resources' revision text as the last hot-update check left it; nil before any check");
}

void RegisterLuaMgr(lua_State* L) {
  LuaBind::Class<LuaMgr>(L, "Vorn.LuaMgr")
      .StaticProperty("Inst", [] { return &LuaMgr::Inst(); })
      .Doc("the one LuaMgr, which owns the Lua environment and the host's loader list")
      .Method("ReadLuaFile", LuaBind::Fn<&LuaMgr::ReadLuaFile>, {"filename"})
      .Doc("the text the default loader gives for the module name filename (deciphered as require would), or nil")
      .Method(
          "SetPath", [](LuaMgr& self, LoaderArg call) { self.SetPath(Lua::LoaderFromLua(call.fn, "SetPath")); },
          {"call"})
      .Doc("appends a loader to the host's loader list: call(name) returns the chunk text or nil, and optionally a chunk name")
      .Method(
          "DelPath", [](LuaMgr& self, LoaderArg call) { self.DelPath(Lua::LoaderFromLua(call.fn, "DelPath")); },
          {"call"})
      .Doc("removes the loader that the same function added; nothing when the list does not hold it")
      .Method(
          "InsertPath",
          [](LuaMgr& self, int index, LoaderArg call) {
            self.InsertPath(index, Lua::LoaderFromLua(call.fn, "InsertPath"));
          },
          {"index", "call"})
      .Doc("inserts a loader at index (0 is asked first, before the default loader); an error outside 0 to the list's length")
      .Method("CleanWithPath", LuaBind::Fn<&LuaMgr::CleanWithPath>)
      .Doc("removes every loader, the default one included; require then finds no script until a loader is added");
}

void RegisterConst(lua_State* L) {
  LuaBind::Class<Const>(L, "Vorn.Const")
      .Constant("SDKMasterFileName", std::string(Const::SDKMasterFileName))
      .Doc("the name of the scene object and the launch unit that receive the Android side's reports ('GameHelper')")
      .Constant("AppPackageName", std::string(Const::AppPackageName))
      .Doc("the app's package name");
}

// Turns the pointer a script's key arrives as into a reference. Null throws with the operation in
// front, such as "Encrypt: the key is nil". The reference is to the caller's key, not a copy, so
// it is good only while that object lives.
const InterKey& RequireKey(const InterKey* key, const char* operation) {
  if (!key) throw std::invalid_argument(std::string(operation) + ": the key is nil");
  return *key;
}

// Lua strings are immutable: the transform works on the argument's copy and returns it.
void RegisterTransform(LuaBind::Class<Interpreter>& cls, const char* operation, bool decrypt, const char* doc) {
  cls.Static(
         operation,
         [operation, decrypt](Bytes inbytes, const InterKey* key) -> Bytes {
           const InterKey& k = RequireKey(key, operation);
           return decrypt ? Interpreter::Decrypt(inbytes, k) : Interpreter::Encrypt(inbytes, k);
         },
         {"inbytes", "key"})
      .Static(
          operation,
          [decrypt](Bytes inbytes, std::string_view skey) -> Bytes {
            return decrypt ? Interpreter::Decrypt(inbytes, skey) : Interpreter::Encrypt(inbytes, skey);
          },
          {"inbytes", "skey"})
      .Static(
          operation,
          [decrypt](Bytes inbytes, std::string_view skey, std::string_view slock, bool complex) -> Bytes {
            return decrypt ? Interpreter::Decrypt(inbytes, skey, slock, complex)
                           : Interpreter::Encrypt(inbytes, skey, slock, complex);
          },
          {"inbytes", "skey", "slock", "complex"})
      .Doc(doc);
}

void RegisterInterpreter(lua_State* L) {
  LuaBind::Class<Interpreter> cls(L, "Zephal.Interpreter");
  cls.Static("GenerateKey",
             LuaBind::Overloads(
                 [](std::string_view sword) { return Interpreter::GenerateKey(sword); },
                 [](std::string_view sword, std::string_view slock) { return Interpreter::GenerateKey(sword, slock); },
                 [](std::string_view sword, std::string_view slock, bool complex) {
                   return Interpreter::GenerateKey(sword, slock, complex);
                 }),
             {"sword", "slock", "complex"}).Doc("builds a byte key from a key word and a lock word (the lock word defaults to the key word); nil for an empty key word");
  RegisterTransform(cls, "Encrypt", false, "the bytes XOR-transformed with a key, or with a key built from the words given");
  RegisterTransform(cls, "Decrypt", true,
                    "the bytes transformed back with a key, or with a key built from the words given (the same XOR as "
                    "Encrypt)");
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
