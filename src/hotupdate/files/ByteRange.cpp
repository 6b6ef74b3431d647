#include "hotupdate/files/ByteRange.h"

#include <charconv>
#include <limits>

namespace Vorn::Exclude {

std::string RangeFrom(std::uint64_t offset) { return "bytes=" + std::to_string(offset) + "-"; }

std::optional<std::uint64_t> RangeToEnd(std::string_view contentRange, std::uint64_t offset,
                                        std::optional<std::int64_t> wholeSize) {
  const std::string_view head = "bytes ";
  if (!contentRange.starts_with(head)) return std::nullopt;
  const char* at = contentRange.data() + head.size();
  const char* end = contentRange.data() + contentRange.size();
  std::uint64_t first = 0, last = 0, total = 0;
  auto number = [&](std::uint64_t& value, char after) {
    auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc{} || (after && (next == end || *next != after))) return false;
    at = next + (after ? 1 : 0);
    return true;
  };
  if (!number(first, '-') || !number(last, '/') || !number(total, 0) || at != end) return std::nullopt;
  // last + 1 below cannot wrap: a last byte at the 64-bit maximum is refused first.
  if (first != offset || last < first || last == std::numeric_limits<std::uint64_t>::max() || last + 1 != total) {
    return std::nullopt;
  }
  if (wholeSize && (*wholeSize < 0 || total != static_cast<std::uint64_t>(*wholeSize))) return std::nullopt;
  return total;
}

}  // namespace Vorn::Exclude
