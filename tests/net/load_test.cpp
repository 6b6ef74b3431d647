// Many clients on one loopback echo server: every client sends its packets and gets every
// byte back, whole and in order.
#include <gtest/gtest.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <memory>
#include <thread>

#include "Loopback.h"
#include "engine/Player.h"
#include "net/NetWork.h"
#include "net/NetWorkClient.h"

namespace Vorn {
namespace {

using tcp = asio::ip::tcp;
using Vorn::Test::Bytes;

// Echoes every byte back on its own I/O thread.
class EchoServer {
 public:
  EchoServer() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    acceptor_.listen(1024);
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~EchoServer() {
    io_.stop();
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket s) : socket(std::move(s)) {}
    void Read() {
      socket.async_read_some(asio::buffer(buffer), [self = shared_from_this()](asio::error_code ec, size_t n) {
        if (ec) return;
        asio::async_write(self->socket, asio::buffer(self->buffer.data(), n),
                          [self](asio::error_code e, size_t) {
                            if (!e) self->Read();
                          });
      });
    }
    tcp::socket socket;
    std::array<uint8_t, 16384> buffer;
  };

  void Accept() {
    acceptor_.async_accept([this](asio::error_code ec, tcp::socket socket) {
      if (!ec) std::make_shared<Session>(std::move(socket))->Read();
      Accept();
    });
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// Packet `seq` of client `id`: its numbers, then a body whose length varies with seq.
Bytes Body(uint32_t id, uint32_t seq) {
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
  std::vector<State> states(kClients);
  std::vector<NetWorkClient*> clients;
  for (uint32_t id = 0; id < kClients; ++id) {
    NetWorkClient* client = NetWorkClient::Builder();
    clients.push_back(client);
    client->SetEventCall([&, id, client](int type, int event, const std::string& text) {
      if (type != 1) {
        ADD_FAILURE() << "client " << id << ": event (" << type << ", " << event << ") " << text;
        states[id].wrong = true;
        return;
      }
      states[id].connected = true;
      for (uint32_t seq = 0; seq < kPackets; ++seq)
        NetWorkClient::Send(client, NetWork::PackHeadData(Body(id, seq), 4));
    });
    client->SetReceiveCall([&, id](Bytes packet) {
      State& s = states[id];
      if (s.wrong) return;
      if (packet != NetWork::PackHeadData(Body(id, s.received), 4)) {
        ADD_FAILURE() << "client " << id << ": packet " << s.received << " is not what was sent";
        s.wrong = true;
        return;
      }
      ++s.received;
    });
    NetWorkClient::Connect(client, "127.0.0.1", server.port());
  }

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
