#pragma once
// The work of `vorn-pack release`, apart from its command line so tests can drive it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace VornPack {

struct ReleasePlan {
  std::filesystem::path scriptsDir;    // missing folder = no scripts
  std::filesystem::path resourcesDir;  // missing folder = no resources
  std::filesystem::path outDir;
  std::int32_t srcRevision = 1;
  std::int32_t resRevision = 1;
  std::int32_t appRevision = 1;
  bool encipherScripts = true;
  bool replaceOutput = false;
  unsigned jobs = 0;  // 0 = one per core
  // Also write "<file>.gz" beside every server file where that is smaller (gzip.h).
  bool gzip = false;
  // An Ed25519 private key (PEM): the release gets its signature file in both copies (sign.h).
  std::filesystem::path signingKey;
  // Called now and then from the calling thread with files done and files in all.
  std::function<void(std::size_t, std::size_t)> progress;
};

struct ReleaseSummary {
  std::size_t scripts = 0;
  std::size_t resources = 0;
  std::filesystem::path packageDir;
  std::filesystem::path serverDir;
  std::string signedWith;       // the key id of the signature, "" when unsigned
  std::size_t compressed = 0;   // .gz files written
  // What the release left out or lacks that the game may need: a skipped link, no main.lua.
  std::vector<std::string> warnings;
};

// Throws std::runtime_error with a message naming the file or folder on any failure.
ReleaseSummary BuildRelease(const ReleasePlan& plan);

}  // namespace VornPack
