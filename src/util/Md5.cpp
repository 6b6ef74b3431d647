/*
 * Hashes bytes through OpenSSL's EVP interface and writes digests as hexadecimal text. Both
 * Compute overloads share ComputeRaw, and both text forms share AppendHex.
 */
#include "util/Md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Vorn::Md5 {
namespace {

// Fetched once: an explicit fetch spares every call the implicit provider lookup.
const EVP_MD* Md5Algorithm() {
  // Initialization of the static is thread-safe; if the fetch throws, the next call tries again.
  static const EVP_MD* md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (!fetched) throw std::runtime_error("MD5: the crypto library offers no MD5 digest");
    return fetched;
  }();
  return md;
}

Digest ComputeRaw(const void* data, std::size_t size) {
  Digest digest{};
  unsigned int length = 0;
  // The length check makes sure that the digest filled the whole 16-byte array.
  if (!EVP_Digest(data, size, digest.data(), &length, Md5Algorithm(), nullptr) || length != digest.size()) {
    throw std::runtime_error("MD5: digest of " + std::to_string(size) + " bytes failed");
  }
  return digest;
}

// The high half goes first: 0xA5 becomes A then 5 with the uppercase digits.
void AppendHex(std::string& out, std::uint8_t b, const char* digits) {
  out.push_back(digits[b >> 4]);
  out.push_back(digits[b & 0x0F]);
}

}  // namespace

Digest Compute(std::span<const std::uint8_t> bytes) { return ComputeRaw(bytes.data(), bytes.size()); }

Digest Compute(std::string_view bytes) { return ComputeRaw(bytes.data(), bytes.size()); }

std::string LowerHex(const Digest& digest) {
  std::string out;
  out.reserve(32);
  for (std::uint8_t b : digest) AppendHex(out, b, "0123456789abcdef");
  return out;
}

std::string UpperHex(const Digest& digest, char separator) {
  std::string out;
  // Room for 32 digits and 15 separators between 16 bytes.
  out.reserve(47);
  for (std::size_t i = 0; i < digest.size(); ++i) {
    if (i && separator) out.push_back(separator);
    AppendHex(out, digest[i], "0123456789ABCDEF");
  }
  return out;
}

}  // namespace Vorn::Md5
