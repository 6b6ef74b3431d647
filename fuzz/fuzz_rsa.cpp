// RSA keys in the XML key-value form and ciphertexts from outside. The first input byte
// picks what the rest is: a public key, a private key, or a ciphertext for the built-in
// pair. Every one either works or throws; none crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "util/cipher/RSA.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Zephal::Core::RSA;
  // Keys of a few thousand bits are plenty; larger ones only make each run slow.
  if (size == 0 || size > 3000) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        (void)RSA::EncryptWithKey(rest, "probe");
        break;
      case 1:
        (void)RSA::DecryptWithKey(rest, "AAAA");
        break;
      case 2:
        (void)RSA::RSADecrypt("", rest);
        break;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
