#pragma once
// Zephal::Tools: MD5 digests of text, with a choice of text encoding, letter case and
// separators.
#include <string>
#include <string_view>

namespace Zephal {

class Tools {
 public:
  Tools() = delete;

  // Encodes `encypStr` with the encoding named `charset` (UTF-8 when no encoding has that
  // name or the encoding fails), then writes the 16 digest bytes as two hexadecimal digits
  // each, joined by "-" when `connector`. The defaults give 32 lowercase characters.
  static std::string Md5(std::string_view encypStr, std::string_view charset, bool lowercase, bool connector);
  static std::string Md5(std::string_view encypStr, std::string_view charset, bool lowercase) {
    return Md5(encypStr, charset, lowercase, false);
  }
  static std::string Md5(std::string_view encypStr, std::string_view charset) { return Md5(encypStr, charset, true, false); }
  static std::string Md5(std::string_view encypStr);
};

}  // namespace Zephal
