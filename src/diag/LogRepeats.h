#pragma once
// The log file's limit on identical entries: with a limit L above 0, at most L captures of
// one message (type, text and trace alike) are written in a minute; the rest of that
// minute are counted, and the count is written as one entry once the minute is over (or
// when capture stops). A flood on a phone is disk and battery. Main thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn {

class LogRepeats {
 public:
  static constexpr double kWindowSeconds = 60;
  // The messages remembered at once; the least recently seen makes room for a new one.
  static constexpr std::size_t kRemembered = 64;

  // What the file gets for one captured message at `now` (seconds on any steady count):
  // `write` for the message itself, `countEntries` (written first) for counts now due.
  struct Admission {
    bool write = true;
    std::vector<std::string> countEntries;
  };
  Admission Admit(int limit, std::string_view type, std::string_view condition, std::string_view stackTrace,
                  double now);

  // The count entries of minutes that are over at `now` (`all`: every count still owed).
  std::vector<std::string> DueCounts(double now, bool all);
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    std::string key;
    std::string type;
    std::string summary;  // the first line of the text
    double windowStart = 0;
    int written = 0;             // in this window
    std::uint64_t folded = 0;    // not written in this window
    std::uint64_t lastSeen = 0;
  };
  static std::string CountEntry(Entry& entry);

  std::vector<Entry> entries_;
  std::uint64_t seen_ = 0;
};

}  // namespace Vorn
