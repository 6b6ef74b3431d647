// NetWorkClient in a running engine loop, against real TCP peers on loopback: numbering,
// connect forms, the per-step dispatch (events before packets), framing errors, reconnects,
// and what happens to callbacks that fail or change.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>

#include "Loopback.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/Ref.h"
#include "net/NetWorkClient.h"

namespace Vorn {
namespace {

using namespace Vorn::Test;

struct Event {
  int type = 0, event = 0;
  std::string text = {};
  bool operator==(const Event& o) const { return type == o.type && event == o.event; }
};
std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "(" << e.type << ", " << e.event << ")";
}

// Everything the callbacks of one client saw, in order; main thread only.
struct Seen {
  std::vector<std::variant<Event, Bytes>> all;

  void Attach(NetWorkClient* client) {
    client->SetEventCall([this](int type, int event, const std::string& text) {
      all.emplace_back(Event{type, event, text});
    });
    client->SetReceiveCall([this](Bytes packet) { all.emplace_back(std::move(packet)); });
  }
  std::vector<Event> Events() const {
    std::vector<Event> events;
    for (const auto& item : all)
      if (auto* e = std::get_if<Event>(&item)) events.push_back(*e);
    return events;
  }
  std::vector<Bytes> Packets() const {
    std::vector<Bytes> packets;
    for (const auto& item : all)
      if (auto* p = std::get_if<Bytes>(&item)) packets.push_back(*p);
    return packets;
  }
  bool Has(Event e) const {
    for (const Event& x : Events())
      if (x == e) return true;
    return false;
  }
};

class NetWorkClientTest : public ::testing::Test {
 protected:
  // Runs engine frames until done() holds (or a generous limit passes).
  bool RunUntil(const std::function<bool()>& done) {
    return Eventually([&] {
      player.RunFrames(1);
      return done();
    });
  }
  // Waits (without dispatching) until no completion of the client's connection is pending.
  static bool Quiet(NetWorkClient* client) {
    const auto connection = client->netWork().tcpClient();
    return Eventually([&] { return connection.use_count() == 2; });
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

  Engine::Player player;
};

TEST_F(NetWorkClientTest, BuilderNumbersClientsAndNeverReusesANumber) {
  const uint32_t base = NetWorkClient::__instanceIndex__;
  auto name = [&](uint32_t n) { return "NetWorkClient[" + std::to_string(base + n) + "]"; };
  NetWorkClient* first = NetWorkClient::Builder();
  NetWorkClient* second = NetWorkClient::Builder();
  NetWorkClient* third = NetWorkClient::Builder();
  EXPECT_EQ(first->gameObject()->name(), name(1));
  EXPECT_EQ(second->gameObject()->name(), name(2));
  EXPECT_EQ(third->gameObject()->name(), name(3));
  EXPECT_TRUE(first->gameObject()->dontDestroyOnLoad());
  EXPECT_EQ(NetWorkClient::cLst, (std::vector<NetWorkClient*>{first, second, third}));

  Engine::Ref<NetWorkClient> removed(second);
  NetWorkClient::Remove(second);
  EXPECT_FALSE(removed);  // destroyed at once
  EXPECT_EQ(Engine::GameObject::Find(name(2)), nullptr);
  EXPECT_EQ(NetWorkClient::cLst, (std::vector<NetWorkClient*>{first, third}));
  EXPECT_EQ(NetWorkClient::Builder()->gameObject()->name(), name(4));
}

TEST_F(NetWorkClientTest, NoneIsIgnoredByEveryOperation) {
  EXPECT_EQ(NetWorkClient::Connect(nullptr, "127.0.0.1:1"), nullptr);
  EXPECT_EQ(NetWorkClient::Connect(nullptr, "127.0.0.1", 1), nullptr);
  NetWorkClient::Send(nullptr, Packet({}));
  NetWorkClient::Close(nullptr);
  NetWorkClient::Remove(nullptr);
}

TEST_F(NetWorkClientTest, AnAddressWithSpacesAroundItConnects) {
  Listener server;
  Seen seen;
  NetWorkClient* client = NetWorkClient::Builder();
  seen.Attach(client);
  EXPECT_EQ(NetWorkClient::Connect(client, "  127.0.0.1:" + std::to_string(server.port()) + " \t"), client);
  Peer peer = server.Accept();
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(RunUntil([&] { return seen.Has({1, 0}); }));
  EXPECT_EQ(seen.Events(), (std::vector<Event>{{1, 0, ""}}));
}

TEST_F(NetWorkClientTest, AMalformedAddressIsAPlainErrorAndStartsNothing) {
  NetWorkClient* client = NetWorkClient::Builder();
  for (const char* address : {"127.0.0.1", "127.0.0.1:x", "127.0.0.1:", "127.0.0.1:70x",
                              "127.0.0.1:70000", "127.0.0.1:-5", ""}) {
    try {
      NetWorkClient::Connect(client, address);
      ADD_FAILURE() << "no error for \"" << address << "\"";
    } catch (const std::exception& e) {
      EXPECT_EQ(typeid(e), typeid(std::exception)) << address;  // no message, no cause
    }
    EXPECT_EQ(client->netWork().tcpClient(), nullptr) << address;
  }
  // The ip and port form passes the socket's own error on.
  EXPECT_THROW(NetWorkClient::Connect(client, "127.0.0.1", 70000), std::out_of_range);
}

TEST_F(NetWorkClientTest, SendWhileConnectingAndCloseDuringTheConnect) {
  StalledListener stalled;
  Seen seen;
  NetWorkClient* client = NetWorkClient::Builder();
  seen.Attach(client);
  NetWorkClient::Connect(client, "127.0.0.1", stalled.port());
  NetWorkClient::Send(client, Packet(Body(5, 1)));
  NetWorkClient::Close(client);
  ASSERT_TRUE(Quiet(client));
  player.RunFrames(3);
  EXPECT_EQ(seen.Events(), (std::vector<Event>{{2, 7, ""}}));
}

// Two packets and then a failure, all waiting before one step: the failure comes first.
TEST_F(NetWorkClientTest, AStepHandsOverAllEventsBeforeAllPackets) {
  Listener server;
  Seen seen;
  Peer peer;
  NetWorkClient* client = Connected(server, seen, peer);
  const Bytes a = Packet(Body(3, 1)), b = Packet(Body(5, 2));
  peer.Send(Concat({a, b}));
  peer.Close();
  ASSERT_TRUE(Quiet(client));
  seen.all.clear();
  client->Dispatch();
  ASSERT_EQ(seen.all.size(), 3u);
  EXPECT_EQ(std::get<Event>(seen.all[0]), (Event{2, 5, ""}));
  EXPECT_EQ(std::get<Bytes>(seen.all[1]), a);
  EXPECT_EQ(std::get<Bytes>(seen.all[2]), b);
}

// Under a dispatch budget a step hands packets on until the budget is spent and leaves the
// rest, in order, for the next steps; an event that arrives meanwhile still goes first.
TEST_F(NetWorkClientTest, ADispatchBudgetSplitsPacketsOverStepsInOrderWithEventsFirst) {
  using Item = std::variant<Event, Bytes>;
  struct Case {
    NetWorkClient::Budget budget;
    size_t perStep;
  };
  // Each packet's callback lasts past the clock's next tick, so 1 ns is spent by the first
  // packet of a step: one packet per step. No budget: all waiting packets in one step.
  for (const Case c : {Case{NetWorkClient::Budget::zero(), 20}, Case{NetWorkClient::Budget(1), 1}}) {
    SCOPED_TRACE("budget " + std::to_string(c.budget.count()) + " ns");
    Listener server;
    Seen seen;
    Peer peer;
    NetWorkClient* client = Connected(server, seen, peer);
    client->SetDispatchBudget(c.budget);
    client->SetReceiveCall([&](Bytes packet) {
      const auto entered = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() == entered) {
      }
      seen.all.emplace_back(std::move(packet));
    });
    std::vector<Bytes> sent;
    for (int i = 0; i < 20; ++i) sent.push_back(Packet(Body(static_cast<size_t>(i) * 5, static_cast<uint8_t>(i))));
    peer.Send(Concat(sent));
    peer.Close();
    ASSERT_TRUE(Quiet(client));  // every packet and the (2, 5) are waiting
    EXPECT_EQ(client->QueuedPackets(), sent.size());
    seen.all.clear();

    auto step = [&] {
      const size_t from = seen.all.size();
      client->Dispatch();
      return std::vector<Item>(seen.all.begin() + static_cast<std::ptrdiff_t>(from), seen.all.end());
    };
    size_t next = 0;
    auto expected = [&](std::vector<Item> items) {
      for (size_t i = 0; i < c.perStep && next < sent.size(); ++i) items.emplace_back(sent[next++]);
      return items;
    };
    EXPECT_EQ(step(), expected({Event{2, 5}}));
    NetWorkClient::Send(client, Packet({}));  // (2, 7) at once, behind packets still waiting
    EXPECT_EQ(step(), expected({Event{2, 7}}));
    while (next < sent.size()) ASSERT_EQ(step(), expected({})) << "packet " << next;
    EXPECT_TRUE(step().empty());
    EXPECT_EQ(seen.Packets(), sent);
    EXPECT_EQ(client->QueuedPackets(), 0u);
    EXPECT_EQ(client->QueuedBytes(), 0u);
    NetWorkClient::Remove(client);
  }
}

TEST_F(NetWorkClientTest, ManyPacketsInOneChunkAndABodyLongerThanAReceive) {
  Listener server;
  Seen seen;
  Peer peer;
  Connected(server, seen, peer);
  std::vector<Bytes> sent(2048, Packet({}));
  sent.push_back(Packet(Body(20000, 7)));
  for (int i = 0; i < 50; ++i) sent.push_back(Packet(Body(static_cast<size_t>(i), static_cast<uint8_t>(i))));
  peer.Send(Concat(sent));
  ASSERT_TRUE(RunUntil([&] { return seen.Packets().size() >= sent.size(); }));
  EXPECT_EQ(seen.Packets(), sent);
  EXPECT_EQ(seen.Packets()[2048].size(), 20004u);
}

TEST_F(NetWorkClientTest, CloseInterruptsAReceiveWithoutAnEvent) {
  Listener server;
  Seen seen;
  Peer peer;
  NetWorkClient* client = Connected(server, seen, peer);
  NetWorkClient::Close(client);
  ASSERT_TRUE(Quiet(client));
  player.RunFrames(3);
  EXPECT_EQ(seen.Events(), (std::vector<Event>{{1, 0, ""}}));
  EXPECT_TRUE(peer.SeesClosed());
}

// The peer goes away in the middle of a packet; the client connects again elsewhere and
// the new stream is read from its first byte, not glued to the cut-off packet.
TEST_F(NetWorkClientTest, AReconnectStartsAtAPacketBoundaryAfterAPacketWasCutOff) {
  Listener first, second;
  Seen seen;
  Peer a;
  NetWorkClient* client = Connected(first, seen, a);
  const Bytes cut = Packet(Body(100, 1));
  a.Send(Bytes(cut.begin(), cut.begin() + 30));
  a.Close();
  ASSERT_TRUE(RunUntil([&] { return seen.Has({2, 5}); }));
  EXPECT_TRUE(seen.Packets().empty());

  NetWorkClient::Close(client);
  NetWorkClient::Connect(client, "127.0.0.1:" + std::to_string(second.port()));
  Peer b = second.Accept();
  const Bytes whole = Packet(Body(40, 2));
  b.Send(whole);
  ASSERT_TRUE(RunUntil([&] { return !seen.Packets().empty(); }));
  EXPECT_EQ(seen.Packets(), std::vector<Bytes>{whole});
  EXPECT_EQ(seen.Events(), (std::vector<Event>{{1, 0, ""}, {2, 5, ""}, {1, 0, ""}}));
  NetWorkClient::Send(client, whole);
  Bytes echoed;
  ASSERT_TRUE(b.Receive(whole.size(), echoed));
  EXPECT_EQ(echoed, whole);
}

// A length that cannot be: the packets before it are delivered, then (2, 4) with the
// reason, and the connection is dropped.
TEST_F(NetWorkClientTest, AnImpossibleLengthIsAFramingErrorThatEndsTheConnection) {
  Listener server;
  Seen seen;
  Peer peer;
  NetWorkClient* client = Connected(server, seen, peer);
  const Bytes good = Packet(Body(6, 3));
  peer.Send(Concat({good, {0xFF, 0xFF, 0xFF, 0xFF}, Body(20, 4)}));
  ASSERT_TRUE(RunUntil([&] { return seen.Has({2, 4}); }));
  ASSERT_TRUE(RunUntil([&] { return !seen.Packets().empty(); }));
  EXPECT_EQ(seen.Packets(), std::vector<Bytes>{good});
  const Event framing = seen.Events()[1];
  EXPECT_EQ(framing, (Event{2, 4, ""}));
  EXPECT_NE(framing.text.find("-1"), std::string::npos) << framing.text;
  EXPECT_TRUE(peer.SeesClosed());
  ASSERT_TRUE(Quiet(client));
  NetWorkClient::Send(client, good);
  player.RunFrames(2);
  EXPECT_EQ(seen.Events().back(), (Event{2, 7, ""}));
  EXPECT_EQ(seen.Events().size(), 3u);
}

TEST_F(NetWorkClientTest, AFailingCallbackIsLoggedAndOtherClientsGoOn) {
  Listener server;
  Seen seenA, seenB;
  Peer peerA, peerB;
  NetWorkClient* a = Connected(server, seenA, peerA);
  NetWorkClient* b = Connected(server, seenB, peerB);
  int calls = 0;
  a->SetReceiveCall([&](Bytes packet) {
    if (++calls == 1) throw std::runtime_error("script error in receiveCall");
    seenA.all.emplace_back(std::move(packet));
  });
  std::vector<std::string> logged;
  const auto listener = Engine::Debug::AddLogListener(
      [&](const std::string& condition, const std::string&, Engine::LogType type) {
        if (type == Engine::LogType::Exception) logged.push_back(condition);
      });
  const Bytes p1 = Packet(Body(1, 1)), p2 = Packet(Body(2, 2)), p3 = Packet(Body(3, 3));
  peerA.Send(Concat({p1, p2}));
  peerB.Send(p3);
  peerA.Close();
  peerB.Close();
  ASSERT_TRUE(Quiet(a));
  ASSERT_TRUE(Quiet(b));
  seenA.all.clear();
  seenB.all.clear();

  a->Dispatch();
  b->Dispatch();
  EXPECT_EQ(seenA.Packets(), std::vector<Bytes>{});   // p1 threw; p2 waits
  EXPECT_EQ(seenA.Events(), (std::vector<Event>{{2, 5, ""}}));
  EXPECT_EQ(seenB.Packets(), std::vector<Bytes>{p3});
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("script error in receiveCall"), std::string::npos) << logged[0];
  a->Dispatch();
  EXPECT_EQ(seenA.Packets(), std::vector<Bytes>{p2});
  Engine::Debug::RemoveLogListener(listener);
}

TEST_F(NetWorkClientTest, WithoutReceiveCallPacketsAreDroppedAndTheirRecordsPooled) {
  Listener server;
  Seen seen;
  Peer peer;
  NetWorkClient* client = Connected(server, seen, peer);
  client->SetReceiveCall(nullptr);
  ReferencePool::RemoveAll(ReferenceType::Of<NetBatch>());
  std::vector<Bytes> sent;
  for (int i = 0; i < 5; ++i) sent.push_back(Packet(Body(static_cast<size_t>(i) * 3, 1)));
  peer.Send(Concat(sent));
  peer.Close();
  ASSERT_TRUE(Quiet(client));
  client->Dispatch();
  EXPECT_TRUE(seen.Packets().empty());
  EXPECT_TRUE(seen.Has({2, 5}));
  // The packets travel in one record per read that completed any: at least one, at most one
  // each, and every one of them is back in the pool.
  const size_t pooled = ReferencePool::GetReferenceCollection(ReferenceType::Of<NetBatch>())->Size();
  EXPECT_GE(pooled, 1u);
  EXPECT_LE(pooled, 5u);
  EXPECT_EQ(client->QueuedPackets(), 0u);
}

TEST_F(NetWorkClientTest, RemoveClosesTheConnectionEvenFromTheClientsOwnCallback) {
  Listener server;
  Seen seen;
  Peer peer;
  NetWorkClient* kept = Connected(server, seen, peer);
  NetWorkClient::Remove(kept);
  EXPECT_TRUE(peer.SeesClosed());

  NetWorkClient* client = NetWorkClient::Builder();
  Engine::Ref<NetWorkClient> handle(client);
  int events = 0;
  client->SetEventCall([&](int, int, const std::string&) {
    ++events;
    NetWorkClient::Remove(client);
  });
  NetWorkClient::Connect(client, "127.0.0.1", server.port());
  Peer second = server.Accept();
  ASSERT_TRUE(RunUntil([&] { return !handle; }));
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(second.SeesClosed());
  second.Send(Packet({}));  // arrives nowhere; no completion touches the removed client
}

TEST_F(NetWorkClientTest, ACallbackMayReplaceItselfWhileItRuns) {
  Listener server;
  Seen seen;
  Peer peer;
  NetWorkClient* client = Connected(server, seen, peer);
  std::vector<std::string> order;
  client->SetReceiveCall([&](Bytes) {
    order.push_back("first");
    client->SetReceiveCall([&](Bytes) { order.push_back("second"); });
  });
  peer.Send(Concat({Packet({}), Packet({})}));
  ASSERT_TRUE(RunUntil([&] { return order.size() >= 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace Vorn
