#pragma once
// The known name a mistyped one most likely meant, for messages that suggest a fix: the
// engine's scene and component checks and the tools' own file checks use the same measure.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

namespace detail {

inline char FoldCase(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The part after the last '.' ("Vorn.LuaMono" -> "LuaMono").
inline std::string_view LastSegment(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

}  // namespace detail

// Whether a and b are the same name in any letter case.
inline bool SameInAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (detail::FoldCase(a[i]) != detail::FoldCase(b[i])) return false;
  }
  return true;
}

// Edits (insert, delete, replace, swap of neighbours) between a and b, letter case ignored.
inline std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> d((a.size() + 1) * width);
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      using detail::FoldCase;
      const std::size_t cost = FoldCase(a[i - 1]) == FoldCase(b[j - 1]) ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
      if (i > 1 && j > 1 && FoldCase(a[i - 1]) == FoldCase(b[j - 2]) && FoldCase(a[i - 2]) == FoldCase(b[j - 1]))
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
    }
  }
  return at(a.size(), b.size());
}

// The candidate `given` most likely meant, or "" when none is close: the same name in
// another letter case, then a dotted name whose last part is `given` ("LuaMono" for
// "Vorn.LuaMono"), then the fewest edits within about a third of the name's length. Ties
// go to the first candidate.
inline std::string NearestName(std::string_view given, const std::vector<std::string>& candidates) {
  using detail::LastSegment;
  if (given.empty()) return {};
  for (const std::string& c : candidates)
    if (SameInAnyCase(c, given)) return c;
  for (const std::string& c : candidates)
    if (SameInAnyCase(LastSegment(c), LastSegment(given))) return c;
  // Names are at least as many edits apart as their lengths differ, so a pair that cannot
  // come closer than the best so far is not measured.
  auto apart = [](std::string_view a, std::string_view b) {
    return a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  };
  const std::string_view givenLast = LastSegment(given);
  const std::size_t limit = std::max<std::size_t>(2, given.size() / 3);
  std::string best;
  std::size_t bestDistance = limit + 1;
  for (const std::string& c : candidates) {
    std::size_t d = bestDistance;
    if (apart(c, given) < d) d = std::min(d, EditDistance(c, given));
    const std::string_view last = LastSegment(c);
    if (apart(last, givenLast) < d) d = std::min(d, EditDistance(last, givenLast));
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

}  // namespace Engine
