#pragma once
// MD5 digests (RFC 1321) and their text forms. The lowercase form, 32 hexadecimal characters
// without separators, is what manifests and statistics compare and transmit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Vorn::Md5 {

using Digest = std::array<std::uint8_t, 16>;

Digest Compute(std::span<const std::uint8_t> bytes);
Digest Compute(std::string_view bytes);

// 32 lowercase hexadecimal characters, two per digest byte, in digest byte order.
std::string LowerHex(const Digest& digest);

// Two uppercase digits per byte, joined by `separator` when it is not '\0'.
std::string UpperHex(const Digest& digest, char separator = '\0');

}  // namespace Vorn::Md5
