#pragma once
// The kit's AES: ECB mode, PKCS#7 padding, the text's UTF-8 bytes in and standard Base64
// out. A 16-, 24- or 32-byte key gives AES-128, -192 or -256; the one-argument forms use
// the build setting ZephalAESDefalutKey (AES-256). Errors throw std::invalid_argument.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Zephal::Core {

class AES {
 public:
  AES() = delete;

  static std::string Encrypt(std::string_view encryptStr);
  static std::string Encrypt(std::string_view encryptStr, std::string_view Key);
  static std::string Decrypt(std::string_view encryptStr);
  static std::string Decrypt(std::string_view encryptStr, std::string_view Key);

  // The same cipher on bytes, without the Base64 and UTF-8 steps.
  static std::vector<std::uint8_t> EncryptBytes(std::span<const std::uint8_t> plain, std::string_view key);
  static std::vector<std::uint8_t> DecryptBytes(std::span<const std::uint8_t> cipher, std::string_view key);
};

}  // namespace Zephal::Core
