// The network classes as scripts see them under CS.Vorn, driven from Lua against a real
// TCP peer on loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include "Loopback.h"
#include "engine/Debug.h"
#include "engine/Player.h"
#include "lua/surface/Surface.h"
#include "luabind/Chunk.h"
#include "luabind/Registry.h"
#include "luabind/State.h"

namespace Vorn {
namespace {

using namespace Vorn::Test;

// Checks the Lua side of the network classes twice over: through the class descriptions in the
// registry, and by running Lua chunks that pack, connect, send and receive. The fixture registers
// the classes in a fresh Lua state before a test body runs. Lua globals carry data between chunks
// and the C++ checks, so later chunks build on what earlier ones left. Waiting for a callback
// means stepping the player by hand and looking at a Lua condition after each frame.
class NetSurfaceTest : public ::testing::Test {
 protected:
  NetSurfaceTest() { Surface::RegisterNet(lua); }
  void Run(const std::string& code) { LuaBind::RunChunk(lua, code, "=test"); }
  template <class T>
  T Eval(const std::string& expression) {
    // The assignment keeps just the first value of the expression, so a pcall yields its success
    // flag. Each call overwrites the global result.
    LuaBind::RunChunk(lua, "result = " + expression, "=test");
    return LuaBind::GetGlobal<T>(lua, "result");
  }
  // Runs a frame before each look, so the condition is first tested after one frame has passed.
  bool RunUntil(const std::string& condition) {
    return Eventually([&] {
      player.RunFrames(1);
      return Eval<bool>(condition);
    });
  }

  // Declared before lua, so it is built first and destroyed last: the Lua state goes away while
  // the player still exists.
  Engine::Player player;
  LuaBind::State lua;
};

TEST_F(NetSurfaceTest, TheClassesAndMembersScriptsReach) {
  const auto netWork = LuaBind::DescribeClass(lua, "Vorn.NetWork");
  const auto client = LuaBind::DescribeClass(lua, "Vorn.NetWorkClient");
  const auto pool = LuaBind::DescribeClass(lua, "Vorn.ReferencePool");
  ASSERT_TRUE(netWork && client && pool);
  EXPECT_FALSE(netWork->hasConstructor || client->hasConstructor || pool->hasConstructor);
  EXPECT_TRUE(pool->members.empty());

  auto member = [](const LuaBind::ClassDesc& cls, const std::string& name) {
    auto found = std::find_if(cls.members.begin(), cls.members.end(),
                              [&](const LuaBind::MemberDesc& m) { return m.name == name; });
    // An unknown name gives a default MemberDesc rather than a dereferenced end iterator, so the
    // loops can go on.
    return found == cls.members.end() ? LuaBind::MemberDesc{} : *found;
  };
  for (const char* name : {"PackHeadData", "UnpackHeadData"}) {
    const auto m = member(*netWork, name);
    EXPECT_TRUE(m.isStatic && m.kind == LuaBind::MemberKind::Method) << name;
  }
  // With both names found above, the count leaves no room for a further member.
  EXPECT_EQ(netWork->members.size(), 2u);
  for (const char* name : {"Builder", "Remove", "Connect", "Send", "Close"}) {
    const auto m = member(*client, name);
    EXPECT_TRUE(m.isStatic && m.kind == LuaBind::MemberKind::Method) << name;
  }
  EXPECT_EQ(member(*client, "Connect").overloads.size(), 2u);
  for (const char* name : {"receiveCall", "eventCall"}) {
    const auto m = member(*client, name);
    EXPECT_TRUE(!m.isStatic && m.kind == LuaBind::MemberKind::Property && m.writable) << name;
  }
  // Five static methods and two properties; an added member must be listed here too.
  EXPECT_EQ(client->members.size(), 7u);
}

// The header is the payload length, lowest byte first: "abc" with size 4 gives 3, 0, 0, 0 and then
// the text. The raw strings leave the escapes to Lua, so zero bytes must survive the binding.
TEST_F(NetSurfaceTest, PackAndUnpackWorkOnLuaStrings) {
  EXPECT_TRUE(Eval<bool>(R"(CS.Vorn.NetWork.PackHeadData("abc", 4) == "\3\0\0\0abc")"));
  EXPECT_TRUE(Eval<bool>(R"(CS.Vorn.NetWork.UnpackHeadData("\3\0\0\0abc", 4) == "abc")"));
  EXPECT_TRUE(Eval<bool>(R"(CS.Vorn.NetWork.PackHeadData("", 2) == "\0\0")"));
  EXPECT_FALSE(Eval<bool>(R"(pcall(CS.Vorn.NetWork.PackHeadData, "abc", 5))"));
  EXPECT_FALSE(Eval<bool>(R"(pcall(CS.Vorn.NetWork.UnpackHeadData, "ab", 3))"));
}

TEST_F(NetSurfaceTest, AScriptConnectsExchangesPacketsAndRemovesItsClient) {
  Listener server;
  LuaBind::SetGlobal(lua, "port", server.port());
  // The callbacks are set before Connect so that the first event cannot be missed. The names
  // without local stay global for the later chunks.
  Run(R"(
    local NetWorkClient = CS.Vorn.NetWorkClient
    events, packets = {}, {}
    client = NetWorkClient.Builder()
    client.eventCall = function(type, event, text) events[#events + 1] = type .. "," .. event end
    client.receiveCall = function(packet) packets[#packets + 1] = packet end
    assert(client.receiveCall ~= nil)
    assert(NetWorkClient.Connect(client, " 127.0.0.1:" .. port .. " ") == client)
  )");
  Peer peer = server.Accept();
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(RunUntil("events[1] == '1,0'"));

  // Two packets leave in one send and must arrive as two calls, the second being a bare header.
  peer.Send(Concat({Packet({'h', 'i', 0, '!'}), Packet({})}));
  ASSERT_TRUE(RunUntil("#packets == 2"));
  EXPECT_TRUE(Eval<bool>(R"(CS.Vorn.NetWork.UnpackHeadData(packets[1], 4) == "hi\0!")"));
  EXPECT_TRUE(Eval<bool>(R"(packets[2] == "\0\0\0\0")"));

  Run(R"(CS.Vorn.NetWorkClient.Send(client, CS.Vorn.NetWork.PackHeadData("up\0", 4)))");
  Bytes sent;
  // Four header bytes and three of payload, the trailing zero included.
  ASSERT_TRUE(peer.Receive(7, sent));
  EXPECT_EQ(sent, Packet({'u', 'p', 0}));

  // The address form fails plainly; a missing client is none.
  EXPECT_FALSE(Eval<bool>("pcall(CS.Vorn.NetWorkClient.Connect, client, '127.0.0.1')"));
  EXPECT_TRUE(Eval<bool>("CS.Vorn.NetWorkClient.Connect(nil, '127.0.0.1:1') == nil"));
  EXPECT_TRUE(Eval<bool>("CS.Vorn.NetWorkClient.Connect(nil, '127.0.0.1', 1) == nil"));

  Run("CS.Vorn.NetWorkClient.Remove(client)");
  EXPECT_TRUE(peer.SeesClosed());
  // After Remove the script's client may either compare equal to nil or be turned down by Connect;
  // both are accepted.
  EXPECT_TRUE(Eval<bool>("client == nil or CS.Vorn.NetWorkClient.Connect(client, '127.0.0.1:1') == nil"));
  Run("CS.Vorn.NetWorkClient.Close(client); CS.Vorn.NetWorkClient.Send(client, 'x')");
}

TEST_F(NetSurfaceTest, AScriptErrorInACallbackIsLoggedAndTheNextStepGoesOn) {
  Listener server;
  LuaBind::SetGlobal(lua, "port", server.port());
  std::vector<std::string> logged;
  const auto listener = Engine::Debug::AddLogListener(
      [&](const std::string& condition, const std::string&, Engine::LogType type) {
        if (type == Engine::LogType::Exception) logged.push_back(condition);
      });
  // connected stays true once set, whatever events follow. received is raised before the error, so
  // the failing packet counts as well and reaching 2 proves the callback was called again.
  Run(R"(
    connected, received = false, 0
    client = CS.Vorn.NetWorkClient.Builder()
    client.eventCall = function(type, event) connected = connected or (type == 1) end
    client.receiveCall = function(packet)
      received = received + 1
      if received == 1 then error("bad packet handler") end
    end
    CS.Vorn.NetWorkClient.Connect(client, "127.0.0.1", port)
  )");
  Peer peer = server.Accept();
  ASSERT_TRUE(RunUntil("connected"));
  peer.Send(Concat({Packet({1}), Packet({2})}));
  ASSERT_TRUE(RunUntil("received == 2"));
  Engine::Debug::RemoveLogListener(listener);
  // One entry means the error was logged once and the second packet added none.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("bad packet handler"), std::string::npos) << logged[0];
}

}  // namespace
}  // namespace Vorn
