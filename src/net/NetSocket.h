#pragma once
// One TCP connection driven by asynchronous operations on the I/O threads (net/NetIo.h).
// It does no framing: sends go out as given, received chunks go raw to the data callback.
//
// Threads: ConnectToService, Send, Close and IsConnected are called on the main thread.
// Every completion of every connection object of one NetSocket runs on that socket's strand,
// one at a time, so the data callback never runs twice at once, not even across a reconnect.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/NetWork.h"
#include "vorn/Settings.h"

namespace Vorn {

class NetWork::NetSocket {
 public:
  static constexpr int32_t BufferBit = 1024;
  static constexpr int32_t kRecvSize = 8 * BufferBit;

  // (type, event, code, text): type 1 success, 2 failure; see Event for the numbers.
  using EventCallback =
      std::function<void(uint8_t type, uint8_t event, int32_t code, const std::string& text)>;
  // What the data callback wants after a chunk: the next receive, none until ResumeReceive
  // (the owner holds more than it wants to), or the end of the connection (its stream
  // cannot be trusted; nothing more is reported for it).
  enum class Flow : uint8_t { Go, Pause, Drop };
  // (bytes, count) of one received chunk; count is -1 after a receive error. The bytes are
  // valid only during the call.
  using DataCallback = std::function<Flow(const uint8_t* data, int32_t size)>;

  enum Event : uint8_t {
    Connected = 0,          // (1, 0)
    ConnectError = 1,       // (2, 1) finishing the connect failed
    ConnectUnfinished = 2,  // (2, 2) the connect finished unconnected
    ReceiveError = 3,       // (2, 3) finishing a receive failed
    FramingFailed = 4,      // (2, 4) raised by the owner, never here
    ReceiveGone = 5,        // (2, 5) a receive completed while the connection is gone
    ReceiveNotStarted = 6,  // (2, 6) a receive was to be started while not connected
    SendNotConnected = 7,   // (2, 7) Send while not connected
    SendGone = 8,           // (2, 8) a send completed while the connection is gone
    SendError = 9,          // (2, 9) finishing a send failed
  };

  // The connection object of one connect (its socket, its lock and its state), and what the
  // socket shares with its pending completions. Both are defined in NetSocket.cpp.
  class Connection;
  struct Shared;

  // The callbacks are fixed for the socket's life. They run on the I/O threads (and (2, 7)
  // on the caller's), one at a time, and must not call back into the socket. Once Close,
  // a new connect or the destructor returns, no callback for the connection it ended is
  // running or will run.
  NetSocket(EventCallback notifyEventCallback, DataCallback dataCall);
  ~NetSocket();  // closes
  NetSocket(const NetSocket&) = delete;
  NetSocket& operator=(const NetSocket&) = delete;

  // Starts a connection to a numeric address or a host name (resolved on the I/O side).
  // A previous connection object is closed first, silently. Throws std::out_of_range for a
  // port outside 0..65535, before anything changes.
  void ConnectToService(const std::string& ip, int port);

  // Sends the whole array. Sends go out whole and in call order, one after the other
  // (waiting ones are gathered into one write); each failed send is one event. Once a write
  // has failed, every later send on that connection fails at once with the same error.
  // While not connected reports (2, 7) on the caller's thread and sends nothing.
  // A send that finds the send limit's worth of bytes still waiting for a peer that does not
  // read fails with (2, 9), and so does every later send on that connection: the stream
  // would go on with a hole in it.
  void Send(std::vector<uint8_t> buffer);

  // Bytes of sends that may wait for the peer; the one send that reaches it may overshoot.
  // The default is the NetSendLimit setting. Main thread.
  static constexpr size_t kDefaultSendLimit = static_cast<size_t>(Settings::NetSendLimit);
  void SetSendLimit(size_t bytes) { m_sendLimit = bytes; }
  size_t SendLimit() const { return m_sendLimit; }

  // Ends the connection; completions still in flight report nothing, and a callback in
  // progress is waited for. Does nothing else before the first connect.
  void Close();

  // Starts the receive that a data callback paused with Flow::Pause, if the connection is
  // still open; does nothing otherwise. Main thread.
  void ResumeReceive();

  bool IsConnected() const;

  // The connection object of the current (or last closed) connection; null before the first
  // connect. Every pending completion holds it too.
  const std::shared_ptr<Connection>& tcpClient() const { return m_ptcpClient; }

 private:
  std::shared_ptr<Shared> m_shared;          // also held by every pending completion
  std::shared_ptr<Connection> m_ptcpClient;  // main thread only
  size_t m_sendLimit = kDefaultSendLimit;     // main thread only
};

}  // namespace Vorn
