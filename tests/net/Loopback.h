#pragma once
// Plain blocking TCP peers on 127.0.0.1 for the network tests. Every wait is bounded by a
// generous limit so a broken build fails instead of hanging; no result depends on timing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Vorn::Test {

using Bytes = std::vector<uint8_t>;
inline constexpr int kLimitMs = 20000;

// Polls `done` until it is true or the limit passes; yields between checks.
inline bool Eventually(const std::function<bool()>& done, int limitMs = kLimitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class Peer {
 public:
  explicit Peer(int fd = -1) : fd_(fd) {}
  Peer(Peer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Peer& operator=(Peer&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Peer() { Close(); }

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  void Send(const Bytes& bytes) const {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("test peer: send failed");
      sent += static_cast<size_t>(n);
    }
  }

  // Reads exactly n bytes; false on end of stream, error or the limit.
  bool Receive(size_t n, Bytes& out) const {
    out.resize(n);
    size_t got = 0;
    while (got < n) {
      if (!Readable()) return false;
      const ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }

  // True once the other side has closed (end of stream or reset), skipping any data.
  bool SeesClosed() const {
    uint8_t scratch[4096];
    for (;;) {
      if (!Readable()) return false;
      const ssize_t r = ::recv(fd_, scratch, sizeof scratch, 0);
      if (r <= 0) return true;
    }
  }

  // Closes with a reset instead of an orderly end of stream.
  void Reset() {
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool Readable() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, kLimitMs) == 1;
  }
  int fd_;
};

// A socket bound to 127.0.0.1 on an ephemeral port; listening unless told otherwise (a
// bound socket that does not listen refuses connections and keeps its port from reuse).
class Listener {
 public:
  explicit Listener(int backlog = 64, bool listen = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("test listener: bind failed");
    if (listen && ::listen(fd_, backlog) != 0) throw std::runtime_error("test listener: listen failed");
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }

  // Caps the receive buffer of the connections accepted from here on. Left alone, the kernel
  // may grow it to tens of MiB, and a test that needs a write to stall would see it taken whole.
  void LimitReceiveBuffer(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

  Peer Accept() const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kLimitMs) != 1) return Peer();
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return Peer(fd);
  }

 private:
  int fd_;
  int port_;
};

// A listener whose accept queue is full, so a further connect to it stays in progress
// (the kernel drops its SYN) for as long as the test needs.
class StalledListener {
 public:
  StalledListener() : listener_(0) {
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(listener_.port()));
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("stalled listener: filler connect failed");
  }
  ~StalledListener() { ::close(filler_); }
  int port() const { return listener_.port(); }

 private:
  Listener listener_;
  int filler_;
};

inline Bytes Packet(const Bytes& body) {
  Bytes packet{static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8),
               static_cast<uint8_t>(body.size() >> 16), static_cast<uint8_t>(body.size() >> 24)};
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

inline Bytes Body(size_t size, uint8_t seed) {
  Bytes body(size);
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<uint8_t>(seed + i * 13);
  return body;
}

inline Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace Vorn::Test
