#pragma once
// The scripts' face of the kit's AES: every operation forwards to Zephal::Core::AES with
// the same arguments.
#include <string>
#include <string_view>

#include "util/cipher/AES.h"

namespace Zephal {

class Association {
 public:
  Association() = delete;

  static std::string Encrypt(std::string_view content) { return Core::AES::Encrypt(content); }
  static std::string Encrypt(std::string_view content, std::string_view Key) { return Core::AES::Encrypt(content, Key); }
  static std::string Decrypt(std::string_view content) { return Core::AES::Decrypt(content); }
  static std::string Decrypt(std::string_view content, std::string_view Key) { return Core::AES::Decrypt(content, Key); }
};

}  // namespace Zephal
