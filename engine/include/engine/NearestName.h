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

// Edits (insert, delete, replace, swap of neighbours) between a and b, letter case ignored.
inline std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      using detail::FoldCase;
      const std::size_t cost = FoldCase(a[i - 1]) == FoldCase(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && FoldCase(a[i - 1]) == FoldCase(b[j - 2]) && FoldCase(a[i - 2]) == FoldCase(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The candidate `given` most likely meant, or "" when none is close: the same name in
// another letter case, then a dotted name whose last part is `given` ("LuaMono" for
// "Vorn.LuaMono"), then the fewest edits within about a third of the name's length. Ties
// go to the first candidate.
inline std::string NearestName(std::string_view given, const std::vector<std::string>& candidates) {
  using detail::LastSegment;
  if (given.empty()) return {};
  for (const std::string& c : candidates)
    if (c.size() == given.size() && EditDistance(c, given) == 0) return c;
  for (const std::string& c : candidates)
    if (EditDistance(LastSegment(c), LastSegment(given)) == 0) return c;
  const std::size_t limit = std::max<std::size_t>(2, given.size() / 3);
  std::string best;
  std::size_t bestDistance = limit + 1;
  for (const std::string& c : candidates) {
    const std::size_t whole = EditDistance(c, given);
    const std::size_t last = EditDistance(LastSegment(c), LastSegment(given));
    const std::size_t d = std::min(whole, last);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

}  // namespace Engine
