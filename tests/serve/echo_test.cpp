// The echo server against real TCP clients: framed packets written in any chunking come
// back byte for byte, to the client that sent them and no other.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "echo.h"

namespace {

using asio::ip::tcp;

std::string Packet(const std::string& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                  static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  return out + body;
}

class Client {
 public:
  explicit Client(int port) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)));
  }
  void Write(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
  // Blocks until exactly n bytes came back (the server never sends more than it was sent).
  std::string Read(std::size_t n) {
    std::string bytes(n, '\0');
    asio::read(socket_, asio::buffer(bytes));
    return bytes;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
};

TEST(EchoServer, PacketsComeBackWholeWhateverTheChunking) {
  VornServe::EchoServer server(0);
  ASSERT_GT(server.port(), 0);
  Client client(server.port());
  const std::string stream = Packet("hello") + Packet("") + Packet(std::string(100000, 'x')) + Packet("bye");
  // A header split after one byte, then everything else in one write.
  client.Write(stream.substr(0, 1));
  client.Write(stream.substr(1));
  EXPECT_EQ(client.Read(stream.size()), stream);
}

TEST(EchoServer, EachClientGetsOnlyItsOwnBytes) {
  VornServe::EchoServer server(0);
  Client a(server.port());
  Client b(server.port());
  const std::string fromA = Packet("from a");
  const std::string fromB = Packet("from b, longer");
  a.Write(fromA);
  b.Write(fromB);
  EXPECT_EQ(b.Read(fromB.size()), fromB);
  EXPECT_EQ(a.Read(fromA.size()), fromA);
}

TEST(EchoServer, ATakenPortIsRefusedWithThePortNamed) {
  VornServe::EchoServer first(0);
  try {
    VornServe::EchoServer second(first.port());
    FAIL() << "a second server listened on port " << first.port();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(std::to_string(first.port())), std::string::npos) << e.what();
  }
}

}  // namespace
