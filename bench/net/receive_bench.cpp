// Packets per second from a loopback server into receiveCall, against a raw asio client
// reading the same stream.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "engine/Player.h"
#include "net/NetWork.h"
#include "net/NetWorkClient.h"

namespace {

constexpr size_t kPackets = 20000;
constexpr size_t kBody = 60;

std::vector<uint8_t> Stream() {
  std::vector<uint8_t> stream;
  const auto packet = Vorn::NetWork::PackHeadData(std::vector<uint8_t>(kBody, 7), 4);
  for (size_t i = 0; i < kPackets; ++i) stream.insert(stream.end(), packet.begin(), packet.end());
  return stream;
}

// Accepts one connection, writes the whole stream, closes.
class OneShotServer {
 public:
  explicit OneShotServer(const std::vector<uint8_t>& stream) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, &stream] {
      const int peer = ::accept(fd_, nullptr, nullptr);
      size_t sent = 0;
      while (sent < stream.size()) {
        const ssize_t n = ::send(peer, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(peer);
    });
  }
  ~OneShotServer() {
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
  std::thread thread_;
};

void Baseline_RawAsio(benchmark::State& state) {
  const auto stream = Stream();
  asio::io_context io;
  std::vector<uint8_t> buffer(8192);
  for (auto _ : state) {
    OneShotServer server(stream);
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(server.port())});
    size_t got = 0;
    asio::error_code ec;
    while (!ec) got += socket.read_some(asio::buffer(buffer), ec);
    if (got != stream.size()) state.SkipWithError("short stream");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPackets));
}

void NetWorkClient(benchmark::State& state) {
  Engine::Debug::SetConsoleEcho(false);
  const auto stream = Stream();
  Engine::Player player;
  player.SetFrameDelta(0.02);  // one physics step per frame
  Vorn::NetWorkClient* client = Vorn::NetWorkClient::Builder();
  size_t received = 0;
  bool ended = false;
  client->SetReceiveCall([&](std::vector<uint8_t> packet) {
    benchmark::DoNotOptimize(packet.data());
    ++received;
  });
  // The end of the previous connection may still be queued when the next one starts; only an
  // end after this connection's (1, 0) counts.
  bool connected = false;
  client->SetEventCall([&](int type, int, const std::string&) {
    if (type == 1) connected = true;
    else ended = ended || connected;
  });
  for (auto _ : state) {
    OneShotServer server(stream);
    received = 0;
    connected = false;
    ended = false;
    Vorn::NetWorkClient::Connect(client, "127.0.0.1", server.port());
    while (received < kPackets && !ended) player.RunFrames(1);
    if (received < kPackets) state.SkipWithError("short stream");
    Vorn::NetWorkClient::Close(client);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPackets));
}

BENCHMARK(Baseline_RawAsio)->Name("Receive.Baseline_RawAsio")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NetWorkClient)->Name("Receive.NetWorkClient")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
