// The echo server: one asio context on one thread; each connection reads into its own
// buffer and writes that chunk back before it reads again, so a slow reader slows only its
// own connection and memory stays at one buffer per connection.
#include "echo.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <asio.hpp>
#include <fmt/format.h>

namespace VornServe {

namespace {

using asio::ip::tcp;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(tcp::socket socket) : socket_(std::move(socket)) {}

  void Start() { Read(); }

 private:
  void Read() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](asio::error_code ec, std::size_t n) {
      // A closed or failed connection simply ends: the last reference goes with this handler.
      if (!ec) self->Write(n);
    });
  }

  void Write(std::size_t n) {
    asio::async_write(socket_, asio::buffer(buffer_.data(), n),
                      [self = shared_from_this()](asio::error_code ec, std::size_t) {
                        if (!ec) self->Read();
                      });
  }

  tcp::socket socket_;
  std::array<char, 8192> buffer_{};
};

}  // namespace

struct EchoServer::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  int port = 0;  // taken before the thread starts; the acceptor is the thread's from then on
  std::thread thread;

  void Accept() {
    acceptor.async_accept([this](asio::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;  // the listener was closed
      if (!ec) {
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Connection>(std::move(socket))->Start();
      }
      Accept();
    });
  }
};

EchoServer::EchoServer(int port) : state_(std::make_unique<State>()) {
  if (port < 0 || port > 65535) {
    throw std::runtime_error(fmt::format("echo server: port {} is out of range; expected 0 to 65535", port));
  }
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  asio::error_code ec;
  state_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) state_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) state_->acceptor.bind(endpoint, ec);
  if (!ec) state_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    throw std::runtime_error(fmt::format("echo server: cannot listen on 127.0.0.1:{}: {}", port, ec.message()));
  }
  state_->port = state_->acceptor.local_endpoint().port();
  state_->Accept();
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

EchoServer::~EchoServer() {
  // Stopping the context drops every pending handler, and with them the connections.
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

int EchoServer::port() const { return state_->port; }

}  // namespace VornServe
