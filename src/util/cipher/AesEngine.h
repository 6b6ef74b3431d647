#pragma once
// One AES pass through OpenSSL's EVP interface, shared by the ECB and CBC front ends.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Zephal::Core {

enum class AesMode { ECB, CBC };

// Encrypts or decrypts `input` with PKCS#7 padding. `key` is 16, 24 or 32 bytes; `iv` is
// 16 bytes for CBC and empty for ECB. Errors throw std::invalid_argument (bad key, bad
// ciphertext length or padding) naming `operation`.
std::vector<std::uint8_t> AesCrypt(AesMode mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                   std::span<const std::uint8_t> input, bool encrypt, const char* operation);

// Decrypts `data` where it lies (the plain bytes are never longer than the ciphertext) and
// returns the plain length. Same checks and errors as AesCrypt.
std::size_t AesDecryptInPlace(AesMode mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                              std::span<std::uint8_t> data, const char* operation);

// The text form of decryption: Base64 text in, the plain bytes read as UTF-8 out. The text
// is decoded, decrypted and checked in one buffer, which becomes the result.
std::string AesDecryptText(AesMode mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                           std::string_view base64, const char* operation);

inline std::span<const std::uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace Zephal::Core
