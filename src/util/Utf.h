#pragma once
// UTF-8 and UTF-16 helpers shared by the tools and the cipher kit.
//
// Host strings are UTF-8 byte strings. Where a function works on "characters" it means
// 16-bit code units, the unit scripts count in (a character outside the BMP is two units).
// Decoding never fails: every ill-formed sequence becomes one U+FFFD per maximal subpart,
// and a lone surrogate code unit becomes U+FFFD when it is encoded to UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace Vorn::Utf {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// `text` with each ill-formed sequence replaced by U+FFFD; a copy when it is already valid.
std::string SanitizeUtf8(std::string_view text);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view units);

// Length of a trailing prefix of a multi-byte sequence that more bytes could still
// complete (0 to 3); what a streaming decoder holds back for the next piece.
std::size_t IncompleteTail(std::string_view text);

// Number of 16-bit code units that `text` decodes to.
std::size_t Utf16Length(std::string_view text);

// Whether a code point counts as white space when texts are trimmed.
bool IsWhiteSpace(char32_t c);

// `text` without leading and trailing Unicode white space.
std::string_view TrimWhiteSpace(std::string_view text);

}  // namespace Vorn::Utf
