// What a misbehaving game server does to a NetWorkClient: going away in the middle of a
// packet, sending a length that cannot be, or sending faster than the scripts take packets.
// Each case checks that nothing already delivered is lost, nothing half-made is delivered,
// and the client (and its neighbours) go on.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <variant>

#include "Loopback.h"
#include "engine/Player.h"
#include "net/NetWorkClient.h"
#include "vorn/Settings.h"

namespace Vorn {
namespace {

using namespace Vorn::Test;
using Pair = std::pair<int, int>;

// What one client's callbacks saw; main thread only.
struct Seen {
  std::vector<Pair> events;
  std::vector<std::string> texts;
  std::vector<Bytes> packets;

  void Attach(NetWorkClient* client) {
    client->SetEventCall([this](int type, int event, const std::string& text) {
      events.emplace_back(type, event);
      texts.push_back(text);
    });
    client->SetReceiveCall([this](Bytes packet) { packets.push_back(std::move(packet)); });
  }
  bool Has(Pair e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

class NetWorkFaults : public ::testing::Test {
 protected:
  bool RunUntil(const std::function<bool()>& done) {
    return Eventually([&] {
      player.RunFrames(1);
      return done();
    });
  }
  NetWorkClient* Connected(const Listener& server, Seen& seen, Peer& peer) {
    NetWorkClient* client = NetWorkClient::Builder();
    seen.Attach(client);
    NetWorkClient::Connect(client, "127.0.0.1", server.port());
    peer = server.Accept();
    EXPECT_TRUE(peer.valid());
    EXPECT_TRUE(RunUntil([&] { return seen.Has({1, 0}); }));
    return client;
  }
  // True once the client's connection has no completion pending.
  static bool Quiet(NetWorkClient* client) {
    const auto connection = client->netWork().tcpClient();
    return Eventually([&] { return connection.use_count() == 2; });
  }

  Engine::Player player;
};

// The server sends whole packets, then part of one, then goes away (in order or with a
// reset). The whole ones arrive, the cut one never does, and the loss is one event.
TEST_F(NetWorkFaults, AServerGoingAwayMidPacketLosesOnlyTheCutPacket) {
  struct Case {
    const char* name;
    size_t cut;  // bytes of the last packet that are sent
    bool reset;
    Pair event;
  };
  const Bytes last = Packet(Body(500, 9));
  const std::vector<Case> cases{
      {"inside the header, orderly", 2, false, {2, 5}},
      {"right after the header, orderly", 4, false, {2, 5}},
      {"inside the body, orderly", 300, false, {2, 5}},
      {"one byte short, orderly", last.size() - 1, false, {2, 5}},
      {"inside the body, reset", 300, true, {2, 3}},
  };
  const std::vector<Bytes> whole{Packet(Body(10, 1)), Packet({}), Packet(Body(9000, 2))};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener server;
    Seen seen;
    Peer peer;
    NetWorkClient* client = Connected(server, seen, peer);
    peer.Send(Concat({Concat(whole), Bytes(last.begin(), last.begin() + static_cast<long>(c.cut))}));
    // Let the bytes reach the client before the peer goes, so a reset cannot discard them.
    ASSERT_TRUE(RunUntil([&] { return seen.packets.size() == whole.size(); }));
    if (c.reset) peer.Reset(); else peer.Close();
    ASSERT_TRUE(RunUntil([&] { return seen.events.size() == 2; }));
    ASSERT_TRUE(Quiet(client));
    player.RunFrames(3);
    EXPECT_EQ(seen.packets, whole);
    EXPECT_EQ(seen.events, (std::vector<Pair>{{1, 0}, c.event}));
    EXPECT_FALSE(client->netWork().IsConnected());
    NetWorkClient::Remove(client);
  }
}

// Lengths no packet can have end that connection with (2, 4) after the packets before them;
// a client beside it on the same server is not disturbed, and the broken one can connect
// again and read a clean stream.
TEST_F(NetWorkFaults, AGarbageHeaderEndsOnlyItsOwnConnection) {
  const uint32_t aboveMaximum = static_cast<uint32_t>(Settings::MaxPacketSize) + 1;
  const std::vector<std::pair<const char*, Bytes>> headers{
      {"negative", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"most negative", {0x00, 0x00, 0x00, 0x80}},
      {"one above the maximum",
       {static_cast<uint8_t>(aboveMaximum), static_cast<uint8_t>(aboveMaximum >> 8),
        static_cast<uint8_t>(aboveMaximum >> 16), static_cast<uint8_t>(aboveMaximum >> 24)}},
      {"largest int32", {0xFF, 0xFF, 0xFF, 0x7F}},
      {"text where a header belongs", {'H', 'T', 'T', 'P'}},
  };
  Listener server;
  Seen neighbourSeen;
  Peer neighbourPeer;
  Connected(server, neighbourSeen, neighbourPeer);
  for (const auto& [name, header] : headers) {
    SCOPED_TRACE(name);
    Seen seen;
    Peer peer;
    NetWorkClient* client = Connected(server, seen, peer);
    const Bytes good = Packet(Body(7, 3));
    peer.Send(Concat({good, header, Body(64, 4)}));
    const Bytes toNeighbour = Packet(Body(20, static_cast<uint8_t>(header[0])));
    neighbourPeer.Send(toNeighbour);
    ASSERT_TRUE(RunUntil([&] { return seen.Has({2, 4}) && !neighbourSeen.packets.empty(); }));
    EXPECT_EQ(seen.packets, std::vector<Bytes>{good});
    EXPECT_EQ(seen.events, (std::vector<Pair>{{1, 0}, {2, 4}}));
    EXPECT_FALSE(seen.texts[1].empty());
    EXPECT_TRUE(peer.SeesClosed());
    EXPECT_EQ(neighbourSeen.packets, std::vector<Bytes>{toNeighbour});
    neighbourSeen.packets.clear();

    NetWorkClient::Close(client);
    NetWorkClient::Connect(client, "127.0.0.1", server.port());
    Peer again = server.Accept();
    ASSERT_TRUE(RunUntil([&] { return seen.events.size() == 3; }));
    again.Send(good);
    ASSERT_TRUE(RunUntil([&] { return seen.packets.size() == 2; }));
    EXPECT_EQ(seen.packets.back(), good);
    NetWorkClient::Remove(client);
  }
  EXPECT_EQ(neighbourSeen.events, (std::vector<Pair>{{1, 0}}));
}

// Writes numbered packets as fast as the socket takes them, until `total` bytes are out.
class Flooder {
 public:
  static constexpr size_t kBody = 1020;  // 1 KiB packets

  Flooder(Peer& peer, size_t total) : peer_(peer), total_(total) {
    thread_ = std::thread([this] {
      Bytes chunk;
      for (uint32_t seq = 0; sent_ < total_; ++seq) {
        chunk = PacketNumber(seq);
        try {
          peer_.Send(chunk);
        } catch (const std::exception&) {
          failed_ = true;
          return;
        }
        sent_ += chunk.size();
      }
    });
  }
  ~Flooder() { thread_.join(); }

  static Bytes PacketNumber(uint32_t seq) {
    Bytes body = Body(kBody, static_cast<uint8_t>(seq));
    for (int i = 0; i < 4; ++i) body[static_cast<size_t>(i)] = static_cast<uint8_t>(seq >> (8 * i));
    return Packet(body);
  }
  size_t sent() const { return sent_; }
  bool failed() const { return failed_; }

 private:
  Peer& peer_;
  const size_t total_;
  std::atomic<size_t> sent_{0};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// A server that writes far more than the client may hold while the scripts take nothing:
// the client stops reading at its limit (TCP holds the server back) instead of filling
// memory; once the steps run again every packet arrives, whole and in order.
TEST_F(NetWorkFaults, AFloodingServerIsHeldBackAndLosesNothing) {
  constexpr size_t kLimit = 256 * 1024;
  constexpr size_t kTotal = 48u << 20;  // far beyond the limit and the socket buffers
  const size_t packetCost = Flooder::kBody + 4 + sizeof(NetData);
  // The limit is checked after each received chunk: at most one chunk's packets beyond it.
  const size_t bound = kLimit + (NetWork::NetSocket::kRecvSize / (Flooder::kBody + 4) + 2) * packetCost;

  Listener server;
  Seen seen;
  Peer peer;
  NetWorkClient* client = Connected(server, seen, peer);
  client->SetReceiveLimit(kLimit);
  uint32_t next = 0;
  bool inOrder = true;
  client->SetReceiveCall([&](Bytes packet) {
    inOrder = inOrder && packet == Flooder::PacketNumber(next);
    ++next;
  });

  Flooder flood(peer, kTotal);
  // No step runs: the client fills up to its limit and stops there.
  ASSERT_TRUE(Eventually([&] { return client->QueuedBytes() >= kLimit; }));
  size_t peak = 0;
  for (int i = 0; i < 200; ++i) {
    peak = std::max(peak, client->QueuedBytes());
    std::this_thread::yield();
  }
  EXPECT_LE(peak, bound);
  EXPECT_LT(flood.sent(), kTotal);

  // Steps run again: everything the server sent arrives, while the queue stays bounded.
  ASSERT_TRUE(RunUntil([&] {
    peak = std::max(peak, client->QueuedBytes());
    return next * (Flooder::kBody + 4) >= kTotal || !inOrder;
  }));
  EXPECT_TRUE(inOrder) << "packet " << next;
  EXPECT_FALSE(flood.failed());
  EXPECT_EQ(flood.sent(), next * (Flooder::kBody + 4));
  EXPECT_LE(peak, bound);
  EXPECT_EQ(seen.events, (std::vector<Pair>{{1, 0}}));
  player.RunFrames(1);
  EXPECT_EQ(client->QueuedBytes(), 0u);
}

// A server that never reads while the scripts keep sending: once the send limit's worth
// waits (the default, the NetSendLimit setting), a send fails with the connection's error
// event instead of growing the process, and so does every send after it, since the stream
// has lost one; what was accepted before reaches the server whole and in order.
TEST_F(NetWorkFaults, APeerThatNeverReadsFailsSendsPastTheSendLimit) {
  constexpr size_t kBody = 64 * 1024;
  constexpr int kMostSends = 4096;  // 256 MiB: far past the limit and every socket buffer
  Listener server;
  Seen seen;
  Peer peer;
  NetWorkClient* client = Connected(server, seen, peer);
  int sent = 0;
  while (sent < kMostSends && !seen.Has({2, 9})) {
    for (int i = 0; i < 16; ++i, ++sent) NetWorkClient::Send(client, Packet(Body(kBody, static_cast<uint8_t>(sent))));
    player.RunFrames(2);
  }
  ASSERT_TRUE(RunUntil([&] { return seen.Has({2, 9}); })) << sent << " sends and no event";
  EXPECT_LT(sent, kMostSends);
  const auto refused = std::find(seen.events.begin(), seen.events.end(), Pair{2, 9}) - seen.events.begin();
  const std::string& text = seen.texts[static_cast<size_t>(refused)];
  EXPECT_NE(text.find("send queue full: "), std::string::npos) << text;
  EXPECT_NE(text.find("(send limit " + std::to_string(Settings::NetSendLimit) + " bytes)"), std::string::npos) << text;

  // The server reads at last: the sends accepted before the refusal arrive whole and in
  // order (at least the limit's worth of them waited in the queue).
  const size_t packetSize = kBody + 4;
  Bytes got;
  for (size_t n = 0; n < Settings::NetSendLimit / packetSize; ++n) {
    ASSERT_TRUE(peer.Receive(packetSize, got)) << "packet " << n;
    ASSERT_EQ(got, Packet(Body(kBody, static_cast<uint8_t>(n)))) << "packet " << n;
  }

  // A send after it fails at once, however little waits by then.
  player.RunFrames(2);
  const auto failures = [&] { return std::count(seen.events.begin(), seen.events.end(), Pair{2, 9}); };
  const auto before = failures();
  NetWorkClient::Send(client, Packet(Body(3, 1)));
  ASSERT_TRUE(RunUntil([&] { return failures() > before; }));
}

}  // namespace
}  // namespace Vorn
