#pragma once
// Scripts ship enciphered with the byte key that the host's script loader deciphers with:
// the two-word key of the build settings' key word and lock word, with doubling.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/cipher/Interpreter.h"
#include "vorn/Settings.h"

namespace VornPack {

inline const Zephal::Interpreter::InterKey& ReleaseByteKey() {
  static const std::shared_ptr<Zephal::Interpreter::InterKey> key =
      Zephal::Interpreter::GenerateKey(Vorn::Settings::GameByteKey, Vorn::Settings::GameByteLockKey, true);
  if (!key) throw std::runtime_error("release: the build settings have an empty GameByteKey");
  return *key;
}

// Enciphers the bytes in place. The transform is its own inverse.
inline void EncipherScript(std::string& bytes) {
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  Zephal::Interpreter::Encrypt(data, ReleaseByteKey());
  bytes.assign(data.begin(), data.end());
}

}  // namespace VornPack
