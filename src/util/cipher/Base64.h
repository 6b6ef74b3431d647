#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Zephal::Core::Base64 {

std::string Encode(std::span<const std::uint8_t> bytes);

// Spaces, tabs and line breaks are skipped; anything else outside the alphabet, a length
// that is not a multiple of four, or misplaced padding throws std::invalid_argument naming
// `operation`.
std::vector<std::uint8_t> Decode(std::string_view text, const char* operation);

// The most bytes a text of `textSize` characters decodes to.
constexpr std::size_t DecodedSizeLimit(std::size_t textSize) { return textSize / 4 * 3 + 3; }

// Decode into `out`, which has room for DecodedSizeLimit(text.size()) bytes; returns the
// number of bytes written. Same rules and errors as Decode.
std::size_t DecodeInto(std::string_view text, std::uint8_t* out, const char* operation);

}  // namespace Zephal::Core::Base64
