/*
 * Trims number space, splits off an optional sign and accumulates the digits under a range check.
 * The digits returned by SplitSignedDigits are a view into the caller's text, which must outlive
 * them.
 */
#include "util/DecimalText.h"

#include <limits>

namespace Vorn::DecimalText {

std::string_view TrimNumberSpace(std::string_view text) {
  while (!text.empty() && IsNumberSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsNumberSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<SignedDigits> SplitSignedDigits(std::string_view text) {
  SignedDigits out;
  std::string_view s = TrimNumberSpace(text);
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    out.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Rejects blank text and a sign with nothing after it.
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  out.digits = s;
  return out;
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  const auto parts = SplitSignedDigits(text);
  if (!parts) return std::nullopt;
  // One past the largest value, so that the most negative one still fits before its sign.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (char c : parts->digits) {
    value = value * 10 + (c - '0');
    // Checking after each digit stops long inputs before the 64-bit value can overflow. 2147483648
    // passes here, but survives the final check only when negated.
    if (value > kLimit) return std::nullopt;
  }
  if (parts->negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace Vorn::DecimalText
