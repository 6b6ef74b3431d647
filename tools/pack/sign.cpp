/*
 * Makes Ed25519 key pairs with OpenSSL, stores them as two files, and signs a release with a
 * private key read back from PEM. Generating and reading both derive the key id from the raw
 * public half through the same function, so a signature carries the id that was reported when its
 * key was made. To sign, a key is read first and then applied to a folder whose revision files and
 * manifests are already final, since the signature covers their contents at that moment. File and
 * OpenSSL failures end in std::runtime_error.
 */
#include "sign.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "hotupdate/files/ReleaseSignature.h"
#include "hotupdate/files/VersionFiles.h"

namespace VornPack {

namespace fs = std::filesystem;

// EVP_PKEY_free accepts null, so a Key that was never filled needs no special case. Do not copy a
// Key: both copies would free the same OpenSSL key.
struct SigningKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

using OwnedKey = SigningKey::Key;

std::array<std::uint8_t, 32> RawPublicKey(EVP_PKEY* pkey) {
  std::array<std::uint8_t, 32> raw{};
  // OpenSSL takes the room available in size and returns the bytes written there. An Ed25519
  // public key is exactly 32 bytes, so another length is refused.
  std::size_t size = raw.size();
  if (EVP_PKEY_get_raw_public_key(pkey, raw.data(), &size) != 1 || size != raw.size()) {
    throw std::runtime_error("keygen: cannot read the public half of the key");
  }
  return raw;
}

// Creates path for writing with the given mode; fails when it exists.
FILE* CreateNew(const fs::path& path, mode_t mode) {
  // O_EXCL makes the test for an existing file and its creation one step, so a key that appears in
  // between is not truncated. The mode applies from creation on, which leaves no moment when a
  // private key has wider permissions.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    throw std::runtime_error(fmt::format("keygen: cannot create \"{}\": {}{}", path.string(), std::strerror(errno),
                                         errno == EEXIST ? " (a key is never replaced; choose another KEY_DIR)" : ""));
  }
  // On success the stream owns fd and fclose closes it; only after a failure must fd be closed by
  // hand.
  FILE* file = ::fdopen(fd, "w");
  if (!file) {
    ::close(fd);
    throw std::runtime_error(fmt::format("keygen: cannot write \"{}\"", path.string()));
  }
  return file;
}

std::string ReadText(const fs::path& path, const char* role) {
  auto text = Vorn::Exclude::ReadWholeFile(path);
  if (!text) throw std::runtime_error(fmt::format("release --sign: cannot read the {} \"{}\"", role, path.string()));
  return *text;
}

}  // namespace

KeyFiles GenerateKeyPair(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error(fmt::format("keygen: cannot create \"{}\": {}", folder.string(), ec.message()));
  KeyFiles files;
  files.privateKey = folder / "release_private.pem";
  files.publicKey = folder / "release_public.txt";
  // CreateNew would refuse an existing public file too, but only after the new private key had
  // been written. Checking first leaves the folder untouched.
  if (fs::exists(files.publicKey, ec)) {
    throw std::runtime_error(fmt::format("keygen: \"{}\" exists; a key is never replaced, choose another KEY_DIR",
                                         files.publicKey.string()));
  }
  OwnedKey key;
  key.pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key.pkey) throw std::runtime_error("keygen: OpenSSL could not make an Ed25519 key");
  const auto raw = RawPublicKey(key.pkey);
  files.keyText = Vorn::Exclude::ReleaseKeyText(raw);
  files.keyId = Vorn::Exclude::ReleaseKeyId(raw);

  FILE* privateFile = CreateNew(files.privateKey, 0600);
  // No cipher is given, so the PEM is unencrypted and SigningKey::Read can load it without a
  // passphrase.
  const bool written = PEM_write_PrivateKey(privateFile, key.pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose writes out what is still buffered, so a full disk may show only here. It runs even
  // after a failed write, to release the file.
  const bool closed = std::fclose(privateFile) == 0;
  if (!written || !closed) {
    // A partial key left behind would make the next attempt fail in CreateNew as if a key existed.
    fs::remove(files.privateKey, ec);
    throw std::runtime_error(fmt::format("keygen: cannot write \"{}\"", files.privateKey.string()));
  }
  FILE* publicFile = CreateNew(files.publicKey, 0644);
  std::fprintf(publicFile, "%s\n", files.keyText.c_str());
  if (std::fclose(publicFile) != 0) {
    throw std::runtime_error(fmt::format("keygen: cannot write \"{}\"", files.publicKey.string()));
  }
  return files;
}

SigningKey::SigningKey(std::unique_ptr<Key> key, std::string id) : key_(std::move(key)), id_(std::move(id)) {}
// The moves and the destructor are defined here because the header only declares Key, and
// unique_ptr needs the complete type to delete it.
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

SigningKey SigningKey::Read(const fs::path& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) {
    throw std::runtime_error(fmt::format("release --sign: cannot open the private key \"{}\": {}", path.string(),
                                         std::strerror(errno)));
  }
  auto key = std::make_unique<Key>();
  key->pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  // PEM_read_PrivateKey also accepts other kinds of key, such as RSA, so the type is checked as
  // well. The null test comes first so that only a loaded key is asked for its type.
  if (!key->pkey || EVP_PKEY_get_base_id(key->pkey) != EVP_PKEY_ED25519) {
    throw std::runtime_error(fmt::format(
        "release --sign: \"{}\" is not an Ed25519 private key in PEM (vorn-pack keygen KEY_DIR writes one as "
        "KEY_DIR/release_private.pem)",
        path.string()));
  }
  // The id is worked out before the return moves key away.
  std::string id = Vorn::Exclude::ReleaseKeyId(RawPublicKey(key->pkey));
  return SigningKey(std::move(key), std::move(id));
}

std::string SigningKey::SignatureFileFor(const fs::path& folder) const {
  const std::string revision = ReadText(folder / "revision", "revision file");
  const std::string src = ReadText(folder / "src_revision", "revision file");
  const std::string res = ReadText(folder / "res_revision", "revision file");
  const std::string srcManifest = ReadText(folder / "src_versions_streaming", "manifest");
  const std::string resManifest = ReadText(folder / "res_versions_streaming", "manifest");
  // The order is fixed: overall revision, script and resource revisions, then script and resource
  // manifests. All five are strings, so the compiler would not notice a swap.
  const std::string message = Vorn::Exclude::ReleaseMessage({revision, src, res, srcManifest, resManifest});

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::array<std::uint8_t, 64> signature{};
  std::size_t size = signature.size();
  // Ed25519 does its own hashing, so the digest argument must stay null and the whole message goes
  // through one EVP_DigestSign call instead of being fed in pieces. The chain stops at the first
  // failure, so a null context is not used. The signature is exactly 64 bytes.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_->pkey) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1 ||
      size != signature.size()) {
    throw std::runtime_error("release --sign: OpenSSL could not sign the release");
  }
  return Vorn::Exclude::SignatureFileText(message, id_, signature);
}

}  // namespace VornPack
