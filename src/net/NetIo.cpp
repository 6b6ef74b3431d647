/*
 * Runs one shared asio context on detached threads, which the first call of Context starts.
 */
#include "net/NetIo.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <thread>

#include "engine/Debug.h"

namespace Vorn::NetIo {
namespace {

struct Threads {
  asio::io_context context{kThreads};
  // Without this guard run() would return whenever no operation is pending, ending the threads.
  asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};

  Threads() {
    for (int i = 0; i < kThreads; ++i) std::thread([this] { Run(); }).detach();
  }

  void Run() {
    // A completion that throws must not end the thread: every connection shares it.
    for (;;) {
      try {
        // An exception leaves the context unstopped, so the loop can call run() again without
        // restart().
        context.run();
        return;
      } catch (const std::exception& e) {
        Engine::Debug::LogError(std::string("NetIo: a completion failed: ") + e.what());
      } catch (...) {
        Engine::Debug::LogError("NetIo: a completion failed with an unknown exception");
      }
    }
  }
};

}  // namespace

asio::io_context& Context() {
  static Threads* threads = new Threads();
  return threads->context;
}

}  // namespace Vorn::NetIo
