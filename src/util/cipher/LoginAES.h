#pragma once
// AES-128 in CBC mode with PKCS#7 padding, the text's UTF-8 bytes in and standard Base64
// out. The 16-byte key is also the IV: that is what the statistics server deciphers with.
// AESEncrypt and AESDecrypt use the build setting LoginAESDefalutKey. Errors throw
// std::invalid_argument (a key that is not 16 bytes, bad Base64, bad length or padding).
#include <string>
#include <string_view>

class LoginAES {
 public:
  LoginAES() = delete;

  static std::string AESEncrypt(std::string_view encryptStr);
  static std::string AESDecrypt(std::string_view encryptStr);
  static std::string Encrypt(std::string_view encryptStr, std::string_view Key);
  static std::string Decrypt(std::string_view encryptStr, std::string_view Key);
};
