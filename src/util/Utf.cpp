/*
 * Converts between UTF-8 and UTF-16, and checks, repairs, measures and trims UTF-8 text. Reading
 * UTF-8 rests on DecodeOne, which consumes at least one byte per call, so the scanning loops
 * advance even on broken input. Writing it rests on AppendUtf8. Because the readers share one
 * decoder, they agree on where an ill-formed part ends. No state is kept between calls; a
 * streaming caller asks IncompleteTail how many bytes to carry over to its next piece.
 */
#include "util/Utf.h"

#include <cstdint>
#include <cstring>

namespace Vorn::Utf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code;      // the code point, or U+FFFD for an ill-formed subpart
  std::size_t size;   // bytes consumed, at least 1
  // Needed because U+FFFD can also be genuine text (EF BF BD), which the code point alone cannot
  // tell from a failure.
  bool valid = true;
};

// Decodes one code point at `p`. An ill-formed sequence consumes its maximal subpart: the
// lead byte and every following byte that could still continue it.
Decoded DecodeOne(const unsigned char* p, std::size_t n) {
  // Read without a length check, so callers must pass n of at least 1.
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t code;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    code = b0 & 0x0F;
    // E0 followed by a byte below A0 would spell a value under U+0800, which has a shorter form.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF end here, each replaced on its own.
    return {kReplacement, 1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= n) return {kReplacement, i, false};
    const unsigned char b = p[i];
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    // The offending byte is not counted in the size, so it is decoded afresh: E2 41 gives U+FFFD
    // and then 'A'.
    if (b < min || b > max) return {kReplacement, i, false};
    // Each continuation byte adds six bits. E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
    code = (code << 6) | (b & 0x3F);
  }
  return {code, i};
}

// Expects a code point that is already valid: surrogates and values above U+10FFFF are not checked
// here.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Length of the leading run of ASCII bytes, eight at a time.
std::size_t AsciiPrefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Copying avoids an unaligned read. The mask tests the top bit of all eight bytes, so byte
    // order does not matter; the byte loop below then finds the exact end.
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Unsigned bytes matter: with a signed char, values from 0x80 up would be negative and fail the
// range tests.
const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const unsigned char* p = Bytes(text);
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    i += AsciiPrefix(p + i, n - i);
    if (i >= n) break;
    const Decoded d = DecodeOne(p + i, n - i);
    if (!d.valid) return false;
    i += d.size;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  const unsigned char* p = Bytes(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeOne(p + i, text.size() - i);
    AppendUtf8(out, d.code);
    i += d.size;
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  const unsigned char* p = Bytes(text);
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeOne(p + i, text.size() - i);
    if (d.code < 0x10000) {
      out.push_back(static_cast<char16_t>(d.code));
    } else {
      // U+1F600 leaves v = 0xF600, giving the pair D83D DE00.
      const char32_t v = d.code - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
    i += d.size;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // Without a low surrogate after it, a high one is replaced alone and the next unit is handled
    // on its own turn.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::size_t IncompleteTail(std::string_view text) {
  const unsigned char* p = Bytes(text);
  const std::size_t n = text.size();
  // Three bytes back suffice, as the longest sequence has four. A text ending in E2 82 returns 2;
  // a complete E2 82 AC returns 0.
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const std::size_t start = n - back;
    if ((p[start] & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const Decoded d = DecodeOne(p + start, back);
    // Ill-formed only because the input ran out: every byte was consumed as a valid prefix.
    return !d.valid && d.size == back && p[start] >= 0xC2 && p[start] <= 0xF4 ? back : 0;
  }
  return 0;
}

// Must count as Utf8ToUtf16 produces, one unit per U+FFFD included.
std::size_t Utf16Length(std::string_view text) {
  const unsigned char* p = Bytes(text);
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t ascii = AsciiPrefix(p + i, text.size() - i);
    units += ascii;
    i += ascii;
    if (i >= text.size()) break;
    const Decoded d = DecodeOne(p + i, text.size() - i);
    units += d.code >= 0x10000 ? 2 : 1;
    i += d.size;
  }
  return units;
}

bool IsWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The result views the caller's storage and is empty when everything is white space.
std::string_view TrimWhiteSpace(std::string_view text) {
  const unsigned char* p = Bytes(text);
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = DecodeOne(p + begin, text.size() - begin);
    if (!IsWhiteSpace(d.code)) break;
    begin += d.size;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point: at most three continuation bytes.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (p[start] & 0xC0) == 0x80) --start;
    const Decoded d = DecodeOne(p + start, end - start);
    // The decoded sequence must reach exactly to the end; otherwise the tail is malformed and
    // counts as text to keep.
    if (d.size != end - start || !IsWhiteSpace(d.code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace Vorn::Utf
