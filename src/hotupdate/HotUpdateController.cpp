// HotUpdateController: the instance, the three checks' flow and their end. The waiting
// helpers are in HotUpdateFetches.cpp, the downloads in HotUpdateDownloads.cpp and the writes
// of their outcome in HotUpdateCommit.cpp.
#include "hotupdate/HotUpdateController.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/AppMgr.h"
#include "core/StartupChain.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/WebRequest.h"
#include "hotupdate/BackgroundWork.h"
#include "hotupdate/DownloadController.h"
#include "hotupdate/HotUpdateParts.h"
#include "hotupdate/files/OuterFiles.h"
#include "hotupdate/files/Staging.h"

namespace Vorn {

using namespace HotUpdateParts;

Engine::Ref<HotUpdateController> HotUpdateController::__instance__;

HotUpdateController* HotUpdateController::Builder() {
  if (!__instance__) {
    Engine::GameObject* object = Engine::GameObject::Create("HotUpdate");
    __instance__ = object->AddComponent<HotUpdateController>();
    Engine::DontDestroyOnLoad(object);
  }
  __instance__->gameObject()->SetActive(true);
  return __instance__.Get();
}

void HotUpdateController::Close() {
  if (__instance__) __instance__->gameObject()->SetActive(false);
}

void HotUpdateController::StartCheckForceUpdate(std::function<void(bool)> finishCall) {
  StartRoutine(CheckForceUpdate(std::move(finishCall)));
}

void HotUpdateController::StartCheckInOut(std::function<void()> endCall_) {
  StartRoutine(CheckInOutVersion(std::move(endCall_)));
}

void HotUpdateController::StartHotCheck() { StartRoutine(CheckNetVersion()); }

void HotUpdateController::ReportStage(int stage, int done, int count, const std::string& text) {
  // A copy, so a callback that replaces checkCall does not destroy the function it runs in.
  CheckCall call = checkCall;
  if (!call) return;
  // A stage report only informs: a callback that fails is logged, and the check goes on to
  // its downloads, its outer files and endCall instead of dying in the middle.
  try {
    call(stage, done, count, text);
  } catch (const std::exception& error) {
    StartupChain::NoteFailure();
    Engine::Debug::LogException("HotUpdate: checkCall failed at stage " + std::to_string(stage) + ": " + error.what());
  }
}

void HotUpdateController::CallNext() {
  if (callLst.empty()) {
    StartRoutine(Done());
    return;
  }
  Engine::Routine next = std::move(callLst.front());
  callLst.pop_front();
  StartRoutine(std::move(next));
}


// ---- force-update check ----------------------------------------------------------------

Engine::Routine HotUpdateController::CheckForceUpdate(std::function<void(bool)> finishCall) {
  std::int32_t innerRevision = 0;
  std::int32_t netRevision = 0;
  settings_ = Exclude::HotSettings::FromDefinitions();
  co_await FetchRevision(AppMgr::StreamingAssetsPath() + std::string(AppMgr::Revision), innerRevision);
  co_await FetchRevision(AppMgr::Inst().HotURL() + "/" + std::string(AppMgr::Revision), netRevision, true);
  Engine::Debug::Log("强更版本号: innerRevision:" + std::to_string(innerRevision) +
                     ",  netRevision:" + std::to_string(netRevision));
  if (finishCall) {
    StartupChain::Scope chain;
    finishCall(netRevision != 0 && innerRevision < netRevision);
  }
}

// ---- in/out check ----------------------------------------------------------------------

Engine::Routine HotUpdateController::CheckInOutVersion(std::function<void()> endCall_) {
  differing_.reset();
  for (Table* table : {&innerSrcDic, &outerSrcDic, &innerResDic, &outerResDic}) Discard(*table);
  const std::string inner = AppMgr::StreamingAssetsPath();
  const std::string outer = AppMgr::PersistentDataPath();
  // A staged update that was cut short is finished before its outer files are read.
  co_await FinishStagedMoves();

  co_await ReadLocalRevisions();

  // The outer manifests are read on the second worker while the inner ones are fetched; an
  // inner entry equal to the outer one then shares its record, which is most of them.
  const bool src = innerSrcRevision < outerSrcRevision;
  const bool res = innerResRevision < outerResRevision;
  OuterRead outerSrc = src ? StartOuterManifestRead(outer + std::string(AppMgr::SrcVersionsStreaming)) : nullptr;
  OuterRead outerRes = res ? StartOuterManifestRead(outer + std::string(AppMgr::ResVersionsStreaming)) : nullptr;
  if (src) {
    co_await FetchManifest(inner + std::string(AppMgr::SrcVersionsStreaming), Exclude::NameCheck::None, innerSrcDic,
                           nullptr, nullptr, {&outerSrcDic, &outerSrc});
  }
  if (res) {
    co_await FetchManifest(inner + std::string(AppMgr::ResVersionsStreaming), Exclude::NameCheck::None, innerResDic,
                           nullptr, nullptr, {&outerResDic, &outerRes});
  }
  const bool compare = src || res;
  if (compare) co_await DoComparison();
  if (endCall_) {
    StartupChain::Scope chain;
    endCall_();
  }
}

HotUpdateController::DifferingJob HotUpdateController::StartDiffering() {
  auto job = BackgroundWorker::Beside().Run(
      [outerSrc = outerSrcDic, innerSrc = innerSrcDic, outerRes = outerResDic, innerRes = innerResDic] {
        return std::make_pair(Exclude::DifferingNames(*outerSrc, *innerSrc), Exclude::DifferingNames(*outerRes, *innerRes));
      });
  differing_ = Differing{job, {outerSrcDic, innerSrcDic, outerResDic, innerResDic}};
  return job;
}

Engine::Routine HotUpdateController::DoComparison() {
  AppMgr& app = AppMgr::Inst();
  // Names worked out ahead count only for the tables they were worked out from.
  DifferingJob ready;
  if (differing_ && differing_->tables == std::array<Table, 4>{outerSrcDic, innerSrcDic, outerResDic, innerResDic}) {
    ready = std::move(differing_->job);
  }
  differing_.reset();
  if (ready) co_await Engine::WaitUntilDone(*ready);
  // The worker reads the outside lists in place: only this routine appends to them, and
  // only after the worker is done with them.
  auto compare = BackgroundWorker::Shared().Run(
      [ready, outerSrc = outerSrcDic, innerSrc = innerSrcDic, outerRes = outerResDic, innerRes = innerResDic,
       srcListed = &app.outSideSrcLst, resListed = &app.outSideResLst] {
        auto differing = ready && ready->result()
                             ? std::move(*ready->result())
                             : std::make_pair(Exclude::DifferingNames(*outerSrc, *innerSrc),
                                              Exclude::DifferingNames(*outerRes, *innerRes));
        return std::make_pair(Exclude::Unlisted(std::move(differing.first), *srcListed),
                              Exclude::Unlisted(std::move(differing.second), *resListed));
      });
  co_await Engine::WaitUntilDone(*compare);
  if (!compare->result()) {
    Engine::Debug::LogError("HotUpdate: comparing the manifests failed: " + compare->failure());
    co_return;
  }
  Append(app.outSideSrcLst, compare->result()->first);
  Append(app.outSideResLst, compare->result()->second);
}

// ---- network check ---------------------------------------------------------------------

Engine::Routine HotUpdateController::CheckNetVersion() {
  callLst.clear();
  differing_.reset();
  Discard(neterSrcDic);
  Discard(neterResDic);
  downloadLst.clear();
  srcManifestFailed_ = false;
  resManifestFailed_ = false;
  srcNeedsUpdate_ = false;
  resNeedsUpdate_ = false;
  serverManifestsFetched_ = false;
  unfetchedManifests_.clear();
  settings_ = Exclude::HotSettings::FromDefinitions();
  ReportStage(1);

  const std::string hotUrl = AppMgr::Inst().HotURL();
  std::int32_t neterSrcRevision = 0;
  Engine::Debug::Log("热更地址：" + hotUrl);
  // The texts are kept for a signed release's check.
  std::optional<std::string> srcRevisionText;
  co_await Fetch(hotUrl + "/" + std::string(AppMgr::SrcRevision), srcRevisionText, Exclude::kRevisionMaxBytes, true);
  if (srcRevisionText) neterSrcRevision = Exclude::ParseRevision(*srcRevisionText);
  std::int32_t neterResRevision = 0;
  std::optional<std::string> resRevisionText;
  co_await Fetch(hotUrl + "/" + std::string(AppMgr::ResRevision), resRevisionText, Exclude::kRevisionMaxBytes, true);
  if (resRevisionText) neterResRevision = Exclude::ParseRevision(*resRevisionText);
  Engine::Debug::Log("热更版本号 Src innerSrcRevision:" + std::to_string(innerSrcRevision) +
                     ", outerSrcRevision:" + std::to_string(outerSrcRevision) +
                     ", neterSrcRevision:" + std::to_string(neterSrcRevision));
  Engine::Debug::Log("热更版本号 Res innerResRevision:" + std::to_string(innerResRevision) +
                     ", outerResRevision:" + std::to_string(outerResRevision) +
                     ", neterResRevision:" + std::to_string(neterResRevision));

  bool src = innerSrcRevision < neterSrcRevision && outerSrcRevision < neterSrcRevision;
  bool res = innerResRevision < neterResRevision && outerResRevision < neterResRevision;
  if ((src || res) && settings_.SignedReleases()) {
    // Nothing is fetched for the files before the release verifies; one that does not is
    // a server that gave nothing.
    bool verified = false;
    co_await FetchSignedRelease(srcRevisionText, resRevisionText, src, res, verified);
    if (!verified) {
      src = res = false;
      neterSrcRevision = neterResRevision = 0;
    }
  }
  srcNeedsUpdate_ = src;
  resNeedsUpdate_ = res;
  if (src || res) {
    ReportStage(2);
    for (const auto& [side, url] : unfetchedManifests_) FailSideManifest(side, url);
    if (src) {
      if (!serverManifestsFetched_) callLst.push_back(ReadRemoteSrcStreaming());
      callLst.push_back(ReadLocalSrcStreaming());
    }
    if (res) {
      if (!serverManifestsFetched_) callLst.push_back(ReadRemoteResStreaming());
      callLst.push_back(ReadLocalResStreaming());
    }
    callLst.push_back(Download());
    callLst.push_back(Comparison());
  } else {
    ReportStage(3);
  }
  callLst.push_back(Done());

  finalSrcRevisionCode = std::max(outerSrcRevision, neterSrcRevision);
  finalResRevisionCode = std::max(outerResRevision, neterResRevision);
  AppMgr::Inst().SetSrcVersion(std::to_string(std::min(finalSrcRevisionCode, innerSrcRevision)));
  AppMgr::Inst().SetResVersion(std::to_string(std::min(finalResRevisionCode, innerResRevision)));
  CallNext();
}

Engine::Routine HotUpdateController::ReadRemoteSrcStreaming() {
  const std::string url = AppMgr::Inst().HotURL() + "/" + std::string(AppMgr::SrcVersionsStreaming);
  bool arrived = false;
  co_await FetchManifest(url, Exclude::NameCheck::Checked, neterSrcDic, &arrived, nullptr, {&outerSrcDic, nullptr});
  if (!arrived) FailSideManifest(kScript, url);
  CallNext();
}

Engine::Routine HotUpdateController::ReadRemoteResStreaming() {
  const std::string url = AppMgr::Inst().HotURL() + "/" + std::string(AppMgr::ResVersionsStreaming);
  bool arrived = false;
  co_await FetchManifest(url, Exclude::NameCheck::Checked, neterResDic, &arrived, nullptr, {&outerResDic, nullptr});
  if (!arrived) FailSideManifest(kResource, url);
  CallNext();
}

Engine::Routine HotUpdateController::ReadLocalSrcStreaming() {
  if (innerSrcDic->empty()) {
    co_await FetchManifest(AppMgr::StreamingAssetsPath() + std::string(AppMgr::SrcVersionsStreaming),
                           Exclude::NameCheck::None, innerSrcDic, nullptr, nullptr, {&outerSrcDic, nullptr});
  }
  CallNext();
}

Engine::Routine HotUpdateController::ReadLocalResStreaming() {
  if (innerResDic->empty()) {
    co_await FetchManifest(AppMgr::StreamingAssetsPath() + std::string(AppMgr::ResVersionsStreaming),
                           Exclude::NameCheck::None, innerResDic, nullptr, nullptr, {&outerResDic, nullptr});
  }
  CallNext();
}


Engine::Routine HotUpdateController::Comparison() {
  ReportStage(7);
  co_await DoComparison();
  co_await Engine::EndOfFrame{};
  CallNext();
}

Engine::Routine HotUpdateController::Done() {
  ReportStage(8);
  co_await Engine::EndOfFrame{};
  callLst.clear();
  downloadLst.clear();
  differing_.reset();  // before the tables go, so that the worker frees them
  for (Table* table : {&innerSrcDic, &outerSrcDic, &neterSrcDic, &innerResDic, &outerResDic, &neterResDic}) {
    Discard(*table);
  }
  // Loaded assets are held by reference count here, so nothing unused stays to release.
  if (std::function<void()> call = endCall) {
    StartupChain::Scope chain;
    call();
  }
  Close();
}

}  // namespace Vorn
