#pragma once
// AES-128 in CBC mode with PKCS#7 padding, encryption only, computed here rather than by the
// crypto library. For the built-in report key alone (LoginAES::AESEncrypt): every start
// encrypts a report of a few hundred bytes with it, and the library's first cipher sets the
// library up (its configuration file, its providers) at several times the cost of the rest
// of the start. The key ships inside the app, so the table look-ups leak no secret; every
// other key, and any text past 64 KiB, stays with the library.
#include <cstdint>
#include <span>
#include <vector>

namespace Zephal::Core {

// The same bytes as AesCrypt(AesMode::CBC, key, iv, plain, true, ...) for a 16-byte key and IV.
std::vector<std::uint8_t> Aes128CbcEncrypt(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t, 16> iv,
                                           std::span<const std::uint8_t> plain);

}  // namespace Zephal::Core
