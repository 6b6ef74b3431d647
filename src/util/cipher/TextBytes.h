#pragma once
// Texts enter the kit as their UTF-8 bytes and leave it decoded from UTF-8. Host strings
// are UTF-8 already, so well-formed text passes without a copy; ill-formed sequences are
// repaired to U+FFFD the way decoding repairs them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/Utf.h"

namespace Zephal::Core {

template <typename F>
auto WithTextBytes(std::string_view text, F&& f) {
  auto bytes = [](std::string_view s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  if (Vorn::Utf::IsValidUtf8(text)) return f(bytes(text));
  const std::string repaired = Vorn::Utf::SanitizeUtf8(text);
  return f(bytes(repaired));
}

// The bytes of `bytes` read as UTF-8: the same string when well-formed, without a copy.
inline std::string TextFromBytes(std::string&& bytes) {
  if (Vorn::Utf::IsValidUtf8(bytes)) return std::move(bytes);
  return Vorn::Utf::SanitizeUtf8(bytes);
}

inline std::string TextFromBytes(const std::vector<std::uint8_t>& bytes) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (Vorn::Utf::IsValidUtf8(view)) return std::string(view);
  return Vorn::Utf::SanitizeUtf8(view);
}

}  // namespace Zephal::Core
