#include "engine/ConsoleRepeats.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace Engine {
namespace {

// The first line of a message, cut short: enough to tell which error a count is about.
std::string FirstLine(std::string_view text) {
  constexpr std::size_t kLongest = 120;
  std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  if (line.size() <= kLongest) return std::string(line);
  return std::string(line.substr(0, kLongest)) + "...";
}

}  // namespace

ConsoleRepeats::ConsoleRepeats(Clock clock) : clock_(std::move(clock)) {}

std::string ConsoleRepeats::CountLine(Entry& entry, double now) {
  std::string line = fmt::format("{}: (the same error {} more times) {}", entry.type, entry.folded, entry.summary);
  entry.folded = 0;
  entry.lastLine = now;
  --owed_;
  return line;
}

ConsoleRepeats::Admission ConsoleRepeats::Admit(std::string_view type, std::string_view condition,
                                                std::string_view stackTrace) {
  Admission admission;
  const double now = clock_();
  std::string key;
  key.reserve(type.size() + condition.size() + stackTrace.size() + 2);
  key.append(type).append(1, '\0').append(condition).append(1, '\0').append(stackTrace);
  ++seen_;
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it != entries_.end()) {
    it->lastSeen = seen_;
    if (it->folded++ == 0) ++owed_;
    admission.printInFull = false;
    if (now - it->lastLine >= kSecondsBetweenCounts) admission.countLines.push_back(CountLine(*it, now));
    return admission;
  }
  if (entries_.size() >= kRemembered) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.lastSeen < b.lastSeen; });
    if (oldest->folded > 0) admission.countLines.push_back(CountLine(*oldest, now));
    entries_.erase(oldest);
  }
  entries_.push_back({std::move(key), std::string(type), FirstLine(condition), 0, now, seen_});
  return admission;
}

std::vector<std::string> ConsoleRepeats::DueCounts(bool all) {
  std::vector<std::string> lines;
  if (owed_ == 0) return lines;
  const double now = clock_();
  for (Entry& entry : entries_) {
    if (entry.folded > 0 && (all || now - entry.lastLine >= kSecondsBetweenCounts)) {
      lines.push_back(CountLine(entry, now));
    }
  }
  return lines;
}

}  // namespace Engine
