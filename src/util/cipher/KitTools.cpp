/*
 * Hashes text with MD5 after turning it into bytes of the chosen encoding, with UTF-8 as the
 * fallback, and formats the digest as hexadecimal.
 */
#include "util/cipher/KitTools.h"

#include <exception>

#include "util/Md5.h"
#include "util/TextEncoding.h"
#include "util/Utf.h"

namespace Zephal {
namespace {

Vorn::Md5::Digest DigestOfUtf8(std::string_view text) {
  if (Vorn::Utf::IsValidUtf8(text)) return Vorn::Md5::Compute(text);
  return Vorn::Md5::Compute(Vorn::Utf::SanitizeUtf8(text));
}

Vorn::Md5::Digest DigestIn(std::string_view text, std::string_view charset) {
  const auto encoding = Vorn::TextEncoding::Find(charset);
  // UTF-8 asked for by name takes the same path as an unknown name, so ill-formed text is
  // sanitized before hashing in both cases.
  if (!encoding || encoding->CodePage() == Vorn::TextEncoding::UTF8().CodePage()) return DigestOfUtf8(text);
  try {
    return Vorn::Md5::Compute(encoding->GetBytes(text));
  } catch (const std::exception&) {
    return DigestOfUtf8(text);  // an encoding that fails falls back to UTF-8 as well
  }
}

std::string ToLower(std::string s) {
  for (char& c : s) {
    // Only A to Z change, whatever the locale; digits and "-" pass through.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

std::string Tools::Md5(std::string_view encypStr, std::string_view charset, bool lowercase, bool connector) {
  // With the connector, 32 digits and 15 hyphens make 47 characters.
  std::string text = Vorn::Md5::UpperHex(DigestIn(encypStr, charset), connector ? '-' : '\0');
  return lowercase ? ToLower(std::move(text)) : text;
}

std::string Tools::Md5(std::string_view encypStr) { return Vorn::Md5::LowerHex(DigestOfUtf8(encypStr)); }

}  // namespace Zephal
