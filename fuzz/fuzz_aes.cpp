// AES deciphering of texts and bytes that came from outside (a damaged save, a hostile
// server). The first input byte picks the key: 16, 24 or 32 bytes from the input (ECB), or
// one of the built-in forms; the rest is the ciphertext. Deciphering gives a text or throws
// std::invalid_argument; enciphering what came out deciphers back to it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/cipher/AES.h"
#include "util/cipher/LoginAES.h"

namespace {

template <typename F>
void Expect(F&& f) {
  try {
    f();
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Zephal::Core::AES;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 5;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  const auto text = [](std::span<const std::uint8_t> s) {
    return std::string_view(reinterpret_cast<const char*>(s.data()), s.size());
  };
  switch (mode) {
    case 0:
    case 1:
    case 2: {
      const std::size_t keyLength = 16 + 8 * mode;
      if (rest.size() < keyLength) return 0;
      const std::string key(text(rest.first(keyLength)));
      const auto cipher = rest.subspan(keyLength);
      Expect([&] {
        const auto plain = AES::DecryptBytes(cipher, key);
        if (AES::DecryptBytes(AES::EncryptBytes(plain, key), key) != plain) __builtin_trap();
      });
      Expect([&] { (void)AES::Decrypt(text(cipher), key); });
      Expect([&] { (void)LoginAES::Decrypt(text(cipher), std::string(text(rest.first(16)))); });
      break;
    }
    case 3:
      Expect([&] {
        const std::string plain = AES::Decrypt(text(rest));
        if (AES::Decrypt(AES::Encrypt(plain)) != plain) __builtin_trap();
      });
      break;
    case 4:
      Expect([&] {
        const std::string plain = LoginAES::AESDecrypt(text(rest));
        if (LoginAES::AESDecrypt(LoginAES::AESEncrypt(plain)) != plain) __builtin_trap();
      });
      break;
  }
  return 0;
}
