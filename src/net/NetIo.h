#pragma once
// The I/O threads of every TCP connection. Completions (connect, send, receive and the
// framing of received bytes) run there and only hand records to the main thread.
namespace asio {
class io_context;
}

namespace Vorn::NetIo {

inline constexpr int kThreads = 2;

// Started on first use; runs until the process ends. Never destroyed, so a completion
// still in flight at exit never meets a dead context.
asio::io_context& Context();

}  // namespace Vorn::NetIo
