/*
 * Decides for each captured message whether it is written or only counted. Admit collects the
 * counts already due, finds or creates the message's entry, opens a new window if the old one has
 * ended, then either uses up one of the `limit` writes or folds the message. DueCounts and the
 * eviction in Admit both report folds through CountEntry, which zeroes them, so no fold is
 * reported twice.
 */
#include "diag/LogRepeats.h"

#include <algorithm>
#include <utility>

namespace Vorn {
namespace {

std::string FirstLine(std::string_view text) {
  constexpr std::size_t kLongest = 200;
  std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  if (line.size() <= kLongest) return std::string(line);
  return std::string(line.substr(0, kLongest)) + "...";
}

}  // namespace

std::string LogRepeats::CountEntry(Entry& entry) {
  std::string text = "[" + entry.type + "]:(the same entry " + std::to_string(entry.folded) +
                     " more times within a minute, not written) " + entry.summary;
  entry.folded = 0;
  return text;
}

LogRepeats::Admission LogRepeats::Admit(int limit, std::string_view type, std::string_view condition,
                                        std::string_view stackTrace, double now) {
  Admission admission;
  if (limit <= 0) return admission;
  // Must run before the window restart below, which leaves `folded` alone: otherwise an ended
  // minute's count would run on into the new one.
  admission.countEntries = DueCounts(now, false);
  std::string key;
  key.reserve(type.size() + condition.size() + stackTrace.size() + 2);
  // The NUL separators keep "ab" + "c" and "a" + "bc" from giving the same key.
  key.append(type).append(1, '\0').append(condition).append(1, '\0').append(stackTrace);
  ++seen_;
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) {
    if (entries_.size() >= kRemembered) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const Entry& a, const Entry& b) { return a.lastSeen < b.lastSeen; });
      if (oldest->folded > 0) admission.countEntries.push_back(CountEntry(*oldest));
      entries_.erase(oldest);
    }
    entries_.push_back({std::move(key), std::string(type), FirstLine(condition), now, 0, 0, 0});
    it = entries_.end() - 1;
  }
  it->lastSeen = seen_;
  // A clock set back starts a new minute as well.
  if (now - it->windowStart >= kWindowSeconds || now < it->windowStart) {
    it->windowStart = now;
    it->written = 0;
  }
  // With limit 3, five identical messages in one window give written 3 and folded 2.
  if (it->written < limit) {
    ++it->written;
  } else {
    ++it->folded;
    admission.write = false;
  }
  return admission;
}

std::vector<std::string> LogRepeats::DueCounts(double now, bool all) {
  std::vector<std::string> due;
  for (Entry& entry : entries_) {
    if (entry.folded > 0 && (all || now - entry.windowStart >= kWindowSeconds || now < entry.windowStart)) {
      due.push_back(CountEntry(entry));
    }
  }
  return due;
}

}  // namespace Vorn
