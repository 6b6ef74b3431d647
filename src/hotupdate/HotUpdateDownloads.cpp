// HotUpdateController's downloads: which entries to fetch, their jobs, and the polling
// that records each finished file.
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

void HotUpdateController::StartDownloads(const std::vector<bool>& inPlace) {
  const std::string hotUrl = AppMgr::Inst().HotURL();
  const std::string outer = AppMgr::PersistentDataPath();
  const std::string saveFolder = settings_.staged ? outer + Exclude::kStagingFolder : outer;
  for (std::size_t i = 0; i < downloadLst.size(); ++i) {
    const StreamingNMSPtr& entry = downloadLst[i];
    const std::string url = DownloadUrl(hotUrl, *entry);
    const std::string savePath = saveFolder + SubFolder(*entry) + entry->fileName;
    if (i < inPlace.size() && inPlace[i]) {
      entry->handler = DownloadController::AlreadyInPlace(url, savePath);
      continue;
    }
    DownloadOptions options;
    options.stallSeconds = settings_.stallSeconds;
    options.retries = settings_.retries;
    options.caFile = settings_.caFile;
    options.compressed = true;
    options.connectionPool = Exclude::kHotUpdatePool;
    if (settings_.verify) {
      options.md5 = entry->md5;
      options.size = entry->fileSize;
    }
    if (settings_.staged) {
      options.partialPath = Exclude::PartialDataPath(outer, SubFolder(*entry), entry->fileName);
      options.partialIdPath = Exclude::PartialIdPath(outer, SubFolder(*entry), entry->fileName);
      options.partialId = entry->md5 + "\n" + std::to_string(entry->fileSize);
      options.wholeSize = entry->fileSize;
    }
    auto node = DownloadController::BuildAndRun(url, savePath, std::move(options));
    if (!node) {
      // The downloader holds a job for this URL that has not ended. Only a job that saves
      // where this update does brings the file the update records; one that a script made
      // for another path does not, so this file fails in this check.
      node = DownloadController::GetDownNode(url);
      if (node && node->SavePath() != savePath) {
        Engine::Debug::LogWarning("HotUpdate: " + url + " is being downloaded by another job to \"" + node->SavePath() +
                                  "\", not to \"" + savePath + "\"; the update counts this file as failed");
        node = nullptr;
      } else if (node && !node->IsPlaying() && !node->IsDone()) {
        node->Download();
      }
    }
    entry->handler = std::move(node);
  }
}

void HotUpdateController::Record(const StreamingNMSPtr& entry) {
  Table& outer = entry->ftype == kScript ? outerSrcDic : outerResDic;
  const Table& inner = entry->ftype == kScript ? innerSrcDic : innerResDic;
  if (Exclude::StreamingNMS* stored = outer->Find(entry->fileName)) {
    if (inner->Find(entry->fileName) == stored) {
      auto own = std::make_shared<Exclude::StreamingNMS>(*stored);
      stored = own.get();
      outer->Replace(std::move(own));
    }
    stored->md5 = entry->md5;
    stored->fileSize = entry->fileSize;
  } else {
    outer->Add(entry);
  }
}

Engine::Routine HotUpdateController::Download() {
  co_await WaitForBackgroundWork();
  auto pick = BackgroundWorker::Shared().Run(
      [neterSrc = neterSrcDic, outerSrc = outerSrcDic, innerSrc = innerSrcDic, neterRes = neterResDic,
       outerRes = outerResDic, innerRes = innerResDic] {
        return std::make_pair(EntriesToDownload(*neterSrc, *outerSrc, *innerSrc),
                              EntriesToDownload(*neterRes, *outerRes, *innerRes));
      });
  co_await Engine::WaitUntilDone(*pick);
  if (!pick->result()) {
    Engine::Debug::LogError("HotUpdate: comparing the server's manifests failed: " + pick->failure());
  } else {
    auto& [srcEntries, resEntries] = *pick->result();
    downloadLst.reserve(srcEntries.size() + resEntries.size());
    for (auto& entry : srcEntries) {
      entry->ftype = kScript;
      downloadLst.push_back(std::move(entry));
    }
    for (auto& entry : resEntries) {
      entry->ftype = kResource;
      downloadLst.push_back(std::move(entry));
    }
  }
  if (downloadLst.empty()) {
    co_await RecordSidesWithNothingToFetch();
    co_await Engine::EndOfFrame{};
    CallNext();
    co_return;
  }

  std::vector<bool> inPlace;
  if (settings_.staged) {
    auto clear = BackgroundWorker::Shared().Run(
        [folder = AppMgr::PersistentDataPath()] { return Exclude::ClearStagingFolders(folder); });
    co_await Engine::WaitUntilDone(*clear);
    if (clear->result()) {
      for (const auto& text : *clear->result()) Engine::Debug::LogWarning("HotUpdate: " + text);
    }
    auto waiting = BackgroundWorker::Shared().Run(
        [folder = AppMgr::PersistentDataPath(), entries = downloadLst, verify = settings_.verify] {
          return Exclude::WaitingInStaging(folder, entries, verify);
        });
    co_await Engine::WaitUntilDone(*waiting);
    if (waiting->result()) inPlace = std::move(*waiting->result());
  }

  ReportStage(4);
  StartDownloads(inPlace);
  const std::string hotUrl = AppMgr::Inst().HotURL();
  // Staged: the files that arrived, recorded only once their side is known to be whole.
  std::vector<StreamingNMSPtr> arrived;
  // In place: the files that arrived, relative to the writable data directory.
  std::vector<std::string> downloaded;
  const int downloadMax = static_cast<int>(downloadLst.size());
  int doneCount = 0;
  // A side whose server manifest could not be had counts as failed before any file does.
  int srcDownFailCount = srcManifestFailed_ ? 1 : 0;
  int resDownFailCount = resManifestFailed_ ? 1 : 0;

  while (!downloadLst.empty()) {
    // One pass from the last entry down; finished entries are dropped after the pass, which
    // keeps the others in list order without moving the list once per entry.
    bool removed = false;
    for (std::size_t i = downloadLst.size(); i-- > 0;) {
      const StreamingNMSPtr& entry = downloadLst[i];
      const auto& node = entry->handler;
      if (node && !node->IsDone()) continue;
      if (node && node->Suc()) {
        if (settings_.staged) {
          arrived.push_back(entry);
        } else {
          Record(entry);
          downloaded.push_back(SubFolder(*entry) + entry->fileName);
        }
      } else {
        ++(entry->ftype == kScript ? srcDownFailCount : resDownFailCount);
        std::string text = (node ? node->Url() : DownloadUrl(hotUrl, *entry)) + " is download fail";
        if (node && !node->CheckFailure().empty()) text += ": " + node->CheckFailure();
        ReportStage(-1, 1, 1, text);
      }
      entry->handler = nullptr;
      removed = true;
      ++doneCount;
      ReportStage(5, doneCount, downloadMax);
    }
    if (removed) {
      std::erase_if(downloadLst, [](const StreamingNMSPtr& entry) { return entry->handler == nullptr; });
    }
    co_await Engine::NextFrame{};
  }

  if (settings_.staged) {
    co_await CommitStagedFiles(srcDownFailCount, resDownFailCount, std::move(arrived));
  } else {
    co_await WriteOuterFiles(srcDownFailCount, resDownFailCount, std::move(downloaded));
  }
  ReportStage(6);
  co_await Engine::EndOfFrame{};
  CallNext();
}

}  // namespace Vorn
