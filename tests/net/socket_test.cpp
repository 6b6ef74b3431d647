// NetSocket against real TCP peers on loopback: its events, its raw chunks, and what a
// close, a reconnect or a peer going away does to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "Loopback.h"
#include "net/NetSocket.h"
#include "net/RecvBuffer.h"

namespace Vorn {
namespace {

using namespace Vorn::Test;
using Socket = NetWork::NetSocket;

struct Event {
  int type, event, code;
  std::string text;
};

// What a socket reports, collected from the I/O threads. The receive side feeds a
// RecvBuffer like the client does, and can be told to drop the connection.
struct Recorder {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Event> events;
  std::vector<int> chunkSizes;
  Bytes bytes;
  std::vector<Bytes> packets;
  RecvBuffer framing{4};
  bool dropOnData = false;
  bool pauseOnData = false;

  Recorder() {
    framing.m_pRecvDataOverCallBack = [this](Bytes p) { packets.push_back(std::move(p)); };
  }

  Socket MakeSocket() {
    return Socket(
        [this](uint8_t type, uint8_t event, int32_t code, const std::string& text) {
          std::lock_guard<std::mutex> guard(lock);
          events.push_back({type, event, code, text});
          changed.notify_all();
        },
        [this](const uint8_t* data, int32_t size) {
          std::lock_guard<std::mutex> guard(lock);
          chunkSizes.push_back(size);
          if (size > 0) {
            bytes.insert(bytes.end(), data, data + size);
            framing.RecvByte(data, size);
          }
          changed.notify_all();
          if (dropOnData) return Socket::Flow::Drop;
          return pauseOnData ? Socket::Flow::Pause : Socket::Flow::Go;
        });
  }

  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(kLimitMs), done);
  }
  bool WaitForEvents(size_t count) { return WaitFor([&] { return events.size() >= count; }); }
  bool WaitForBytes(size_t count) { return WaitFor([&] { return bytes.size() >= count; }); }

  // Copies taken under the lock: the I/O threads write these.
  template <class T>
  T Copy(const T& field) {
    std::lock_guard<std::mutex> guard(lock);
    return field;
  }

  std::vector<std::pair<int, int>> Pairs() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::pair<int, int>> pairs;
    for (const Event& e : events) pairs.emplace_back(e.type, e.event);
    return pairs;
  }
};

// Every completion of a connection object holds it; once only the socket does, nothing of
// that connection is still to run.
bool Quiet(const Socket& socket) {
  const auto connection = socket.tcpClient();
  return Eventually([&] { return connection.use_count() == 2; });  // socket + this copy
}

using Pairs = std::vector<std::pair<int, int>>;

TEST(NetSocket, ConnectsReceivesAndSends) {
  Listener server;
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", server.port());
  Peer peer = server.Accept();
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(r.WaitForEvents(1));
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}}));
  EXPECT_TRUE(socket.IsConnected());

  const Bytes stream = Concat({Packet(Body(10, 1)), Packet({}), Packet(Body(3000, 2))});
  peer.Send(stream);
  ASSERT_TRUE(r.WaitForBytes(stream.size()));
  EXPECT_EQ(r.Copy(r.bytes), stream);
  EXPECT_EQ(r.Copy(r.packets).size(), 3u);

  // Sends go out whole and in call order, large ones included.
  std::vector<Bytes> sent;
  for (size_t i = 0; i < 40; ++i) sent.push_back(Packet(Body(i % 7 == 0 ? 300000 : i * 11, static_cast<uint8_t>(i))));
  for (const Bytes& s : sent) socket.Send(s);
  Bytes got;
  ASSERT_TRUE(peer.Receive(Concat(sent).size(), got));
  EXPECT_EQ(got, Concat(sent));
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}}));
}

TEST(NetSocket, AHostNameIsResolvedOffTheMainThread) {
  Listener server;
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("localhost", server.port());
  Peer peer = server.Accept();
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(r.WaitForEvents(1));
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}}));
}

TEST(NetSocket, ARefusedConnectReportsTheSocketError) {
  Listener closed(0, /*listen=*/false);
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", closed.port());
  ASSERT_TRUE(r.WaitForEvents(1));
  ASSERT_TRUE(Quiet(socket));  // and no receive was started
  const std::vector<Event> events = r.Copy(r.events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, 2);
  EXPECT_EQ(events[0].event, 1);
  EXPECT_EQ(events[0].code, ECONNREFUSED);
  EXPECT_NE(events[0].text.find("refused"), std::string::npos) << events[0].text;
  EXPECT_TRUE(r.Copy(r.chunkSizes).empty());
  EXPECT_FALSE(socket.IsConnected());
}

TEST(NetSocket, AnUnknownHostIsAConnectError) {
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("no-such-host.invalid", 7001);
  ASSERT_TRUE(r.WaitForEvents(1));
  EXPECT_EQ(r.Pairs(), (Pairs{{2, 1}}));
  EXPECT_FALSE(r.Copy(r.events)[0].text.empty());
}

TEST(NetSocket, APortOutsideItsRangeIsRaisedToTheCaller) {
  Recorder r;
  Socket socket = r.MakeSocket();
  EXPECT_THROW(socket.ConnectToService("127.0.0.1", 65536), std::out_of_range);
  EXPECT_THROW(socket.ConnectToService("127.0.0.1", -1), std::out_of_range);
  EXPECT_EQ(socket.tcpClient(), nullptr);
}

TEST(NetSocket, SendWhileConnectingReportsNotConnectedAndCloseSilencesTheConnect) {
  StalledListener stalled;
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", stalled.port());
  socket.Send(Packet(Body(3, 1)));
  // (2, 7) is reported on the caller's thread, inside Send.
  EXPECT_EQ(r.Pairs(), (Pairs{{2, 7}}));
  socket.Close();
  ASSERT_TRUE(Quiet(socket));
  EXPECT_EQ(r.Pairs(), (Pairs{{2, 7}}));
  EXPECT_FALSE(socket.IsConnected());
}

TEST(NetSocket, BeforeTheFirstConnectSendAndCloseReportNothing) {
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.Send(Packet({}));
  socket.Close();
  EXPECT_EQ(socket.tcpClient(), nullptr);
  EXPECT_TRUE(r.Pairs().empty());
}

TEST(NetSocket, CloseInterruptsAReceiveWithoutAnEvent) {
  Listener server;
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", server.port());
  Peer peer = server.Accept();
  ASSERT_TRUE(r.WaitForEvents(1));
  socket.Close();
  EXPECT_FALSE(socket.IsConnected());
  ASSERT_TRUE(Quiet(socket));
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}}));
  EXPECT_TRUE(peer.SeesClosed());
  socket.Send(Packet({}));  // after Close nothing is reported
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}}));
}

TEST(NetSocket, ReconnectsOnTheSameSocket) {
  Listener first, second;
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", first.port());
  Peer a = first.Accept();
  ASSERT_TRUE(r.WaitForEvents(1));
  socket.Close();
  socket.ConnectToService("127.0.0.1", second.port());
  Peer b = second.Accept();
  ASSERT_TRUE(r.WaitForEvents(2));
  EXPECT_TRUE(a.SeesClosed());
  const Bytes packet = Packet(Body(100, 5));
  b.Send(packet);
  ASSERT_TRUE(r.WaitForBytes(packet.size()));
  EXPECT_EQ(r.Copy(r.bytes), packet);
  socket.Send(packet);
  Bytes echoed;
  ASSERT_TRUE(b.Receive(packet.size(), echoed));
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}, {1, 0}}));
}

TEST(NetSocket, ConnectingAgainWithoutCloseEndsTheOldConnectionSilently) {
  Listener first, second;
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", first.port());
  Peer a = first.Accept();
  ASSERT_TRUE(r.WaitForEvents(1));
  const auto old = socket.tcpClient();
  socket.ConnectToService("127.0.0.1", second.port());
  Peer b = second.Accept();
  ASSERT_TRUE(r.WaitForEvents(2));
  EXPECT_TRUE(a.SeesClosed());
  ASSERT_TRUE(Eventually([&] { return old.use_count() == 1; }));
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}, {1, 0}}));
}

TEST(NetSocket, APeerClosingInOrderIsALostConnection) {
  Listener server;
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", server.port());
  Peer peer = server.Accept();
  ASSERT_TRUE(r.WaitForEvents(1));
  peer.Send({1, 2});
  peer.Close();
  ASSERT_TRUE(r.WaitForEvents(2));
  ASSERT_TRUE(Quiet(socket));  // the receive loop has ended
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}, {2, 5}}));
  EXPECT_EQ(r.Copy(r.bytes), (Bytes{1, 2}));
  EXPECT_FALSE(socket.IsConnected());
  socket.Send(Packet({}));
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}, {2, 5}, {2, 7}}));
}

TEST(NetSocket, APeerResetIsAReceiveErrorAndEndsTheLoop) {
  Listener server;
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", server.port());
  Peer peer = server.Accept();
  ASSERT_TRUE(r.WaitForEvents(1));
  peer.Reset();
  ASSERT_TRUE(r.WaitForEvents(2));
  ASSERT_TRUE(Quiet(socket));
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}, {2, 3}}));
  const std::vector<Event> events = r.Copy(r.events);
  EXPECT_EQ(events[1].code, ECONNRESET);
  EXPECT_FALSE(events[1].text.empty());
  EXPECT_EQ(r.Copy(r.chunkSizes), std::vector<int>{-1});  // the data callback is told, with -1
}

TEST(NetSocket, ADataCallbackCanDropTheConnection) {
  Listener server;
  Recorder r;
  r.dropOnData = true;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", server.port());
  Peer peer = server.Accept();
  ASSERT_TRUE(r.WaitForEvents(1));
  peer.Send({7});
  EXPECT_TRUE(peer.SeesClosed());
  ASSERT_TRUE(Quiet(socket));
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}}));
  EXPECT_FALSE(socket.IsConnected());
}

// Each packet split in two at every byte of its header and body; the first part is
// received on its own before the second is sent.
TEST(NetSocket, PacketsSplitAtEveryByteArriveWhole) {
  Listener server;
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", server.port());
  Peer peer = server.Accept();
  ASSERT_TRUE(r.WaitForEvents(1));
  const Bytes packet = Packet(Body(9, 3));
  size_t total = 0;
  for (size_t cut = 1; cut < packet.size(); ++cut) {
    peer.Send(Bytes(packet.begin(), packet.begin() + static_cast<long>(cut)));
    total += cut;
    ASSERT_TRUE(r.WaitForBytes(total));
    EXPECT_EQ(r.Copy(r.packets).size(), cut - 1) << "cut " << cut;
    peer.Send(Bytes(packet.begin() + static_cast<long>(cut), packet.end()));
    total += packet.size() - cut;
    ASSERT_TRUE(r.WaitForBytes(total));
    ASSERT_EQ(r.Copy(r.packets).size(), cut);
    EXPECT_EQ(r.Copy(r.packets).back(), packet) << "cut " << cut;
  }
}

TEST(NetSocket, DestroyedWithReceivesInFlight) {
  Listener server;
  auto r = std::make_shared<Recorder>();
  Peer peer;
  {
    Socket socket = r->MakeSocket();
    socket.ConnectToService("127.0.0.1", server.port());
    peer = server.Accept();
    ASSERT_TRUE(r->WaitForEvents(1));
  }  // closes
  EXPECT_TRUE(peer.SeesClosed());
  EXPECT_EQ(r->Pairs(), (Pairs{{1, 0}}));
}

// A data callback that pauses gets no chunk until ResumeReceive, and then the rest of the
// stream in order.
TEST(NetSocket, APausedReceiveGoesOnAfterResume) {
  Listener server;
  Recorder r;
  r.pauseOnData = true;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", server.port());
  Peer peer = server.Accept();
  ASSERT_TRUE(r.WaitForEvents(1));
  const Bytes stream = Concat({Packet(Body(30, 1)), Packet(Body(20000, 2)), Packet({})});
  peer.Send(Bytes(stream.begin(), stream.begin() + 10));
  ASSERT_TRUE(r.WaitForBytes(10));
  peer.Send(Bytes(stream.begin() + 10, stream.end()));
  for (size_t chunks = 1; r.Copy(r.bytes).size() < stream.size(); ++chunks) {
    ASSERT_EQ(r.Copy(r.chunkSizes).size(), chunks);  // one chunk per resume, no more
    socket.ResumeReceive();
    ASSERT_TRUE(r.WaitFor([&] { return r.chunkSizes.size() > chunks; }));
  }
  EXPECT_EQ(r.Copy(r.bytes), stream);
  EXPECT_EQ(r.Copy(r.packets).size(), 3u);
  socket.ResumeReceive();
  socket.Close();
  ASSERT_TRUE(Quiet(socket));
  EXPECT_EQ(r.Pairs(), (Pairs{{1, 0}}));
}

// The client's end of the connection to `peer`, found among this process's descriptors by
// its address: its local port is the peer's remote port and the other way round.
int ClientEndOf(const Peer& peer) {
  sockaddr_in near{}, far{};
  socklen_t size = sizeof near;
  ::getsockname(peer.fd(), reinterpret_cast<sockaddr*>(&near), &size);
  size = sizeof far;
  ::getpeername(peer.fd(), reinterpret_cast<sockaddr*>(&far), &size);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{}, remote{};
    socklen_t a = sizeof local, b = sizeof remote;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &a) != 0 || local.sin_family != AF_INET) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &b) != 0) continue;
    if (local.sin_port == far.sin_port && remote.sin_port == near.sin_port) return fd;
  }
  return -1;
}

TEST(NetSocket, ItsConnectionSendsSmallPacketsWithoutDelay) {
  Listener server;
  Recorder r;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", server.port());
  Peer peer = server.Accept();
  ASSERT_TRUE(r.WaitForEvents(1));
  const int fd = ClientEndOf(peer);
  ASSERT_GE(fd, 0);
  int noDelay = 0;
  socklen_t size = sizeof noDelay;
  ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
  EXPECT_NE(noDelay, 0);
}

// Sends gathered into one write still count one by one: when the peer goes away in the
// middle, the sends it had already received whole are not reported, and no send is reported
// twice. The peer takes only the first 40 of 96 large sends, then resets. The receive
// side is paused first, so the write is what meets the reset. The peer's receive buffer is
// capped so that the kernel cannot take what is left of the 24 MiB before the reset.
TEST(NetSocket, AFailedGatheredWriteReportsOnlyTheSendsItCutOffAndLaterSendsFailAtOnce) {
  Listener server;
  server.LimitReceiveBuffer(256 * 1024);
  Recorder r;
  r.pauseOnData = true;
  Socket socket = r.MakeSocket();
  socket.ConnectToService("127.0.0.1", server.port());
  Peer peer = server.Accept();
  ASSERT_TRUE(r.WaitForEvents(1));
  peer.Send({0});
  ASSERT_TRUE(r.WaitForBytes(1));
  constexpr size_t kSends = 96, kSize = 256 * 1024, kTaken = 40;
  std::vector<Bytes> sent;
  for (size_t i = 0; i < kSends; ++i) sent.push_back(Packet(Body(kSize - 4, static_cast<uint8_t>(i))));
  socket.SetSendLimit(kSends * kSize);  // all of them wait: the failure, not the limit, is tested here
  for (const Bytes& s : sent) socket.Send(s);  // 24 MiB: far more than the socket buffers hold
  Bytes got;
  ASSERT_TRUE(peer.Receive(kTaken * kSize, got));
  EXPECT_EQ(got, Concat(std::vector<Bytes>(sent.begin(), sent.begin() + kTaken)));
  peer.Reset();
  ASSERT_TRUE(Quiet(socket));  // every send has finished one way or the other
  const Pairs pairs = r.Pairs();
  ASSERT_FALSE(pairs.empty());
  EXPECT_EQ(pairs[0], (std::pair<int, int>{1, 0}));
  const size_t failed = pairs.size() - 1;
  for (size_t i = 1; i < pairs.size(); ++i) EXPECT_EQ(pairs[i], (std::pair<int, int>{2, 9}));
  EXPECT_GE(failed, 1u);
  EXPECT_LE(failed, kSends - kTaken);
  // The stream has a hole now: a later send fails at once instead of waiting on the socket.
  socket.Send(Packet({}));
  ASSERT_TRUE(r.WaitForEvents(pairs.size() + 1));
  EXPECT_EQ(r.Pairs().back(), (std::pair<int, int>{2, 9}));
}

}  // namespace
}  // namespace Vorn
