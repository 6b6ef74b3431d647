#pragma once
// The I/O threads of every TCP connection. Completions (connect, send, receive and the
// framing of received bytes) run there and only hand records to the main thread.
namespace asio {
class io_context;
}

namespace Vorn::NetIo {

inline constexpr int kThreads = 2;

// Started on first use; its threads are stopped and joined at exit. The context is never
// destroyed, so a socket closed during the exit still meets a live one.
asio::io_context& Context();

}  // namespace Vorn::NetIo
