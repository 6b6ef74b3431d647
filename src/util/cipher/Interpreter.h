#pragma once
// Entry points of the cipher kit's XOR transform and its key object.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "util/cipher/ByteCore.h"

namespace Zephal {

class Interpreter {
 public:
  Interpreter() = delete;

  // A 32-byte displacement key. Scripts can hold one and hand it back but cannot build one
  // or read its bytes; only the kit looks inside.
  class InterKey {
   public:
    explicit InterKey(std::string_view word);
    InterKey(std::string_view word, std::string_view lock, bool complex);

    // The key bytes themselves, not a copy.
    Core::DisplaceBytes& GetByte() { return m_displaceBytes; }
    const Core::DisplaceBytes& GetByte() const { return m_displaceBytes; }

   private:
    Core::DisplaceBytes m_displaceBytes;
  };

  // Null when `sword` is empty. An empty `slock` means "lock with the key word itself".
  static std::shared_ptr<InterKey> GenerateKey(std::string_view sword);
  static std::shared_ptr<InterKey> GenerateKey(std::string_view sword, std::string_view slock);
  static std::shared_ptr<InterKey> GenerateKey(std::string_view sword, std::string_view slock, bool complex);

  // Encrypt and Decrypt of one form are the same transform. Each changes `inbytes` in
  // place and returns that same array. The word forms build their key directly, without
  // GenerateKey's guards, so an empty word throws std::out_of_range.
  static std::vector<std::uint8_t>& Encrypt(std::vector<std::uint8_t>& inbytes, const InterKey& key);
  static std::vector<std::uint8_t>& Encrypt(std::vector<std::uint8_t>& inbytes, std::string_view skey);
  static std::vector<std::uint8_t>& Encrypt(std::vector<std::uint8_t>& inbytes, std::string_view skey,
                                            std::string_view slock, bool complex);
  static std::vector<std::uint8_t>& Decrypt(std::vector<std::uint8_t>& inbytes, const InterKey& key);
  static std::vector<std::uint8_t>& Decrypt(std::vector<std::uint8_t>& inbytes, std::string_view skey);
  static std::vector<std::uint8_t>& Decrypt(std::vector<std::uint8_t>& inbytes, std::string_view skey,
                                            std::string_view slock, bool complex);
};

}  // namespace Zephal
