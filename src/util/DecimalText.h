#pragma once
// Reading decimal numbers written by people: definitions, version stamps, tool arguments.
// "Number space" is what the host's number readers skip around a number: the blank and
// the ASCII controls from tab to carriage return.
#include <cstdint>
#include <optional>
#include <string_view>

namespace Vorn::DecimalText {

inline bool IsNumberSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `text` without number space at either end.
std::string_view TrimNumberSpace(std::string_view text);

// A text of "+" or "-" and at least one digit, after trimming: its sign and digits.
// nullopt when anything else is in it.
struct SignedDigits {
  bool negative = false;
  std::string_view digits;
};
std::optional<SignedDigits> SplitSignedDigits(std::string_view text);

// A 32-bit signed decimal integer with optional number space around it and an optional
// sign; nullopt for anything else, or outside the 32-bit range.
std::optional<std::int32_t> ParseInt32(std::string_view text);

}  // namespace Vorn::DecimalText
