#include "util/cipher/LoginAES.h"

#include <stdexcept>

#include "util/cipher/Aes128Cbc.h"
#include "util/cipher/AesEngine.h"
#include "util/cipher/Base64.h"
#include "util/cipher/TextBytes.h"
#include "vorn/Settings.h"

namespace {

using Zephal::Core::AesCrypt;
using Zephal::Core::AesMode;
using Zephal::Core::AsBytes;

void CheckKey(std::string_view key, const char* operation) {
  // The engine would accept a 24-byte or 32-byte key and then complain about the IV; checking here
  // names the real cause.
  if (key.size() != 16) {
    throw std::invalid_argument(std::string(operation) + ": key is " + std::to_string(key.size()) +
                                " bytes; it is also the IV, so it must be exactly 16");
  }
}

}  // namespace

std::string LoginAES::AESEncrypt(std::string_view encryptStr) {
  constexpr std::string_view key = Vorn::Settings::LoginAESDefalutKey;
  // A large text is worth the library's set-up and its faster code; it also refuses a
  // built-in key of the wrong size, with the reason.
  constexpr std::size_t kSmallText = 64 * 1024;
  if (key.size() != 16 || encryptStr.size() > kSmallText) return Encrypt(encryptStr, key);
  // The built-in key encrypts the start-up report: computed here (Aes128Cbc.h says why).
  const std::span<const std::uint8_t, 16> bytes(AsBytes(key).data(), 16);
  return Zephal::Core::WithTextBytes(encryptStr, [&](std::span<const std::uint8_t> plain) {
    return Zephal::Core::Base64::Encode(Zephal::Core::Aes128CbcEncrypt(bytes, bytes, plain));
  });
}

std::string LoginAES::AESDecrypt(std::string_view encryptStr) {
  return Decrypt(encryptStr, Vorn::Settings::LoginAESDefalutKey);
}

std::string LoginAES::Encrypt(std::string_view encryptStr, std::string_view Key) {
  CheckKey(Key, "LoginAES.Encrypt");
  return Zephal::Core::WithTextBytes(encryptStr, [&](std::span<const std::uint8_t> plain) {
    // Five bytes of text become one 16-byte block and then 24 Base64 characters.
    return Zephal::Core::Base64::Encode(AesCrypt(AesMode::CBC, AsBytes(Key), AsBytes(Key), plain, true, "LoginAES.Encrypt"));
  });
}

std::string LoginAES::Decrypt(std::string_view encryptStr, std::string_view Key) {
  CheckKey(Key, "LoginAES.Decrypt");
  return Zephal::Core::AesDecryptText(AesMode::CBC, AsBytes(Key), AsBytes(Key), encryptStr, "LoginAES.Decrypt");
}
