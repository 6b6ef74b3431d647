#pragma once
// The engine log. Every message is printed to the console (Log on stdout, the other types
// on stderr) and goes to the log listeners with its condition (the text), a stack trace
// (may be empty) and its type. On the console a flood of one error is folded into counts
// (engine/ConsoleRepeats.h); the Player prints the counts still owed each frame and when it
// shuts down.
//
// Callable from any thread. Listeners run on the main thread only: a message logged on
// the main thread reaches them at once; one logged on another thread is printed at once
// and reaches them at the start of the next frame. Add/RemoveLogListener: main thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace Engine {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

namespace Debug {

using LogListener =
    std::function<void(const std::string& condition, const std::string& stackTrace, LogType type)>;
using ListenerId = std::uint64_t;

void Log(std::string_view text);
void LogWarning(std::string_view text);
void LogError(std::string_view text);
void LogAssertion(std::string_view text);
void LogException(std::string_view text);
void LogException(const std::exception& error);
void LogMessage(LogType type, std::string_view condition, std::string_view stackTrace = {});

ListenerId AddLogListener(LogListener listener);
void RemoveLogListener(ListenerId id);

// Console echo on or off (benchmarks turn it off); listeners get messages either way.
void SetConsoleEcho(bool enabled);

// A filter of the console: a message it answers false for is not printed (listeners still
// get it). An empty function prints every message again. Main thread, before other threads log.
using ConsoleFilter = std::function<bool(LogType type, std::string_view condition)>;
void SetConsoleFilter(ConsoleFilter filter);

const char* LogTypeName(LogType type);  // "Error", "Assert", "Warning", "Log", "Exception"

}  // namespace Debug
}  // namespace Engine
