#pragma once
// LuaBind: our thin binding layer over the Lua 5.4 C API. Include this header only.
//
//   LuaBind::State L;                                   // RAII lua_State, standard libraries open
//
//   struct Client {
//     static std::shared_ptr<Client> Builder();
//     static bool ConnectAddress(Client& c, const std::string& address);
//     static bool ConnectIpPort(Client& c, const std::string& ip, int port);
//     std::function<void(std::vector<uint8_t>)> receiveCall;   // made from a Lua function
//     bool LuaPath(const std::string& file, std::string& path);  // out parameter: extra result
//     bool bUpdateState = false;
//     const std::string& Url() const;
//   };
//
//   LuaBind::Class<Client>(L, "Vorn.NetWorkClient")     // CS.Vorn.NetWorkClient
//       .Static("Builder", LuaBind::Fn<&Client::Builder>)  // or &Client::Builder (see Fn)
//       .Static("Connect", LuaBind::Overloads(&Client::ConnectAddress, &Client::ConnectIpPort))
//       .Field("receiveCall", &Client::receiveCall)      // read/write
//       .Field("bUpdateState", &Client::bUpdateState)
//       .ReadOnly("Url", &Client::Url)                   // getter or data member, read only
//       .Method("LuaPath", &Client::LuaPath, {"filePath"})
//       .Constant("Revision", "revision");
//   // No .Constructor(): CS.Vorn.NetWorkClient() fails with
//   // "Vorn.NetWorkClient does not have a constructor!".
//
//   LuaBind::RunChunk(L, R"(
//     local c = CS.Vorn.NetWorkClient.Builder()
//     c.receiveCall = function(bytes) print(#bytes) end
//     local ok, path = c:LuaPath("a/b.lua")
//   )", "@example.lua");
//
//   // Generic base members (Inst static, rootTran instance) shown by each manager:
//   LuaBind::Class<Singleton<AudioManager>>(L)           // no CS entry of its own
//       .StaticProperty("Inst", &Singleton<AudioManager>::Inst)
//       .ReadOnly("rootTran", &Singleton<AudioManager>::rootTran);
//   LuaBind::Class<AudioManager>(L, "Vorn.AudioManager").Base<Singleton<AudioManager>>();
//
//   // Host -> Lua, protected; errors arrive as LuaBind::Error with the Lua message.
//   LuaBind::Ref unit = LuaBind::NewEnvTable(L);
//   LuaBind::RunChunk(unit, "function Launch() end", "@GameHelper.lua");
//   bool called = LuaBind::CallField(unit, "Launch");
//
// Errors cross the boundary as values: a C++ exception in a bound function becomes a Lua
// error with what() as its message (catchable with pcall); a Lua error in a callback or chunk
// becomes LuaBind::Error. Bound functions are registered once per state; everything here is
// for the state's main thread.
//
// Engine handles: specialise LuaBind::HandleTraits (Object.h) for a weak handle type; a dead
// handle then reads as nil and a method called on a dead object raises a Lua error.

#include "luabind/Error.h"     // IWYU pragma: export
#include "luabind/State.h"     // IWYU pragma: export
#include "luabind/Ref.h"       // IWYU pragma: export
#include "luabind/Object.h"    // IWYU pragma: export
#include "luabind/Convert.h"   // IWYU pragma: export
#include "luabind/Invoke.h"    // IWYU pragma: export
#include "luabind/Call.h"      // IWYU pragma: export
#include "luabind/Registry.h"  // IWYU pragma: export
#include "luabind/Class.h"     // IWYU pragma: export
#include "luabind/Chunk.h"     // IWYU pragma: export
