#pragma once
// How the hot update treats its server: stall time-out, retries, file checks, staging, the
// authorities for https://, and whether the server address can be used at all. Read from
// the definitions when a check starts, so a game tunes them without a new host build.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/WebRequest.h"
#include "hotupdate/files/ReleaseSignature.h"

namespace Vorn::Exclude {

// The connection pool of every request to the update server: the update never waits for a
// connection that another request to the same host (a usage report, a script's download)
// holds, however long that one hangs.
inline constexpr const char* kHotUpdatePool = "hotupdate";

// The largest revision file and manifest the update reads; a fetch whose body passes its
// limit fails as soon as it does, so a broken or hostile server cannot fill the memory.
inline constexpr std::uint64_t kRevisionMaxBytes = 64;
inline constexpr std::uint64_t kManifestMaxBytes = 64ull * 1024 * 1024;

struct HotSettings {
  double stallSeconds = 20;  // "iHotStallSeconds"; 0 = no stall limit
  int retries = 2;           // "iHotRetries": further tries of a transient failure
  bool verify = false;       // "bHotVerify": a download must match its entry's md5 and size
  bool staged = false;       // "bHotStaged": all-or-nothing per side, through <data>/Staging/
  // PEM file of the authorities trusted for an https:// server: the environment variable
  // VORN_HOT_CA_FILE when set (not in a device build), else the build setting
  // HotTrustedCaFile; empty = the system's.
  std::string caFile;
  // The public keys a release's signature must verify with: the environment variable
  // VORN_HOT_PUBLIC_KEYS when set (not in a device build), else the build setting
  // HotReleasePublicKeys; none = releases are taken unsigned, as they always were.
  std::vector<ReleaseKey> releaseKeys;
  // Why the keys could not be read, when they could not: every check then fails its
  // signature, as a build that asks for signed releases must never take an unsigned one.
  std::string releaseKeyProblem;
  bool SignedReleases() const { return !releaseKeys.empty() || !releaseKeyProblem.empty(); }

  // With signed releases, verify is on whatever the definitions say: the signed md5 and
  // size of every file are what make the signature cover the files.
  static HotSettings FromDefinitions();

  // Applies the stall limit, the trusted authorities, the update's connection pool and
  // compressed transfer to a request before Send.
  void Prepare(Engine::WebRequest& request) const;
};

// True for a failure worth another try: no connection, a broken connection, a time-out,
// or HTTP 5xx, 408 or 429.
bool IsTransient(const Engine::WebRequest& request);

// Seconds to wait before try number `attempt` + 2 (0.5 s, then 1 s, 2 s, ... up to 8 s).
double RetryDelay(int attempt);

// Empty when the update server address is an http:// or https:// address (IsHttpAddress);
// otherwise why it is not (the address is then treated as an unreachable server).
std::string HotUrlProblem(const std::string& hotUrl);

// Logs, once per start of the app, the warning that the update server is not configured.
void WarnHotUrlOnce(const std::string& problem);

// The log text of a failed request: method, URL, result, status and error, with a hint
// when the certificate was not trusted.
std::string DescribeFailure(const Engine::WebRequest& request, const HotSettings& settings);

}  // namespace Vorn::Exclude
