#pragma once
// A loopback echo server for the load tests: every byte it receives goes back to its sender.
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <memory>
#include <thread>

namespace Vorn::Test {

using tcp = asio::ip::tcp;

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

}  // namespace Vorn::Test
