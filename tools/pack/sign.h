#pragma once
// Release signing for vorn-pack: Ed25519 key pairs (keygen) and the detached signature of a
// release's revision files and manifests (release --sign). The signed message and the
// signature file's form are those of hotupdate/files/ReleaseSignature.h, which the device
// checks.
#include <filesystem>
#include <memory>
#include <string>

namespace VornPack {

struct KeyFiles {
  std::filesystem::path privateKey;  // PEM (PKCS#8), readable by its owner only
  std::filesystem::path publicKey;   // one line: the key's text form for the key setting
  std::string keyText;
  std::string keyId;
};

// Makes a new key pair in folder (created if missing). Refuses to replace an existing key.
// Throws std::runtime_error naming the file on any failure.
KeyFiles GenerateKeyPair(const std::filesystem::path& folder);

// A private key read for signing.
class SigningKey {
 public:
  // Throws std::runtime_error when the file is not an Ed25519 private key in PEM.
  static SigningKey Read(const std::filesystem::path& path);
  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;
  ~SigningKey();

  const std::string& id() const { return id_; }
  // The signature file of a release whose five covered files are in folder.
  std::string SignatureFileFor(const std::filesystem::path& folder) const;

 struct Key;  // the OpenSSL key, owned

 private:
  explicit SigningKey(std::unique_ptr<Key> key, std::string id);
  std::unique_ptr<Key> key_;
  std::string id_;
};

}  // namespace VornPack
