#include "net/NetSocket.h"

#include <asio/bind_executor.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "net/NetIo.h"

namespace Vorn {

using tcp = asio::ip::tcp;
using Socket = NetWork::NetSocket;

// What the socket and its pending completions share. The callbacks are const after
// construction; recvData is touched only on the strand.
//
// Every callback runs holding callbackLock, after checking under it that its connection is
// still wanted; Close and a new connect end a connection under the same lock. So once they
// return, no callback for what they ended is running or will run, and an owner may drop
// what its callbacks touch. Callbacks must not call back into the socket.
struct Socket::Shared {
  Shared(EventCallback onEvent, DataCallback onData)
      : strand(asio::make_strand(NetIo::Context())),
        notifyEventCallback(std::move(onEvent)),
        dataCall(std::move(onData)),
        recvData(new uint8_t[kRecvSize]) {}

  asio::strand<asio::io_context::executor_type> strand;
  // True from the start of a connect until Close; written on the main thread, read on the
  // I/O threads. Nothing is reported while it is false.
  std::atomic<bool> m_bConnect{false};
  std::mutex callbackLock;
  const EventCallback notifyEventCallback;
  const DataCallback dataCall;
  const std::unique_ptr<uint8_t[]> recvData;
};

class Socket::Connection {
 public:
  // Connecting -> Connected -> Lost (the peer went away or an error ended it), and any
  // state -> Closed (Close, a newer connect, or a drop by the data callback). Completions
  // of a Closed object report nothing.
  enum class State : uint8_t { Connecting, Connected, Lost, Closed };

  explicit Connection(asio::io_context& io) : socket(io), resolver(io) {}

  bool Is(State s) const { return state.load(std::memory_order_acquire) == s; }
  bool Become(State from, State to) { return state.compare_exchange_strong(from, to); }

  // Started on the main thread by ConnectToService; touched only on the strand after that.
  tcp::socket socket;
  tcp::resolver resolver;
  std::mutex lock;  // held around starting the connect and around a close
  std::atomic<State> state{State::Connecting};
  // Strand only. Sends waiting or being written, in call order; the first `writing` of them
  // are in the write in flight, gathered into `gather` (kept to reuse its storage).
  std::deque<std::vector<uint8_t>> sendQueue;
  size_t writing = 0;
  std::vector<asio::const_buffer> gather;
  // Strand only. True while no receive is pending because the data callback asked to pause.
  bool paused = false;
  // Strand only. The error of a failed write (or of a send refused at the send limit): the
  // stream has a hole, so every later send on this connection fails with it at once instead
  // of waiting on a socket that is gone.
  asio::error_code sendFailure;
  std::string sendFailureText;
  // Bytes of the sends handed to the strand and not yet written or failed: added on the
  // main thread by Send, taken off on the strand.
  std::atomic<size_t> queuedSendBytes{0};
};

namespace {

using SharedPtr = std::shared_ptr<Socket::Shared>;
using ConnectionPtr = std::shared_ptr<Socket::Connection>;
using State = Socket::Connection::State;

std::string Describe(const asio::error_code& ec) {
  return ec.message() + " (" + ec.category().name() + " error " + std::to_string(ec.value()) + ")";
}

// Callers hold s.callbackLock.
bool Wanted(const Socket::Shared& s, const Socket::Connection& conn) {
  return s.m_bConnect.load(std::memory_order_acquire) && !conn.Is(State::Closed);
}

void Report(Socket::Shared& s, const Socket::Connection& conn, uint8_t type, uint8_t event,
            int32_t code = 0, const std::string& text = {}) {
  std::lock_guard<std::mutex> guard(s.callbackLock);
  if (Wanted(s, conn) && s.notifyEventCallback) s.notifyEventCallback(type, event, code, text);
}

// Hands a chunk (or the -1 of a failed receive) to the data callback. A chunk of a connection
// that was ended meanwhile is dropped: Drop.
Socket::Flow Deliver(Socket::Shared& s, const Socket::Connection& conn, int32_t size) {
  std::lock_guard<std::mutex> guard(s.callbackLock);
  if (!Wanted(s, conn)) return Socket::Flow::Drop;
  return s.dataCall ? s.dataCall(s.recvData.get(), size) : Socket::Flow::Go;
}

void Failure(Socket::Shared& s, const Socket::Connection& conn, uint8_t event,
             const asio::error_code& ec = {}) {
  Report(s, conn, 2, event, ec ? ec.value() : 0, ec ? Describe(ec) : std::string());
}

// Strand only.
void ShutDown(Socket::Connection& conn) {
  asio::error_code ignored;
  conn.resolver.cancel();
  if (!conn.socket.is_open()) return;
  conn.socket.shutdown(tcp::socket::shutdown_both, ignored);
  conn.socket.close(ignored);
}

// Main thread: marks the object closed at once (so nothing more is reported for it), then
// shuts the socket down on the strand, where every other use of it happens.
void Retire(const SharedPtr& s, const ConnectionPtr& conn) {
  {
    std::lock_guard<std::mutex> guard(s->callbackLock);  // waits for a callback in progress
    conn->state.store(State::Closed, std::memory_order_release);
  }
  asio::post(s->strand, [conn] { ShutDown(*conn); });
}

void RecvData(const SharedPtr& s, const ConnectionPtr& conn, const asio::error_code& ec, size_t n);

void AsyncRecive(const SharedPtr& s, const ConnectionPtr& conn) {
  if (!conn->Is(State::Connected)) return Failure(*s, *conn, Socket::ReceiveNotStarted);
  conn->socket.async_read_some(
      asio::buffer(s->recvData.get(), Socket::kRecvSize),
      asio::bind_executor(s->strand, [s, conn](const asio::error_code& e, size_t count) {
        RecvData(s, conn, e, count);
      }));
}

// One finished receive: reports and hands on what it brought. True when the next receive
// is wanted now.
bool TakeReceive(const SharedPtr& s, const ConnectionPtr& conn, const asio::error_code& ec, size_t n) {
  if (!conn->Is(State::Connected)) {
    Failure(*s, *conn, Socket::ReceiveGone);
    return false;
  }
  if (ec == asio::error::eof) {
    // The peer closed in an orderly way: the connection is lost and the loop ends.
    conn->Become(State::Connected, State::Lost);
    Failure(*s, *conn, Socket::ReceiveGone);
    return false;
  }
  if (ec) {
    conn->Become(State::Connected, State::Lost);
    Failure(*s, *conn, Socket::ReceiveError, ec);
    Deliver(*s, *conn, -1);
    return false;
  }
  const Socket::Flow flow = Deliver(*s, *conn, static_cast<int32_t>(n));
  if (flow == Socket::Flow::Drop) {
    if (conn->Become(State::Connected, State::Closed)) ShutDown(*conn);
    return false;
  }
  if (n == 0) return false;
  if (flow == Socket::Flow::Pause) {
    conn->paused = true;  // ResumeReceive starts the next receive
    return false;
  }
  return true;
}

void RecvData(const SharedPtr& s, const ConnectionPtr& conn, const asio::error_code& ec, size_t n) {
  // While bytes keep arriving, the next receive is made here at once, still one chunk after
  // the other; only when the socket has nothing left (or after a run of them, so other
  // connections get their turn) does the next one wait for the socket again. A waiting
  // receive costs a trip through the I/O threads for every chunk.
  constexpr int kReadsInARow = 16;
  asio::error_code result = ec;
  for (int reads = 0;; ++reads) {
    if (!TakeReceive(s, conn, result, n)) return;
    // A receive that did not fill the buffer has most likely emptied the socket.
    if (reads == kReadsInARow || n < static_cast<size_t>(Socket::kRecvSize)) break;
    n = conn->socket.read_some(asio::buffer(s->recvData.get(), Socket::kRecvSize), result);
    if (result == asio::error::would_block || result == asio::error::try_again) break;
  }
  AsyncRecive(s, conn);
}

void ConnectCallback(const SharedPtr& s, const ConnectionPtr& conn, const asio::error_code& ec) {
  if (conn->Is(State::Closed)) return;
  if (ec) {
    conn->Become(State::Connecting, State::Lost);
    return Failure(*s, *conn, Socket::ConnectError, ec);
  }
  if (!conn->socket.is_open()) {
    conn->Become(State::Connecting, State::Lost);
    return Failure(*s, *conn, Socket::ConnectUnfinished);
  }
  asio::error_code ignored;
  conn->socket.set_option(tcp::no_delay(true), ignored);
  conn->socket.non_blocking(true, ignored);  // RecvData reads what is there without waiting
  if (!conn->Become(State::Connecting, State::Connected)) return;  // closed meanwhile
  Report(*s, *conn, 1, Socket::Connected);
  AsyncRecive(s, conn);
}

void SendCallback(const SharedPtr& s, const ConnectionPtr& conn, const asio::error_code& ec,
                  size_t transferred);

// Strand only: the send at the front leaves the queue and the count.
void PopSend(Socket::Connection& conn) {
  conn.queuedSendBytes.fetch_sub(conn.sendQueue.front().size(), std::memory_order_relaxed);
  conn.sendQueue.pop_front();
}

// Strand only: a send that left the main thread and never reached the queue.
void DropSend(Socket::Connection& conn, size_t size) {
  conn.queuedSendBytes.fetch_sub(size, std::memory_order_relaxed);
}

// The buffers of one gathered write, borrowed from Connection::gather: the write keeps a copy
// of its buffer sequence, and a copy of this is two pointers, not a vector.
struct GatherView {
  using value_type = asio::const_buffer;
  using const_iterator = const asio::const_buffer*;
  const_iterator first;
  const_iterator last;
  const_iterator begin() const { return first; }
  const_iterator end() const { return last; }
};

// Writes the waiting sends (up to a gather limit) in one operation: each goes out whole,
// in call order, and never interleaved with another. Strand only, with no write in flight.
void StartSend(const SharedPtr& s, const ConnectionPtr& conn) {
  constexpr size_t kGatherLimit = 64;
  conn->writing = std::min(conn->sendQueue.size(), kGatherLimit);
  conn->gather.clear();
  for (size_t i = 0; i < conn->writing; ++i) conn->gather.push_back(asio::buffer(conn->sendQueue[i]));
  const GatherView view{conn->gather.data(), conn->gather.data() + conn->gather.size()};
  asio::async_write(conn->socket, view,
                    asio::bind_executor(s->strand, [s, conn](const asio::error_code& e, size_t count) {
                      SendCallback(s, conn, e, count);
                    }));
}

// One event per send, as if each had been written on its own: a send whose bytes all went
// out before a failure succeeded; each one cut off by it, or never started, is one failure.
void SendCallback(const SharedPtr& s, const ConnectionPtr& conn, const asio::error_code& ec,
                  size_t transferred) {
  const size_t written = conn->writing;
  conn->writing = 0;
  if (!conn->Is(State::Connected)) {
    // The finished sends and every one still waiting behind them meet a connection that is gone.
    for (; !conn->sendQueue.empty(); PopSend(*conn)) Failure(*s, *conn, Socket::SendGone);
    return;
  }
  size_t end = 0;  // where the send at the front ends in the gathered write
  for (size_t i = 0; i < written; ++i) {
    end += conn->sendQueue.front().size();
    PopSend(*conn);
    if (ec && end > transferred) Failure(*s, *conn, Socket::SendError, ec);
  }
  if (ec) {
    conn->sendFailure = ec;
    conn->sendFailureText = Describe(ec);
    for (; !conn->sendQueue.empty(); PopSend(*conn)) Failure(*s, *conn, Socket::SendError, ec);
    return;
  }
  if (!conn->sendQueue.empty()) StartSend(s, conn);
}

}  // namespace

Socket::NetSocket(EventCallback notifyEventCallback, DataCallback dataCall)
    : m_shared(std::make_shared<Shared>(std::move(notifyEventCallback), std::move(dataCall))) {}

Socket::~NetSocket() { Close(); }

void Socket::ConnectToService(const std::string& ip, int port) {
  if (port < 0 || port > 65535)
    throw std::out_of_range("ConnectToService: port " + std::to_string(port) +
                            " is outside 0..65535");
  // Two live connection objects would feed one data callback; the old one ends here.
  if (m_ptcpClient) Retire(m_shared, m_ptcpClient);
  auto conn = std::make_shared<Connection>(NetIo::Context());
  m_ptcpClient = conn;
  m_shared->m_bConnect.store(true, std::memory_order_release);

  std::lock_guard<std::mutex> guard(conn->lock);
  const auto s = m_shared;
  asio::error_code notNumeric;
  const auto address = asio::ip::make_address(ip, notNumeric);
  if (!notNumeric) {
    conn->socket.async_connect(
        tcp::endpoint(address, static_cast<unsigned short>(port)),
        asio::bind_executor(s->strand, [s, conn](const asio::error_code& e) { ConnectCallback(s, conn, e); }));
    return;
  }
  conn->resolver.async_resolve(
      ip, std::to_string(port), tcp::resolver::numeric_service,
      asio::bind_executor(s->strand, [s, conn](const asio::error_code& e, tcp::resolver::results_type found) {
        if (e || conn->Is(State::Closed)) return ConnectCallback(s, conn, e);
        asio::async_connect(conn->socket, found,
                            asio::bind_executor(s->strand, [s, conn](const asio::error_code& e2, const tcp::endpoint&) {
                              ConnectCallback(s, conn, e2);
                            }));
      }));
}

void Socket::Send(std::vector<uint8_t> buffer) {
  if (!m_ptcpClient || !m_ptcpClient->Is(Connection::State::Connected)) {
    std::lock_guard<std::mutex> guard(m_shared->callbackLock);
    if (m_shared->m_bConnect.load(std::memory_order_acquire) && m_shared->notifyEventCallback)
      m_shared->notifyEventCallback(2, SendNotConnected, 0, std::string());
    return;
  }
  const auto& conn = m_ptcpClient;
  const size_t waiting = conn->queuedSendBytes.load(std::memory_order_relaxed);
  if (waiting >= m_sendLimit) {
    // Refused here, so that nothing of it is held; the event and the end of the stream are
    // the strand's, in order with the sends before it.
    asio::post(m_shared->strand, [s = m_shared, conn, waiting, limit = m_sendLimit] {
      if (!conn->Is(State::Connected)) return Failure(*s, *conn, SendGone);
      if (!conn->sendFailure) {
        conn->sendFailure = asio::error::no_buffer_space;
        conn->sendFailureText = "send queue full: " + std::to_string(waiting) +
                                " bytes wait for a peer that does not read (send limit " + std::to_string(limit) +
                                " bytes); later sends on this connection fail too";
      }
      Report(*s, *conn, 2, SendError, conn->sendFailure.value(), conn->sendFailureText);
    });
    return;
  }
  const size_t size = buffer.size();
  conn->queuedSendBytes.fetch_add(size, std::memory_order_relaxed);
  asio::post(m_shared->strand, [s = m_shared, conn, size, data = std::move(buffer)]() mutable {
    if (!conn->Is(State::Connected)) {
      DropSend(*conn, size);
      return Failure(*s, *conn, SendGone);
    }
    if (conn->sendFailure) {
      DropSend(*conn, size);
      return Report(*s, *conn, 2, SendError, conn->sendFailure.value(), conn->sendFailureText);
    }
    conn->sendQueue.push_back(std::move(data));
    if (conn->writing == 0) StartSend(s, conn);
  });
}

void Socket::Close() {
  {
    std::lock_guard<std::mutex> guard(m_shared->callbackLock);  // waits for a callback in progress
    m_shared->m_bConnect.store(false, std::memory_order_release);
  }
  if (!m_ptcpClient) return;
  std::lock_guard<std::mutex> guard(m_ptcpClient->lock);
  Retire(m_shared, m_ptcpClient);
}

void Socket::ResumeReceive() {
  if (!m_ptcpClient) return;
  asio::post(m_shared->strand, [s = m_shared, conn = m_ptcpClient] {
    if (!conn->paused) return;
    conn->paused = false;
    if (conn->Is(State::Connected)) AsyncRecive(s, conn);
  });
}

bool Socket::IsConnected() const {
  return m_ptcpClient && m_ptcpClient->Is(Connection::State::Connected);
}

}  // namespace Vorn
