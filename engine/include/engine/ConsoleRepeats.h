#pragma once
// Folds a flood of one error on the console: the first occurrence of a message is printed in
// full, its repeats only as a count, "(the same error N more times)", at most once a second
// for each message. A message is the same when its type, text and stack trace are; the
// engine log folds errors, assertions and exceptions this way, its listeners still receive
// every message. Not thread-safe: the engine log calls it under its console lock.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class ConsoleRepeats {
 public:
  // Seconds on a monotonic clock; tests pass their own.
  using Clock = std::function<double()>;

  explicit ConsoleRepeats(Clock clock);

  // What the console shows for one message: `printInFull` for a message not seen lately,
  // `countLines` (printed first) for counts that are due, its own or one that had to make room.
  struct Admission {
    bool printInFull = true;
    std::vector<std::string> countLines;
  };
  // `type` is the type's name ("Exception"); the count line names it with the text's first line.
  Admission Admit(std::string_view type, std::string_view condition, std::string_view stackTrace);

  // The count lines of messages whose last line is a second old or more (`all`: every count
  // still owed), for a flood that has stopped. Cheap when nothing is owed.
  std::vector<std::string> DueCounts(bool all = false);
  bool owesCounts() const { return owed_ > 0; }

  static constexpr double kSecondsBetweenCounts = 1.0;
  // The messages remembered at once; the least recently seen makes room for a new one.
  static constexpr std::size_t kRemembered = 32;

 private:
  struct Entry {
    std::string key;           // type, text and trace
    std::string type;          // for the count line: the type's name
    std::string summary;       // and the first line of the text
    std::uint64_t folded = 0;  // repeats since the last line printed for it
    double lastLine = 0;       // when that line was printed
    std::uint64_t lastSeen = 0;
  };
  std::string CountLine(Entry& entry, double now);

  Clock clock_;
  std::vector<Entry> entries_;
  std::uint64_t seen_ = 0;
  std::size_t owed_ = 0;  // entries with folded > 0
};

}  // namespace Engine
