#include "engine/Debug.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "CallbackList.h"
#include "engine/ConsoleRepeats.h"
#include "World.h"

namespace Engine {

namespace {

struct QueuedLog {
  LogType type;
  std::string condition;
  std::string stackTrace;
};

// Listeners and the delivery depth belong to the main thread; the queue and the console
// are shared with every thread.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct LogState {
  std::mutex consoleMutex;
  std::atomic<bool> echo{true};
  ConsoleRepeats repeats{&SteadySeconds};  // under consoleMutex
  Debug::ConsoleFilter filter;             // under consoleMutex
  std::atomic<bool> repeatsOwed{false};
  std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};
  std::mutex queueMutex;
  std::vector<QueuedLog> queue;
  std::vector<QueuedLog> draining;  // main thread
  std::atomic<bool> queued{false};
  detail::CallbackList<void(const std::string&, const std::string&, LogType)> listeners{"log listener"};
  int depth = 0;  // main thread
};

LogState& state() {
  static LogState s;
  return s;
}

// Touch the state during static initialisation, on the main thread, so that the thread
// that first logs cannot become "main" by accident.
const bool initialised = (state(), true);

void Print(LogType type, std::string_view condition, std::string_view stackTrace) {
  LogState& s = state();
  if (!s.echo.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(s.consoleMutex);
  if (s.filter && !s.filter(type, condition)) return;
  std::FILE* out = type == LogType::Log ? stdout : stderr;
  if (type == LogType::Error || type == LogType::Assert || type == LogType::Exception) {
    // A flood of one error prints it once and then counts it.
    ConsoleRepeats::Admission admission = s.repeats.Admit(Debug::LogTypeName(type), condition, stackTrace);
    for (const std::string& line : admission.countLines) fmt::print(out, "{}\n", line);
    s.repeatsOwed.store(s.repeats.owesCounts(), std::memory_order_relaxed);
    if (!admission.printInFull) {
      std::fflush(out);
      return;
    }
  }
  if (type == LogType::Log) {
    fmt::print(out, "{}\n", condition);
  } else {
    fmt::print(out, "{}: {}\n", Debug::LogTypeName(type), condition);
  }
  if (!stackTrace.empty()) fmt::print(out, "{}{}", stackTrace, stackTrace.back() == '\n' ? "" : "\n");
  std::fflush(out);
}

// If a listener logs on each call, the nested messages are delivered at depths 0, 1, 2 and 3, and
// the fifth is printed but not delivered. This also bounds a listener that throws each time,
// because its error is logged through LogMessage.
void Dispatch(LogType type, const std::string& condition, const std::string& stackTrace) {
  LogState& s = state();
  // A listener that logs reaches the listeners again, but not without end.
  if (s.depth >= 4) return;
  ++s.depth;
  s.listeners.Call(condition, stackTrace, type);
  --s.depth;
}

}  // namespace

namespace detail {

void SetMainThread(std::thread::id id) { state().mainThread.store(id); }

// Must run on the main thread, since draining and the delivery depth are used without a lock.
void DeliverQueuedLogs() {
  LogState& s = state();
  if (!s.queued.load(std::memory_order_acquire)) return;
  {
    std::lock_guard lock(s.queueMutex);
    // Only the swap needs the lock. Listeners run after it is released, so other threads can go on
    // queueing meanwhile.
    std::swap(s.queue, s.draining);
    // Cleared under the same lock that guards setting it, so a message pushed after the swap sets
    // the flag again and is not missed.
    s.queued.store(false, std::memory_order_relaxed);
  }
  for (const auto& log : s.draining) Dispatch(log.type, log.condition, log.stackTrace);
  s.draining.clear();
}

void PrintOwedRepeats(bool all) {
  LogState& s = state();
  if (!s.repeatsOwed.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(s.consoleMutex);
  for (const std::string& line : s.repeats.DueCounts(all)) fmt::print(stderr, "{}\n", line);
  s.repeatsOwed.store(s.repeats.owesCounts(), std::memory_order_relaxed);
  std::fflush(stderr);
}

// A null error means that something other than a std::exception was thrown.
void LogCallbackError(const char* what, const std::exception* error) {
  Debug::LogMessage(LogType::Exception,
                    fmt::format("{}: {}", what, error ? error->what() : "an exception that is not a std::exception"));
}

}  // namespace detail

namespace Debug {

void LogMessage(LogType type, std::string_view condition, std::string_view stackTrace) {
  LogState& s = state();
  Print(type, condition, stackTrace);
  if (std::this_thread::get_id() == s.mainThread.load()) {
    Dispatch(type, std::string(condition), std::string(stackTrace));
    return;
  }
  std::lock_guard lock(s.queueMutex);
  s.queue.push_back({type, std::string(condition), std::string(stackTrace)});
  s.queued.store(true, std::memory_order_release);
}

void Log(std::string_view text) { LogMessage(LogType::Log, text); }
void LogWarning(std::string_view text) { LogMessage(LogType::Warning, text); }
void LogError(std::string_view text) { LogMessage(LogType::Error, text); }
void LogAssertion(std::string_view text) { LogMessage(LogType::Assert, text); }
void LogException(std::string_view text) { LogMessage(LogType::Exception, text); }
void LogException(const std::exception& error) { LogMessage(LogType::Exception, error.what()); }

ListenerId AddLogListener(LogListener listener) { return state().listeners.Add(std::move(listener)); }
void RemoveLogListener(ListenerId id) { state().listeners.Remove(id); }

void SetConsoleEcho(bool enabled) { state().echo.store(enabled); }

void SetConsoleFilter(ConsoleFilter filter) {
  LogState& s = state();
  std::lock_guard lock(s.consoleMutex);
  s.filter = std::move(filter);
}

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  return "Log";
}

}  // namespace Debug
}  // namespace Engine
