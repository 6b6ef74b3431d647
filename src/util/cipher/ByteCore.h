#pragma once
// The byte key's core: word expansion, key building and the XOR transform.
//
// Words are UTF-8 host strings. The expansion counts in 16-bit code units, as scripts do,
// and encodes back to UTF-8 before cutting, so a non-ASCII word may be cut inside a
// character and a lone surrogate (from reversing a pair) encodes as U+FFFD.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace Zephal::Core {

using DisplaceBytes = std::array<std::uint8_t, 32>;

class ByteCore {
 public:
  ByteCore() = delete;

  // The key length in bytes.
  static constexpr std::uint32_t LimitLen = 32;

  // Repeats `word` until it is at least LimitLen code units long, encodes it as UTF-8 and
  // keeps the first LimitLen bytes. An empty word cannot be expanded: std::out_of_range.
  static DisplaceBytes TranWord(std::u16string_view word);
  static DisplaceBytes TranWord(std::string_view word);

  // One-word key: expansion of `word` XOR (expansion of `word` reversed, doubled).
  static DisplaceBytes BuildKey(std::string_view word);
  // Two-word key: expansion of `word` XOR expansion of `lock`, the latter doubled when
  // `complex` is set. "Doubled" is a left shift by one bit within the byte.
  static DisplaceBytes BuildKey(std::string_view word, std::string_view lock, bool complex);

  // data[n] ^= key[n mod LimitLen] for every n, in place; returns `data`.
  static std::span<std::uint8_t> UseKeyTran(std::span<std::uint8_t> data, const DisplaceBytes& key);
};

}  // namespace Zephal::Core
