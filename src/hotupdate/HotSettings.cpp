#include "hotupdate/HotSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "core/AppMgr.h"
#include "core/ProcessState.h"
#include "engine/Debug.h"
#include "vorn/Settings.h"

namespace Vorn::Exclude {

namespace {

bool warnedHotUrl = false;  // main thread

}  // namespace

HotSettings HotSettings::FromDefinitions() {
  const AppMgr& app = AppMgr::Inst();
  HotSettings settings;
  if (app.ContainsDefinitionKey("iHotStallSeconds")) {
    settings.stallSeconds = std::max(0, app.GetAppIntDefinition("iHotStallSeconds"));
  }
  if (app.ContainsDefinitionKey("iHotRetries")) settings.retries = std::max(0, app.GetAppIntDefinition("iHotRetries"));
  settings.verify = app.GetAppBoolDefinition("bHotVerify");
  settings.staged = app.GetAppBoolDefinition("bHotStaged");
  settings.caFile = std::string(Settings::HotTrustedCaFile);
  std::string keys(Settings::HotReleasePublicKeys);
#if !defined(VORN_DEVICE_BUILD)
  if (const char* fromEnvironment = std::getenv("VORN_HOT_PUBLIC_KEYS"); fromEnvironment && *fromEnvironment) {
    keys = fromEnvironment;
  }
  // Desktop and test builds only: a device build trusts what it was built with, whatever
  // the environment of the process says.
  if (const char* fromEnvironment = std::getenv("VORN_HOT_CA_FILE"); fromEnvironment && *fromEnvironment) {
    settings.caFile = fromEnvironment;
  }
#endif
  try {
    settings.releaseKeys = ParseReleaseKeys(keys);
  } catch (const std::invalid_argument& error) {
    settings.releaseKeyProblem = error.what();
  }
  if (settings.SignedReleases()) settings.verify = true;
  return settings;
}

void HotSettings::Prepare(Engine::WebRequest& request) const {
  request.SetStallTimeout(stallSeconds);
  request.SetAcceptCompressed(true);
  if (!caFile.empty()) request.SetTrustedCaFile(caFile);
  request.SetConnectionPool(kHotUpdatePool);
}

bool IsTransient(const Engine::WebRequest& request) {
  using Failure = Engine::WebRequest::Failure;
  switch (request.result()) {
    case Engine::WebRequest::Result::ConnectionError: {
      const Failure failure = request.failure();
      // Other kinds, such as Certificate, end the tries at once.
      return failure == Failure::Connect || failure == Failure::Interrupted || failure == Failure::TimedOut;
    }
    case Engine::WebRequest::Result::ProtocolError: {
      const long status = request.responseCode();
      // For example, 503 is tried again and 404 is not.
      return status >= 500 || status == 408 || status == 429;
    }
    default: return false;
  }
}

// Attempt counts from 0: attempt 2 gives 0.5 * 4 = 2 s, and from attempt 4 on the wait stays at 8
// s.
double RetryDelay(int attempt) { return 0.5 * std::pow(2.0, std::min(attempt, 4)); }

std::string HotUrlProblem(const std::string& hotUrl) {
  if (hotUrl.empty()) {
    const std::string nearMiss = AppMgr::Inst().NearestDefinitionKey("sHotUrl");
    if (nearMiss.empty()) return "the definition sHotUrl is empty";
    return "the definition sHotUrl is empty, while the definitions hold \"" + nearMiss +
           "\" (keys are compared exactly, letter case included): rename it to sHotUrl";
  }
  if (IsHttpAddress(hotUrl)) return {};
  return "the definition sHotUrl \"" + hotUrl + "\" is not an http:// or https:// address";
}

void WarnHotUrlOnce(const std::string& problem) {
  if (warnedHotUrl) return;
  warnedHotUrl = true;
  // Registered only when the flag turns true, so repeated calls do not add more resets.
  RegisterProcessReset([] { warnedHotUrl = false; });
  Engine::Debug::LogWarning("HotUpdate: " + problem +
                            "; the update server is not configured, so every check finds no update");
}

std::string DescribeFailure(const Engine::WebRequest& request, const HotSettings& settings) {
  std::string text = "GET " + request.url() + ": " + Engine::ResultName(request.result());
  if (request.responseCode() != 0) text += " (status " + std::to_string(request.responseCode()) + ")";
  if (!request.error().empty()) text += ": " + request.error();
  // The hint names settings.caFile, so pass the settings the request was prepared with.
  if (request.failure() == Engine::WebRequest::Failure::Certificate) {
    text += settings.caFile.empty()
                ? " (the server's certificate is not trusted by the system's authorities)"
                : " (the server's certificate is not trusted by the authorities in " + settings.caFile + ")";
  }
  return text;
}

}  // namespace Vorn::Exclude
