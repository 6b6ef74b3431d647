#pragma once
// Signed releases: the detached signature file "release_signature" that vorn-pack writes
// beside a release's revision files, and its check on the device.
//
// The file is text, LF line ends. Its first six lines are the signed message:
//
//   vorn-release-signature 1
//   revision <revision> <size> <sha256>
//   src_revision <revision> <size> <sha256>
//   res_revision <revision> <size> <sha256>
//   src_versions_streaming <revision> <size> <sha256>
//   res_versions_streaming <revision> <size> <sha256>
//
// one line per covered file, always these five in this order: its name, the revision it
// belongs to (a revision file's own number; a manifest's side's revision), its size in bytes
// and the SHA-256 of its bytes in lowercase hex. Two lines follow, outside the message:
//
//   key <key id>
//   signature <Base64 of the Ed25519 signature of the message's bytes>
//
// The key id is the first 8 bytes of the SHA-256 of the raw public key, in hex. Because the
// message names every file with its revision and the hash of its bytes, a signature of one
// release does not pass for another, and every manifest entry's md5 and size is bound to it.
// Everything here is plain data work with no engine calls, so it may run on any thread.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Exclude {

inline constexpr std::string_view kReleaseSignatureName = "release_signature";
inline constexpr std::string_view kReleaseSignatureTag = "vorn-release-signature 1";
// Far above the ~600 bytes of a signature file; a larger answer is not one.
inline constexpr std::uint64_t kReleaseSignatureMaxBytes = 16 * 1024;

// The bytes of the five covered files, by their roles.
struct ReleaseTexts {
  std::string_view revision;
  std::string_view srcRevision;
  std::string_view resRevision;
  std::string_view srcManifest;
  std::string_view resManifest;
};

// The message that a release's signature signs (the six lines above, each ending in LF).
std::string ReleaseMessage(const ReleaseTexts& texts);

// A trusted Ed25519 public key.
struct ReleaseKey {
  std::array<std::uint8_t, 32> bytes{};
  std::string id;
};

// The key id of a raw Ed25519 public key (16 lowercase hex characters).
std::string ReleaseKeyId(std::span<const std::uint8_t, 32> publicKey);
// The text form of a public key, as the key setting takes it: Base64 of its 32 bytes.
std::string ReleaseKeyText(std::span<const std::uint8_t, 32> publicKey);

// Reads the key setting: up to two public keys in their text form, separated by commas or
// white space (two during a rotation, while releases signed with either must install).
// Empty text: no key. Throws std::invalid_argument naming the offending key otherwise.
std::vector<ReleaseKey> ParseReleaseKeys(std::string_view text);

// The signature file for a message signed with the key of `keyId`.
std::string SignatureFileText(std::string_view message, std::string_view keyId,
                              std::span<const std::uint8_t> signature);

// One covered file as a verified message names it.
struct CoveredFile {
  std::string name;
  std::int32_t revision = 0;
  std::int64_t size = 0;
  std::string sha256;
};

// A signature file whose signature verified with one of the trusted keys, and what it covers.
struct VerifiedRelease {
  std::string keyId;
  std::vector<CoveredFile> files;

  // "" when `bytes` are the bytes the release names for the covered file `name`; otherwise
  // why not (a file the message does not cover never matches).
  std::string Mismatch(std::string_view name, std::string_view bytes) const;
  // The same for bytes known by their size and lowercase hex SHA-256 (Sha256Stream).
  std::string Mismatch(std::string_view name, std::uint64_t size, std::string_view sha256) const;
};

struct SignatureCheck {
  std::optional<VerifiedRelease> release;  // set when the signature verified
  std::string problem;                     // otherwise why not, for the log
};

// Checks a signature file against the trusted keys: its form, the key it names, the
// signature over its message, and the message's form.
SignatureCheck VerifyReleaseSignature(std::string_view fileText, const std::vector<ReleaseKey>& keys);

// Lowercase hex SHA-256 of bytes.
std::string Sha256Hex(std::string_view bytes);

// SHA-256 of bytes handed over a piece at a time, as a body arrives.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void Add(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Lowercase hex of the bytes added so far; nothing may be added after it.
  std::string Hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  std::uint64_t size_ = 0;
};

}  // namespace Vorn::Exclude
