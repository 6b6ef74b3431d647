/*
 * Builds the text that a release signature covers, reads the public keys that may verify it, and
 * checks signature files and covered bytes against it. ReleaseMessage and VerifyReleaseSignature
 * share the kCoveredNames table, so writer and checker agree on names and order. Checking runs
 * from line parsing to key lookup to the Ed25519 check, and a VerifiedRelease is handed out only
 * when all of them pass. Its Mismatch then compares a file's size and hash, taken from bytes in
 * memory or from a Sha256Stream fed in pieces.
 */
#include "hotupdate/files/ReleaseSignature.h"

#include <openssl/evp.h>

#include <charconv>
#include <memory>
#include <stdexcept>

#include "hotupdate/files/VersionFiles.h"
#include "util/cipher/Base64.h"

namespace Vorn::Exclude {

namespace {

// The order is part of the signed format: ReleaseMessage picks names by index and
// VerifyReleaseSignature expects them in this sequence, so a reordering makes existing signature
// files fail to parse.
constexpr std::array<std::string_view, 5> kCoveredNames = {"revision", "src_revision", "res_revision",
                                                           "src_versions_streaming", "res_versions_streaming"};

// Writes the high four bits first, then the low four: byte 0xAF becomes "af". Leading zeros stay,
// so 32 bytes always give 64 characters.
std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::array<std::uint8_t, 32> Sha256(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32) {
    throw std::runtime_error("SHA-256 failed");
  }
  return digest;
}

// The size and hash are taken from the same bytes, while the revision is passed in because a
// manifest has no number of its own here.
void AppendLine(std::string& message, std::string_view name, std::int32_t revision, std::string_view bytes) {
  message += name;
  message += ' ';
  message += std::to_string(revision);
  message += ' ';
  message += std::to_string(bytes.size());
  message += ' ';
  message += Sha256Hex(bytes);
  message += '\n';
}

// Splits off the text up to the next LF (which must be there); false when there is none.
bool NextLine(std::string_view& text, std::string_view& line) {
  const auto lf = text.find('\n');
  // On failure neither text nor line is changed, so a caller must not read line after a false
  // result.
  if (lf == std::string_view::npos) return false;
  line = text.substr(0, lf);
  text.remove_prefix(lf + 1);
  return true;
}

template <typename Number>
bool ReadNumber(std::string_view& text, Number& value, char after) {
  // A number too large for its type is an error here, not a wrapped value: 2147483648 does not fit
  // an int32 revision and is refused.
  auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || next == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(next - text.data()));
  if (after == '\0') return text.empty();
  if (text.empty() || text.front() != after) return false;
  text.remove_prefix(1);
  return true;
}

// Empty text passes too, so the caller checks the length itself.
bool IsLowerHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// One "<name> <revision> <size> <sha256>" line of the message.
std::optional<CoveredFile> ParseCoveredLine(std::string_view line, std::string_view name) {
  // The space after the name is required, so a longer name that merely starts with this one does
  // not match. The size test comes first to keep the index in range.
  if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ' ') return std::nullopt;
  line.remove_prefix(name.size() + 1);
  CoveredFile file;
  file.name = std::string(name);
  // Each read consumes its number and the space after it: "12 340 ab..." gives revision 12, then
  // size 340, and leaves the hash. Refusing a negative size lets Mismatch cast it to unsigned.
  if (!ReadNumber(line, file.revision, ' ') || !ReadNumber(line, file.size, ' ') || file.size < 0) return std::nullopt;
  // The exact length also refuses anything trailing, such as the CR of a CRLF line end, which
  // would make 65 characters. Uppercase is refused because hashes are later compared as text.
  if (line.size() != 64 || !IsLowerHex(line)) return std::nullopt;
  file.sha256 = std::string(line);
  return file;
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

bool Ed25519Verifies(const ReleaseKey& key, std::string_view message, std::span<const std::uint8_t> signature) {
  std::unique_ptr<EVP_PKEY, KeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes.data(), key.bytes.size()));
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  // Ed25519 hashes internally, so no digest is named, and OpenSSL takes the whole message in one
  // call rather than in updates.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) { return Hex(Sha256(bytes)); }

std::string ReleaseMessage(const ReleaseTexts& texts) {
  // Each side's revision is read once and used for both its revision file's line and its
  // manifest's line, which ties the manifest to that revision.
  const std::int32_t src = ParseRevision(texts.srcRevision);
  const std::int32_t res = ParseRevision(texts.resRevision);
  std::string message;
  message += kReleaseSignatureTag;
  message += '\n';
  AppendLine(message, kCoveredNames[0], ParseRevision(texts.revision), texts.revision);
  AppendLine(message, kCoveredNames[1], src, texts.srcRevision);
  AppendLine(message, kCoveredNames[2], res, texts.resRevision);
  AppendLine(message, kCoveredNames[3], src, texts.srcManifest);
  AppendLine(message, kCoveredNames[4], res, texts.resManifest);
  return message;
}

std::string ReleaseKeyId(std::span<const std::uint8_t, 32> publicKey) {
  const auto digest = Sha256(std::string_view(reinterpret_cast<const char*>(publicKey.data()), publicKey.size()));
  return Hex(std::span<const std::uint8_t>(digest.data(), 8));
}

std::string ReleaseKeyText(std::span<const std::uint8_t, 32> publicKey) {
  return Zephal::Core::Base64::Encode(publicKey);
}

std::vector<ReleaseKey> ParseReleaseKeys(std::string_view text) {
  std::vector<ReleaseKey> keys;
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of separators count as one, so "A, B" gives two words, and text of separators alone
    // gives no keys.
    const std::size_t from = text.find_first_not_of(", \t\r\n", at);
    if (from == std::string_view::npos) break;
    std::size_t to = text.find_first_of(", \t\r\n", from);
    if (to == std::string_view::npos) to = text.size();
    const std::string_view word = text.substr(from, to - from);
    at = to;
    std::vector<std::uint8_t> bytes;
    try {
      bytes = Zephal::Core::Base64::Decode(word, "release public key");
    } catch (const std::invalid_argument&) {
      // Bad Base64 becomes an empty result, so it meets the same error as a key of the wrong
      // length.
      bytes.clear();
    }
    if (bytes.size() != 32) {
      throw std::invalid_argument("release public key \"" + std::string(word) +
                                  "\" is not the Base64 text of a 32-byte Ed25519 public key (vorn-pack keygen "
                                  "writes it)");
    }
    ReleaseKey key;
    std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
    key.id = ReleaseKeyId(key.bytes);
    keys.push_back(std::move(key));
  }
  if (keys.size() > 2) {
    throw std::invalid_argument("release public keys: " + std::to_string(keys.size()) +
                                " keys given; at most two (the current one and the next, during a rotation)");
  }
  return keys;
}

std::string SignatureFileText(std::string_view message, std::string_view keyId,
                              std::span<const std::uint8_t> signature) {
  std::string text(message);
  text += "key ";
  text += keyId;
  text += "\nsignature ";
  text += Zephal::Core::Base64::Encode(signature);
  text += '\n';
  return text;
}

SignatureCheck VerifyReleaseSignature(std::string_view fileText, const std::vector<ReleaseKey>& keys) {
  SignatureCheck check;
  // Returns check with release still unset; callers can tell success by release alone.
  auto fail = [&](std::string problem) {
    check.problem = std::move(problem);
    return check;
  };
  // The message is everything before the "key" line; the form is checked line by line.
  std::string_view rest = fileText;
  std::string_view line;
  if (!NextLine(rest, line) || line != kReleaseSignatureTag) {
    return fail("the signature file does not begin with \"" + std::string(kReleaseSignatureTag) + "\"");
  }
  VerifiedRelease release;
  for (std::string_view name : kCoveredNames) {
    // Starts empty for each name, so a missing line fails instead of the previous line being
    // parsed again.
    std::optional<CoveredFile> file;
    if (NextLine(rest, line)) file = ParseCoveredLine(line, name);
    if (!file) return fail("the signature file has no well-formed line for " + std::string(name));
    release.files.push_back(std::move(*file));
  }
  // rest now begins at the "key" line, so the difference is the length of the six lines including
  // the last LF: 600 bytes with 150 left gives the first 450. The signature is checked over the
  // file's own bytes, not over a rebuilt message.
  const std::string_view message = fileText.substr(0, fileText.size() - rest.size());
  std::string_view keyLine, signatureLine;
  // Both lines need their LF, and nothing may follow the second one.
  if (!NextLine(rest, keyLine) || !keyLine.starts_with("key ") || !NextLine(rest, signatureLine) ||
      !signatureLine.starts_with("signature ") || !rest.empty()) {
    return fail("the signature file does not end with its \"key\" and \"signature\" lines");
  }
  release.keyId = std::string(keyLine.substr(4));
  std::vector<std::uint8_t> signature;
  try {
    signature = Zephal::Core::Base64::Decode(signatureLine.substr(10), "release signature");
  } catch (const std::invalid_argument&) {
    return fail("the signature line is not Base64");
  }
  if (signature.size() != 64) return fail("the signature is " + std::to_string(signature.size()) + " bytes, not 64");
  const ReleaseKey* key = nullptr;
  for (const auto& trusted : keys) {
    // The key line lies outside the signed message and only selects which of the given keys is
    // tried.
    if (trusted.id == release.keyId) key = &trusted;
  }
  if (!key) return fail("it was made with key " + release.keyId + ", which this build does not trust");
  if (!Ed25519Verifies(*key, message, signature)) return fail("the signature of key " + release.keyId + " is wrong");
  // Set last, after the signature has verified, so parsed but unverified fields never leave the
  // function.
  check.release = std::move(release);
  return check;
}

std::string VerifiedRelease::Mismatch(std::string_view name, std::string_view bytes) const {
  return Mismatch(name, bytes.size(), Sha256Hex(bytes));
}

std::string VerifiedRelease::Mismatch(std::string_view name, std::uint64_t size, std::string_view sha256) const {
  for (const auto& file : files) {
    if (file.name != name) continue;
    if (size != static_cast<std::uint64_t>(file.size)) {
      return std::string(name) + " is " + std::to_string(size) + " bytes, the signed release says " +
             std::to_string(file.size);
    }
    if (sha256 != file.sha256) return std::string(name) + " is not the signed release's (SHA-256 differs)";
    return {};
  }
  // A name without an entry is a mismatch, so "" is returned only after size and hash both agreed.
  return std::string(name) + " is not covered by the signature";
}

struct Sha256Stream::Context {
  std::unique_ptr<EVP_MD_CTX, ContextFree> digest{EVP_MD_CTX_new()};
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  if (!context_->digest || EVP_DigestInit_ex(context_->digest.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
}

// Defined here, where Context is complete, because unique_ptr needs the full type to delete it.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Add(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->digest.get(), bytes.data(), bytes.size()) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  // Counted only after the digest took the bytes, so size() and Hex() describe the same data.
  size_ += bytes.size();
}

std::string Sha256Stream::Hex() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  // Finalizing ends the digest context, so a second Hex() or a later Add() needs a new stream.
  if (EVP_DigestFinal_ex(context_->digest.get(), digest.data(), &size) != 1 || size != 32) {
    throw std::runtime_error("SHA-256 failed");
  }
  // Qualified because the plain name would find this member function instead of the helper.
  return Vorn::Exclude::Hex(digest);
}

}  // namespace Vorn::Exclude
