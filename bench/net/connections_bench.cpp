// 1,000 open connections that receive nothing: one physics step over their clients (the
// baseline is the same step with the clients made but never connected), and the host memory
// each open connection holds, against its two buffers.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Memory.h"
#include "engine/Debug.h"
#include "engine/Player.h"
#include "net/NetSocket.h"
#include "net/NetWorkClient.h"

namespace {

// Accepts every connection and holds it open, sending nothing, until it is destroyed.
class HoldingServer {
 public:
  HoldingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1024);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int peer = ::accept(fd_, nullptr, nullptr);
        if (peer < 0) return;  // the listening socket was shut down
        peers_.push_back(peer);
        accepted_.fetch_add(1, std::memory_order_release);
      }
    });
  }
  ~HoldingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    for (int peer : peers_) ::close(peer);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_.load(std::memory_order_acquire); }

 private:
  int fd_;
  int port_;
  std::vector<int> peers_;  // accept thread only, until the join
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

std::vector<Vorn::NetWorkClient*> MakeClients(std::size_t count) {
  std::vector<Vorn::NetWorkClient*> clients;
  for (std::size_t i = 0; i < count; ++i) clients.push_back(Vorn::NetWorkClient::Builder());
  return clients;
}

void RemoveClients(const std::vector<Vorn::NetWorkClient*>& clients) {
  for (Vorn::NetWorkClient* client : clients) {
    Vorn::NetWorkClient::Close(client);
    Vorn::NetWorkClient::Remove(client);
  }
}

void Baseline_Unconnected(benchmark::State& state) {
  Engine::Debug::SetConsoleEcho(false);
  Engine::Player player;
  player.SetFrameDelta(0.02);  // one physics step per frame
  const auto clients = MakeClients(static_cast<std::size_t>(state.range(0)));
  player.RunFrames(2);
  for (auto _ : state) player.RunFrames(1);
  RemoveClients(clients);
  player.RunFrames(1);
}

void IdleOpen(benchmark::State& state) {
  Engine::Debug::SetConsoleEcho(false);
  Engine::Player player;
  player.SetFrameDelta(0.02);
  const auto count = static_cast<std::size_t>(state.range(0));
  HoldingServer server;
  player.RunFrames(2);
  // An open connection is its client (a scene object, its socket and inbox) and the
  // connection the socket holds.
  Vorn::Bench::ReturnFreedMemory();
  const double heapBefore = static_cast<double>(Vorn::Bench::HeapBytes());
  const auto clients = MakeClients(count);
  for (Vorn::NetWorkClient* client : clients) Vorn::NetWorkClient::Connect(client, "127.0.0.1", server.port());
  auto allConnected = [&] {
    for (Vorn::NetWorkClient* client : clients)
      if (!client->netWork().IsConnected()) return false;
    return true;
  };
  for (int i = 0; i < 100000 && !(server.accepted() == static_cast<int>(count) && allConnected()); ++i) {
    player.RunFrames(1);
    std::this_thread::yield();
  }
  if (!allConnected()) {
    RemoveClients(clients);
    return state.SkipWithError("not every client connected");
  }
  player.RunFrames(2);  // the connect events are delivered, nothing else waits
  Vorn::Bench::ReturnFreedMemory();
  const double perConnection = (static_cast<double>(Vorn::Bench::HeapBytes()) - heapBefore) / static_cast<double>(count);
  for (auto _ : state) player.RunFrames(1);
  // Two buffers of the receive size: the one each connection reads into, and as much again
  // for the framing buffer (which holds a partial packet, nothing at a packet boundary).
  const double buffers = 2.0 * static_cast<double>(Vorn::NetWork::NetSocket::kRecvSize);
  state.counters["heap_bytes_per_connection"] = perConnection;
  state.counters["buffer_bytes_per_connection"] = buffers;
  state.counters["heap_over_buffers"] = perConnection / buffers;
  RemoveClients(clients);
  player.RunFrames(1);
}

}  // namespace

// Fixed iterations: each runs once per process, so no earlier run's clients are still being
// freed inside the memory window.
BENCHMARK(Baseline_Unconnected)->Name("Connections.Baseline_Unconnected")->Arg(1000)->Iterations(20000);
BENCHMARK(IdleOpen)->Name("Connections.IdleOpen")->Arg(1000)->Iterations(20000);

BENCHMARK_MAIN();
