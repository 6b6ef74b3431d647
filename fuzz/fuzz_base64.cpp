// Base64 texts from scripts and servers: decoding either gives bytes or throws
// std::invalid_argument, and the bytes encode and decode back to themselves.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "util/cipher/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Zephal::Core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto bytes = Base64::Decode(text, "fuzz");
    if (bytes.size() > text.size()) __builtin_trap();
    if (Base64::Decode(Base64::Encode(bytes), "fuzz") != bytes) __builtin_trap();
  } catch (const std::invalid_argument&) {
  }
  // The raw input as bytes survives a round trip too.
  const auto encoded = Base64::Encode({data, size});
  if (encoded.size() % 4 != 0) __builtin_trap();
  const auto back = Base64::Decode(encoded, "fuzz");
  if (back.size() != size || (size != 0 && !std::equal(back.begin(), back.end(), data))) __builtin_trap();
  return 0;
}
