// Many clients on one loopback echo server: every client sends its packets and gets every
// byte back, whole and in order.
#include <gtest/gtest.h>

#include "EchoServer.h"
#include "Loopback.h"
#include "engine/Player.h"
#include "net/NetWork.h"
#include "net/NetWorkClient.h"

namespace Vorn {
namespace {

using Vorn::Test::Bytes;
using Vorn::Test::EchoServer;

// Packet `seq` of client `id`: its numbers, then a body whose length varies with seq.
Bytes Body(uint32_t id, uint32_t seq) {
  // Lengths run from 8 to 307 bytes: seq 0 gives 8, seq 8 gives 8 + 296 = 304, and seq 9 wraps to
  // 8 + 33 = 41. The first eight bytes are always there, so the writes below stay in bounds.
  Bytes body(8 + (seq * 37) % 300);
  for (int i = 0; i < 4; ++i) {
    body[i] = static_cast<uint8_t>(id >> (8 * i));
    body[4 + i] = static_cast<uint8_t>(seq >> (8 * i));
  }
  for (size_t i = 8; i < body.size(); ++i) body[i] = static_cast<uint8_t>(id + seq + i);
  return body;
}

TEST(NetWorkClientLoad, TwoHundredClientsEachGetAThousandPacketsBackInOrder) {
  constexpr uint32_t kClients = 200, kPackets = 1000;
  EchoServer server;
  Engine::Player player;
  struct State {
    uint32_t received = 0;
    bool connected = false;
    bool wrong = false;
  };
  // Sized once before any callback exists and not resized after, since the callbacks index into it
  // by reference.
  std::vector<State> states(kClients);
  std::vector<NetWorkClient*> clients;
  for (uint32_t id = 0; id < kClients; ++id) {
    NetWorkClient* client = NetWorkClient::Builder();
    clients.push_back(client);
    // id and client are captured by value because both are gone when the loop step ends, while the
    // callback runs later.
    client->SetEventCall([&, id, client](int type, int event, const std::string& text) {
      if (type != 1) {
        ADD_FAILURE() << "client " << id << ": event (" << type << ", " << event << ") " << text;
        states[id].wrong = true;
        return;
      }
      states[id].connected = true;
      // The whole run is queued from inside the connect event, without waiting for any echo.
      for (uint32_t seq = 0; seq < kPackets; ++seq)
        NetWorkClient::Send(client, NetWork::PackHeadData(Body(id, seq), 4));
    });
    client->SetReceiveCall([&, id](Bytes packet) {
      State& s = states[id];
      // After one mismatch the count no longer matches the stream, so later packets would only
      // repeat the failure.
      if (s.wrong) return;
      // The expected packet, 4-byte head included, is rebuilt from the count so far. A lost,
      // repeated or swapped packet therefore shows up as a mismatch at its position.
      if (packet != NetWork::PackHeadData(Body(id, s.received), 4)) {
        ADD_FAILURE() << "client " << id << ": packet " << s.received << " is not what was sent";
        s.wrong = true;
        return;
      }
      ++s.received;
    });
    NetWorkClient::Connect(client, "127.0.0.1", server.port());
  }

  // The first client that is not finished decides: a wrong one ends the wait, one that is merely
  // short keeps it going.
  auto done = [&] {
    for (const State& s : states)
      if (s.wrong || s.received < kPackets) return s.wrong;
    return true;
  };
  ASSERT_TRUE(Vorn::Test::Eventually([&] {
    player.RunFrames(1);
    return done();
  }, 240000));
  for (uint32_t id = 0; id < kClients; ++id) {
    EXPECT_TRUE(states[id].connected) << id;
    EXPECT_EQ(states[id].received, kPackets) << id;
  }
  for (NetWorkClient* client : clients) NetWorkClient::Remove(client);
}

}  // namespace
}  // namespace Vorn
