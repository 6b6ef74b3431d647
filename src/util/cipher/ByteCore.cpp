/*
 * Turns words into 32-byte keys and XORs data with them. A word goes from UTF-8 to 16-bit units,
 * is repeated there, and goes back to UTF-8 before its first 32 bytes are taken. BuildKey mixes
 * two such expansions byte by byte, and UseKeyTran applies the result. Nothing is kept between
 * calls, so the same words give the same key each time. Changing the order of repeating, encoding
 * and cutting would change the keys of non-ASCII words.
 */
#include "util/cipher/ByteCore.h"

#include <stdexcept>
#include <string>

namespace Zephal::Core {
namespace {

// Ill-formed UTF-8 decodes to U+FFFD, one per bad byte; the key words are ASCII in
// practice, so this only has to be safe, not clever.
std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: no sequence yields more units than it has bytes, four bytes giving two
  // units at most.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    // True when byte i + k exists and is a continuation byte (10xxxxxx). It also keeps `at` from
    // reading past the end.
    auto cont = [&](std::size_t k) {
      return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
    if (b0 < 0x80) {
      // ASCII maps to itself. A sequence that fails the tests below keeps the defaults, U+FFFD and
      // a length of 1, so its remaining bytes are examined again on their own.
      cp = b0;
    } else if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
      cp = ((b0 & 0x1Fu) << 6) | at(1);
      len = 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
      // E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC. The range test then refuses overlong forms
      // and encoded surrogates.
      const char32_t c = ((b0 & 0x0Fu) << 12) | (at(1) << 6) | at(2);
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
        cp = c;
        len = 3;
      }
    } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
      const char32_t c = ((b0 & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
      if (c >= 0x10000 && c <= 0x10FFFF) {
        cp = c;
        len = 4;
      }
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Lone surrogates become U+FFFD, as the UTF-8 encoder of the scripts' runtime does.
std::string ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 3);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate counts only with a low one right after it; the pair becomes one four-byte
    // character and the extra ++i steps over its second half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

constexpr std::uint8_t Doubled(std::uint8_t b) { return static_cast<std::uint8_t>(b << 1); }

}  // namespace

DisplaceBytes ByteCore::TranWord(std::u16string_view word) {
  std::u16string text(word);
  // "abc" grows to 33 units. A single unit needs 31 rounds, so the cap of 33 matters only for an
  // empty word, which would otherwise loop for ever.
  for (int appended = 0; text.size() < LimitLen && appended < 33; ++appended) text += word;
  const std::string bytes = ToUtf8(text);
  // Each unit encodes to at least one byte on average, so 32 units always fill the key and only an
  // empty word fails here.
  if (bytes.size() < LimitLen) {
    throw std::out_of_range("TranWord: an empty word cannot be expanded to a key");
  }
  DisplaceBytes out{};
  for (std::size_t i = 0; i < LimitLen; ++i) out[i] = static_cast<std::uint8_t>(bytes[i]);
  return out;
}

DisplaceBytes ByteCore::TranWord(std::string_view word) { return TranWord(ToUtf16(word)); }

DisplaceBytes ByteCore::BuildKey(std::string_view word) {
  const std::u16string units = ToUtf16(word);
  // Units are reversed, not bytes, so a surrogate pair comes out swapped. Where TranWord repeats
  // the word, the halves of neighbouring copies can meet again as a valid pair.
  const std::u16string reversed(units.rbegin(), units.rend());
  const DisplaceBytes a = TranWord(units);
  const DisplaceBytes b = TranWord(reversed);
  DisplaceBytes key{};
  // For "ab" the first byte is 0x61 ^ (0x62 << 1) = 0xA5 and the second 0x62 ^ (0x61 << 1) = 0xA0.
  for (std::size_t i = 0; i < LimitLen; ++i) key[i] = a[i] ^ Doubled(b[i]);
  return key;
}

DisplaceBytes ByteCore::BuildKey(std::string_view word, std::string_view lock, bool complex) {
  const DisplaceBytes a = TranWord(word);
  const DisplaceBytes b = TranWord(lock);
  DisplaceBytes key{};
  // With word byte 0x41 and lock byte 0x42 the result is 0x03, or 0xC5 when `complex` doubles the
  // lock byte to 0x84.
  for (std::size_t i = 0; i < LimitLen; ++i) key[i] = a[i] ^ (complex ? Doubled(b[i]) : b[i]);
  return key;
}

std::span<std::uint8_t> ByteCore::UseKeyTran(std::span<std::uint8_t> data, const DisplaceBytes& key) {
  std::uint8_t* p = data.data();
  std::size_t left = data.size();
  // Whole blocks while more than one block remains; the last 1..32 bytes start again at
  // key byte 0, which is the same as indexing the key by n mod 32.
  while (left > LimitLen) {
    for (std::size_t i = 0; i < LimitLen; ++i) p[i] ^= key[i];
    p += LimitLen;
    left -= LimitLen;
  }
  for (std::size_t i = 0; i < left; ++i) p[i] ^= key[i];
  return data;
}

}  // namespace Zephal::Core
