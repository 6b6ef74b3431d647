/*
 * Wraps the byte core for callers that hold a key object or just the words: every Encrypt and
 * Decrypt form ends in the one Encrypt that takes an InterKey, which XORs the caller's vector in
 * place.
 */
#include "util/cipher/Interpreter.h"

namespace Zephal {

using Core::ByteCore;

Interpreter::InterKey::InterKey(std::string_view word) : m_displaceBytes(ByteCore::BuildKey(word)) {}

Interpreter::InterKey::InterKey(std::string_view word, std::string_view lock, bool complex)
    : m_displaceBytes(ByteCore::BuildKey(word, lock, complex)) {}

std::shared_ptr<Interpreter::InterKey> Interpreter::GenerateKey(std::string_view sword) {
  // Tested before the key is built, because expanding an empty word throws; callers must be ready
  // for null.
  if (sword.empty()) return nullptr;
  return std::make_shared<InterKey>(sword);
}

std::shared_ptr<Interpreter::InterKey> Interpreter::GenerateKey(std::string_view sword, std::string_view slock) {
  return GenerateKey(sword, slock, false);
}

std::shared_ptr<Interpreter::InterKey> Interpreter::GenerateKey(std::string_view sword, std::string_view slock,
                                                                bool complex) {
  if (sword.empty()) return nullptr;
  return std::make_shared<InterKey>(sword, slock.empty() ? sword : slock, complex);
}

std::vector<std::uint8_t>& Interpreter::Encrypt(std::vector<std::uint8_t>& inbytes, const InterKey& key) {
  // The vector converts to a span over its own storage, so the XOR changes the caller's bytes and
  // the length stays the same.
  ByteCore::UseKeyTran(inbytes, key.GetByte());
  return inbytes;
}

std::vector<std::uint8_t>& Interpreter::Encrypt(std::vector<std::uint8_t>& inbytes, std::string_view skey) {
  // The temporary key lives until the call returns. It is built before any byte changes, so a word
  // that throws leaves `inbytes` as it was.
  return Encrypt(inbytes, InterKey(skey));
}

std::vector<std::uint8_t>& Interpreter::Encrypt(std::vector<std::uint8_t>& inbytes, std::string_view skey,
                                                std::string_view slock, bool complex) {
  // An empty `slock` is not replaced by `skey` here, unlike in GenerateKey; it throws.
  return Encrypt(inbytes, InterKey(skey, slock, complex));
}

std::vector<std::uint8_t>& Interpreter::Decrypt(std::vector<std::uint8_t>& inbytes, const InterKey& key) {
  // XOR with the same key undoes itself: 0x41 ^ 0x03 = 0x42, and 0x42 ^ 0x03 = 0x41.
  return Encrypt(inbytes, key);
}

std::vector<std::uint8_t>& Interpreter::Decrypt(std::vector<std::uint8_t>& inbytes, std::string_view skey) {
  return Encrypt(inbytes, skey);
}

std::vector<std::uint8_t>& Interpreter::Decrypt(std::vector<std::uint8_t>& inbytes, std::string_view skey,
                                                std::string_view slock, bool complex) {
  return Encrypt(inbytes, skey, slock, complex);
}

}  // namespace Zephal
