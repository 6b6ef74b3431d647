// HotUpdateController's writes after the downloads: the outer manifests and revision
// files in place, or the staged sides moved in.
#include "hotupdate/HotUpdateController.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/AppMgr.h"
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

Engine::Routine HotUpdateController::WriteOuterFiles(int srcDownFailCount, int resDownFailCount,
                                                    std::vector<std::string> downloaded) {
  const std::string folder = AppMgr::PersistentDataPath();
  Exclude::OuterSide src{std::string(AppMgr::SrcVersionsStreaming), outerSrcDic, std::string(AppMgr::SrcRevision),
                         std::nullopt};
  Exclude::OuterSide res{std::string(AppMgr::ResVersionsStreaming), outerResDic, std::string(AppMgr::ResRevision),
                         std::nullopt};
  if (srcDownFailCount == 0) src.revision = finalSrcRevisionCode;
  if (resDownFailCount == 0) res.revision = finalResRevisionCode;
  // The manifests go into their temporary files while the downloaded files are flushed; a
  // manifest is put in place, and its revision written, only once the files it lists are on
  // the disk. The two sides are written at the same time, each in its own order.
  auto prepareSrc = BackgroundWorker::Beside().Run([folder, src] { return Exclude::PrepareOuterManifest(folder, src); });
  auto flush = BackgroundWorker::Shared().Run(
      [folder, files = std::move(downloaded)] { return Exclude::FlushDownloadedFiles(folder, files); });
  auto prepareRes = BackgroundWorker::Shared().Run([folder, res] { return Exclude::PrepareOuterManifest(folder, res); });
  co_await Engine::WaitUntilDone(*flush);
  co_await Engine::WaitUntilDone(*prepareSrc);
  co_await Engine::WaitUntilDone(*prepareRes);

  std::vector<std::string> failures;
  const std::string flushFailure = flush->result() ? *flush->result() : flush->failure();
  if (!flushFailure.empty()) failures.push_back(folder + " is write fail: " + flushFailure);
  const bool filesFlushed = flushFailure.empty();
  auto commit = [&](auto& prepare, const Exclude::OuterSide& side, BackgroundWorker& worker) {
    Exclude::PreparedManifest prepared;
    if (prepare->result()) {
      prepared = std::move(*prepare->result());
    } else {
      prepared.failure = folder + side.manifestName + " is write fail: " + prepare->failure();
    }
    return worker.Run([folder, side, prepared = std::move(prepared), filesFlushed] {
      return Exclude::CommitOuterSide(folder, side, prepared, filesFlushed);
    });
  };
  auto writeSrc = commit(prepareSrc, src, BackgroundWorker::Shared());
  auto writeRes = commit(prepareRes, res, BackgroundWorker::Beside());
  // The tables are final now: the Comparison that follows finds its names worked out.
  StartDiffering();
  co_await Engine::WaitUntilDone(*writeSrc);
  co_await Engine::WaitUntilDone(*writeRes);
  auto replaced = std::make_shared<std::vector<Exclude::OpenFile>>();
  for (auto* write : {writeSrc.get(), writeRes.get()}) {
    if (!write->result()) {
      failures.push_back(folder + " is write fail: " + write->failure());
      continue;
    }
    Append(failures, write->result()->failures);
    for (auto& file : write->result()->replaced) replaced->push_back(std::move(file));
  }
  // Giving back the old manifest's disk space is nobody's wait.
  if (!replaced->empty()) {
    BackgroundWorker::Beside().Run([replaced] {
      replaced->clear();
      return 0;
    });
  }
  for (const auto& text : failures) {
    Engine::Debug::LogError("HotUpdate: " + text);
    ReportStage(-1, 1, 1, text);
  }
}

Engine::Routine HotUpdateController::CommitStagedFiles(int srcDownFailCount, int resDownFailCount,
                                                      std::vector<StreamingNMSPtr> arrived) {
  std::vector<Exclude::StagedSide> sides(2);
  sides[0].sub = "Lua/";
  sides[0].manifestName = std::string(AppMgr::SrcVersionsStreaming);
  sides[0].revisionName = std::string(AppMgr::SrcRevision);
  sides[0].commit = srcDownFailCount == 0;
  sides[0].manifest = outerSrcDic;
  sides[0].revision = finalSrcRevisionCode;
  sides[1].sub = "Res/";
  sides[1].manifestName = std::string(AppMgr::ResVersionsStreaming);
  sides[1].revisionName = std::string(AppMgr::ResRevision);
  sides[1].commit = resDownFailCount == 0;
  sides[1].manifest = outerResDic;
  sides[1].revision = finalResRevisionCode;
  for (const auto& entry : arrived) sides[entry->ftype == kScript ? 0 : 1].arrived.push_back(entry);

  const std::string folder = AppMgr::PersistentDataPath();
  auto commit = BackgroundWorker::Shared().Run([folder, sides] { return Exclude::CommitStaged(folder, sides); });
  co_await Engine::WaitUntilDone(*commit);
  std::vector<std::string> failures;
  if (commit->result()) {
    // Only a side whose files are in place records them, so the outside lists never name a
    // file that is still in Staging/. A side with a failure records nothing.
    for (std::size_t s = 0; s < sides.size(); ++s) {
      if (!commit->result()->moved[s]) continue;
      for (const auto& entry : sides[s].arrived) Record(entry);
    }
    failures = std::move(commit->result()->failures);
    for (const auto& text : commit->result()->warnings) Engine::Debug::LogWarning("HotUpdate: " + text);
  } else {
    failures.push_back(folder + " is write fail: " + commit->failure());
  }
  for (const auto& text : failures) {
    Engine::Debug::LogError("HotUpdate: " + text);
    ReportStage(-1, 1, 1, text);
  }
}

Engine::Routine HotUpdateController::RecordSidesWithNothingToFetch() {
  const std::string folder = AppMgr::PersistentDataPath();
  std::vector<Exclude::OuterSide> sides;
  if (srcNeedsUpdate_ && !srcManifestFailed_) {
    sides.push_back({std::string(AppMgr::SrcVersionsStreaming), outerSrcDic, std::string(AppMgr::SrcRevision),
                     finalSrcRevisionCode});
  }
  if (resNeedsUpdate_ && !resManifestFailed_) {
    sides.push_back({std::string(AppMgr::ResVersionsStreaming), outerResDic, std::string(AppMgr::ResRevision),
                     finalResRevisionCode});
  }
  if (sides.empty()) co_return;
  // The manifest first (left as it is when it already holds the table), then the revision.
  auto write = BackgroundWorker::Shared().Run([folder, sides] {
    std::vector<std::string> failures;
    for (const auto& side : sides) {
      auto written = Exclude::CommitOuterSide(folder, side, Exclude::PrepareOuterManifest(folder, side), true);
      Append(failures, written.failures);
    }
    return failures;
  });
  co_await Engine::WaitUntilDone(*write);
  std::vector<std::string> failures = write->result() ? std::move(*write->result())
                                                      : std::vector<std::string>{folder + " is write fail: " + write->failure()};
  for (const auto& text : failures) {
    Engine::Debug::LogError("HotUpdate: " + text);
    ReportStage(-1, 1, 1, text);
  }
}

Engine::Routine HotUpdateController::FinishStagedMoves() {
  auto finish = BackgroundWorker::Shared().Run(
      [folder = AppMgr::PersistentDataPath()] { return Exclude::FinishStagedMoves(folder); });
  co_await Engine::WaitUntilDone(*finish);
  if (finish->result()) {
    for (const auto& text : finish->result()->warnings) Engine::Debug::LogWarning("HotUpdate: " + text);
    for (const auto& text : finish->result()->failures) Engine::Debug::LogError("HotUpdate: " + text);
  }
}

}  // namespace Vorn
