// Many clients driven from Lua on one loopback echo server: each script client sends its
// packets through CS.Vorn.NetWorkClient and checks, in its receiveCall, that every byte
// comes back whole and in order.
#include <gtest/gtest.h>

#include "EchoServer.h"
#include "Loopback.h"
#include "engine/Debug.h"
#include "engine/Player.h"
#include "lua/surface/Surface.h"
#include "luabind/Chunk.h"
#include "luabind/Registry.h"
#include "luabind/State.h"
#include "net/NetWorkClient.h"

namespace Vorn {
namespace {

// CLIENTS, PACKETS and PORT must be set as globals before this runs. clients, finished and
// problems are globals too, so that later chunks can read them, while received is a separate local
// for each client. For id 200 and seq 100 the body is 8 packed bytes plus 3700 % 300 = 100 copies
// of byte 300 % 256 = 44, so 108 bytes and a packet of 112.
constexpr const char* kScript = R"(
  local NetWork, NetWorkClient = CS.Vorn.NetWork, CS.Vorn.NetWorkClient
  -- Body `seq` of client `id`: both numbers, then a run whose length varies with seq.
  local function body(id, seq)
    return string.pack("<I4I4", id, seq) .. string.rep(string.char((id + seq) % 256), (seq * 37) % 300)
  end
  clients, finished, problems = {}, 0, {}
  for id = 1, CLIENTS do
    local client, received = NetWorkClient.Builder(), 0
    clients[id] = client
    client.eventCall = function(type, event, text)
      if type ~= 1 then
        problems[#problems + 1] = ("client %d: event (%d, %d) %s"):format(id, type, event, text)
        return
      end
      for seq = 0, PACKETS - 1 do NetWorkClient.Send(client, NetWork.PackHeadData(body(id, seq), 4)) end
    end
    client.receiveCall = function(packet)
      if packet ~= NetWork.PackHeadData(body(id, received), 4) then
        problems[#problems + 1] = ("client %d: packet %d is not what was sent"):format(id, received)
      end
      received = received + 1
      if received == PACKETS then finished = finished + 1 end
    end
    NetWorkClient.Connect(client, "127.0.0.1:" .. PORT)
  end
)";

TEST(NetWorkClientLuaLoad, TwoHundredScriptClientsGetEveryByteBackInOrder) {
  constexpr int kClients = 200, kPackets = 1000;
  Vorn::Test::EchoServer server;
  Engine::Player player;
  LuaBind::State lua;
  // Has to come before the script, whose first statement looks up CS.Vorn.
  Surface::RegisterNet(lua);
  LuaBind::SetGlobal(lua, "CLIENTS", kClients);
  LuaBind::SetGlobal(lua, "PACKETS", kPackets);
  LuaBind::SetGlobal(lua, "PORT", server.port());
  LuaBind::RunChunk(lua, kScript, "=load");

  // The chunk leaves its answer in the global result, from which the C++ side fetches it.
  auto problems = [&] {
    LuaBind::RunChunk(lua, "result = #problems", "=check");
    return LuaBind::GetGlobal<int>(lua, "result");
  };
  auto finished = [&] {
    LuaBind::RunChunk(lua, "result = finished", "=check");
    return LuaBind::GetGlobal<int>(lua, "result");
  };
  // Both conditions are needed: a client counts as finished once it has received enough packets,
  // even if some were wrong, and a problem ends the wait without the remaining clients.
  ASSERT_TRUE(Vorn::Test::Eventually([&] {
    player.RunFrames(1);
    return finished() == kClients || problems() > 0;
  }, 240000));
  LuaBind::RunChunk(lua, "result = table.concat(problems, '\\n')", "=check");
  EXPECT_EQ(problems(), 0) << LuaBind::GetGlobal<std::string>(lua, "result");
  EXPECT_EQ(finished(), kClients);
  // The script filled clients from 1 to CLIENTS without gaps, so ipairs reaches every one.
  LuaBind::RunChunk(lua, "for _, c in ipairs(clients) do CS.Vorn.NetWorkClient.Remove(c) end", "=end");
}

}  // namespace
}  // namespace Vorn
