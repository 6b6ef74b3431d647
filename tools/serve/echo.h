#pragma once
// The game echo server of vorn-serve: a TCP server on 127.0.0.1 that sends every byte a
// client writes straight back to that client, in order. A client that frames its packets
// (a 4-byte little-endian length, then the body) therefore gets each packet back whole,
// which is all a game client needs to try its connection, sends and receive dispatch.

#include <memory>

namespace VornServe {

class EchoServer {
 public:
  // Listens on 127.0.0.1:port (0 picks a free port) and serves on a thread of its own.
  // Throws std::runtime_error when the port cannot be taken.
  explicit EchoServer(int port);
  // Closes the listener and every connection, then joins the thread.
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  int port() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace VornServe
