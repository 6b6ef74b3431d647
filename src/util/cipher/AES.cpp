/*
 * Each operation runs AES in ECB mode, so no initialisation vector is passed. The one-argument
 * forms only add the configured key and forward, which means their output can be read back by the
 * two-argument Decrypt given that same key.
 */
#include "util/cipher/AES.h"

#include "util/Utf.h"
#include "util/cipher/AesEngine.h"
#include "util/cipher/Base64.h"
#include "util/cipher/TextBytes.h"
#include "vorn/Settings.h"

namespace Zephal::Core {

std::string AES::Encrypt(std::string_view encryptStr) { return Encrypt(encryptStr, Vorn::Settings::ZephalAESDefalutKey); }

std::string AES::Encrypt(std::string_view encryptStr, std::string_view Key) {
  return WithTextBytes(encryptStr, [&](std::span<const std::uint8_t> plain) {
    return Base64::Encode(AesCrypt(AesMode::ECB, AsBytes(Key), {}, plain, true, "AES.Encrypt"));
  });
}

std::string AES::Decrypt(std::string_view encryptStr) { return Decrypt(encryptStr, Vorn::Settings::ZephalAESDefalutKey); }

std::string AES::Decrypt(std::string_view encryptStr, std::string_view Key) {
  return AesDecryptText(AesMode::ECB, AsBytes(Key), {}, encryptStr, "AES.Decrypt");
}

// The boolean passed to AesCrypt selects the direction, true here and false in DecryptBytes.
// Errors carry the same label as the text form.
std::vector<std::uint8_t> AES::EncryptBytes(std::span<const std::uint8_t> plain, std::string_view key) {
  return AesCrypt(AesMode::ECB, AsBytes(key), {}, plain, true, "AES.Encrypt");
}

std::vector<std::uint8_t> AES::DecryptBytes(std::span<const std::uint8_t> cipher, std::string_view key) {
  return AesCrypt(AesMode::ECB, AsBytes(key), {}, cipher, false, "AES.Decrypt");
}

}  // namespace Zephal::Core
