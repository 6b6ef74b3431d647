#include "hotupdate/HotUpdateController.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/AppMgr.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/WebRequest.h"
#include "hotupdate/BackgroundWork.h"
#include "hotupdate/DownloadController.h"
#include "hotupdate/files/OuterFiles.h"

namespace Vorn {

using Exclude::BackgroundWorker;
using Exclude::EntriesToDownload;
using Exclude::ManifestTable;
using Exclude::NamesToList;
using Exclude::StreamingNMSPtr;

namespace {

constexpr std::uint8_t kScript = 1;
constexpr std::uint8_t kResource = 2;

bool Succeeded(const Engine::WebRequest& request) {
  return request.result() == Engine::WebRequest::Result::Success;
}

// A file name as it appears in a log line: quoted, with anything unprintable escaped.
std::string Quoted(const std::string& name) {
  return nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Append(std::vector<std::string>& list, std::vector<std::string>& names) {
  list.insert(list.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

}  // namespace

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

// ---- waiting helpers -------------------------------------------------------------------

Engine::Routine HotUpdateController::Fetch(std::string url, std::optional<std::string>& text) {
  auto request = Engine::WebRequest::Get(std::move(url));
  request->Send();
  co_await Engine::WaitUntilDone(*request);
  if (Succeeded(*request)) text = request->body();
}

Engine::Routine HotUpdateController::FetchRevision(std::string url, std::int32_t& revision) {
  std::optional<std::string> text;
  co_await Fetch(std::move(url), text);
  if (text) revision = Exclude::ParseRevision(*text);
}

Engine::Routine HotUpdateController::ReadOuterRevision(std::string path, std::int32_t& revision) {
  auto read = BackgroundWorker::Shared().Run([path] { return Exclude::ReadWholeFile(path); });
  co_await Engine::WaitUntilDone(*read);
  if (read->result() && *read->result()) revision = Exclude::ParseRevision(**read->result());
}

void HotUpdateController::Discard(Table& table) {
  if (!table->empty()) {
    // Freeing a manifest of 100,000 records takes longer than a frame: the worker does it.
    BackgroundWorker::Shared().Run([old = std::move(table)]() mutable {
      old.reset();
      return 0;
    });
  }
  table = std::make_shared<ManifestTable>();
}

void HotUpdateController::AddTable(Table& into, ManifestTable&& read) {
  // Tables are replaced, never changed in place, while background work may still read the
  // old one (a check that was stopped mid-way).
  if (into->empty()) {
    into = std::make_shared<ManifestTable>(std::move(read));
    return;
  }
  auto merged = std::make_shared<ManifestTable>(*into);
  for (const auto& entry : read) merged->Add(entry);
  into = std::move(merged);
}

Engine::Routine HotUpdateController::FetchManifest(std::string url, Exclude::NameCheck check, Table& into) {
  auto request = Engine::WebRequest::Get(url);
  request->Send();
  co_await Engine::WaitUntilDone(*request);
  if (!Succeeded(*request)) co_return;
  // The body is parsed where it lies; this frame keeps the request alive meanwhile.
  auto parse = BackgroundWorker::Shared().Run(
      [request, check] { return Exclude::ParseManifest(request->body(), check); });
  co_await Engine::WaitUntilDone(*parse);
  if (!parse->result()) {
    Engine::Debug::LogError("HotUpdate: reading the manifest " + url + " failed: " + parse->failure());
    co_return;
  }
  for (const auto& refused : parse->result()->refused) {
    Engine::Debug::LogWarning("HotUpdate: skipped the entry " + Quoted(refused.fileName) + " of " + url + ": " +
                              refused.reason);
  }
  AddTable(into, std::move(parse->result()->table));
}

Engine::Routine HotUpdateController::ReadOuterManifest(std::string path, Table& into) {
  auto read = BackgroundWorker::Shared().Run([path] {
    auto text = Exclude::ReadWholeFile(path);
    return text ? Exclude::ParseManifest(*text).table : ManifestTable{};
  });
  co_await Engine::WaitUntilDone(*read);
  if (read->result()) AddTable(into, std::move(*read->result()));
}

Engine::Routine HotUpdateController::WaitForBackgroundWork() {
  // Work handed over by a check that was stopped may still read the tables; the worker runs
  // tasks in order, so once the last one is done every earlier one is.
  if (auto last = BackgroundWorker::Shared().last()) co_await Engine::WaitUntilDone(*last);
}

// ---- force-update check ----------------------------------------------------------------

Engine::Routine HotUpdateController::CheckForceUpdate(std::function<void(bool)> finishCall) {
  std::int32_t innerRevision = 0;
  std::int32_t netRevision = 0;
  co_await FetchRevision(AppMgr::StreamingAssetsPath() + std::string(AppMgr::Revision), innerRevision);
  co_await FetchRevision(AppMgr::Inst().HotURL() + "/" + std::string(AppMgr::Revision), netRevision);
  Engine::Debug::Log("强更版本号: innerRevision:" + std::to_string(innerRevision) +
                     ",  netRevision:" + std::to_string(netRevision));
  if (finishCall) finishCall(netRevision != 0 && innerRevision < netRevision);
}

// ---- in/out check ----------------------------------------------------------------------

Engine::Routine HotUpdateController::CheckInOutVersion(std::function<void()> endCall_) {
  for (Table* table : {&innerSrcDic, &outerSrcDic, &innerResDic, &outerResDic}) Discard(*table);
  const std::string inner = AppMgr::StreamingAssetsPath();
  const std::string outer = AppMgr::PersistentDataPath();

  co_await FetchRevision(inner + std::string(AppMgr::SrcRevision), innerSrcRevision);
  co_await ReadOuterRevision(outer + std::string(AppMgr::SrcRevision), outerSrcRevision);
  co_await FetchRevision(inner + std::string(AppMgr::ResRevision), innerResRevision);
  co_await ReadOuterRevision(outer + std::string(AppMgr::ResRevision), outerResRevision);

  bool compare = false;
  if (innerSrcRevision < outerSrcRevision) {
    co_await FetchManifest(inner + std::string(AppMgr::SrcVersionsStreaming), Exclude::NameCheck::None, innerSrcDic);
    co_await ReadOuterManifest(outer + std::string(AppMgr::SrcVersionsStreaming), outerSrcDic);
    compare = true;
  }
  if (innerResRevision < outerResRevision) {
    co_await FetchManifest(inner + std::string(AppMgr::ResVersionsStreaming), Exclude::NameCheck::None, innerResDic);
    co_await ReadOuterManifest(outer + std::string(AppMgr::ResVersionsStreaming), outerResDic);
    compare = true;
  }
  if (compare) co_await DoComparison();
  if (endCall_) endCall_();
}

Engine::Routine HotUpdateController::DoComparison() {
  AppMgr& app = AppMgr::Inst();
  // The worker reads the outside lists in place: only this routine appends to them, and
  // only after the worker is done with them.
  auto compare = BackgroundWorker::Shared().Run(
      [outerSrc = outerSrcDic, innerSrc = innerSrcDic, outerRes = outerResDic, innerRes = innerResDic,
       srcListed = &app.outSideSrcLst, resListed = &app.outSideResLst] {
        return std::make_pair(NamesToList(*outerSrc, *innerSrc, *srcListed),
                              NamesToList(*outerRes, *innerRes, *resListed));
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
  Discard(neterSrcDic);
  Discard(neterResDic);
  downloadLst.clear();
  ReportStage(1);

  const std::string hotUrl = AppMgr::Inst().HotURL();
  std::int32_t neterSrcRevision = 0;
  Engine::Debug::Log("热更地址：" + hotUrl);
  co_await FetchRevision(hotUrl + "/" + std::string(AppMgr::SrcRevision), neterSrcRevision);
  std::int32_t neterResRevision = 0;
  co_await FetchRevision(hotUrl + "/" + std::string(AppMgr::ResRevision), neterResRevision);
  Engine::Debug::Log("热更版本号 Src innerSrcRevision:" + std::to_string(innerSrcRevision) +
                     ", outerSrcRevision:" + std::to_string(outerSrcRevision) +
                     ", neterSrcRevision:" + std::to_string(neterSrcRevision));
  Engine::Debug::Log("热更版本号 Res innerResRevision:" + std::to_string(innerResRevision) +
                     ", outerResRevision:" + std::to_string(outerResRevision) +
                     ", neterResRevision:" + std::to_string(neterResRevision));

  const bool src = innerSrcRevision < neterSrcRevision && outerSrcRevision < neterSrcRevision;
  const bool res = innerResRevision < neterResRevision && outerResRevision < neterResRevision;
  if (src || res) {
    ReportStage(2);
    if (src) {
      callLst.push_back(ReadRemoteSrcStreaming());
      callLst.push_back(ReadLocalSrcStreaming());
    }
    if (res) {
      callLst.push_back(ReadRemoteResStreaming());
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
  co_await FetchManifest(AppMgr::Inst().HotURL() + "/" + std::string(AppMgr::SrcVersionsStreaming),
                         Exclude::NameCheck::Checked, neterSrcDic);
  CallNext();
}

Engine::Routine HotUpdateController::ReadRemoteResStreaming() {
  co_await FetchManifest(AppMgr::Inst().HotURL() + "/" + std::string(AppMgr::ResVersionsStreaming),
                         Exclude::NameCheck::Checked, neterResDic);
  CallNext();
}

Engine::Routine HotUpdateController::ReadLocalSrcStreaming() {
  if (innerSrcDic->empty()) {
    co_await FetchManifest(AppMgr::StreamingAssetsPath() + std::string(AppMgr::SrcVersionsStreaming),
                           Exclude::NameCheck::None, innerSrcDic);
  }
  CallNext();
}

Engine::Routine HotUpdateController::ReadLocalResStreaming() {
  if (innerResDic->empty()) {
    co_await FetchManifest(AppMgr::StreamingAssetsPath() + std::string(AppMgr::ResVersionsStreaming),
                           Exclude::NameCheck::None, innerResDic);
  }
  CallNext();
}

void HotUpdateController::StartDownloads() {
  const std::string hotUrl = AppMgr::Inst().HotURL();
  const std::string outer = AppMgr::PersistentDataPath();
  for (const auto& entry : downloadLst) {
    const std::string sub = entry->ftype == kScript ? "Lua/" : "Res/";
    const std::string url = hotUrl + "/" + sub + Exclude::UrlPathOf(entry->fileName);
    const std::string savePath = outer + sub + entry->fileName;
    auto node = DownloadController::Builder(url, savePath, true);
    if (!node) {
      // The downloader holds a job for this URL that has not ended: follow that one.
      node = DownloadController::GetDownNode(url);
      if (node && !node->IsPlaying() && !node->IsDone()) node->Download();
    }
    entry->handler = std::move(node);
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
    co_await Engine::EndOfFrame{};
    CallNext();
    co_return;
  }

  ReportStage(4);
  StartDownloads();
  const int downloadMax = static_cast<int>(downloadLst.size());
  int doneCount = 0;
  int srcDownFailCount = 0;
  int resDownFailCount = 0;

  while (!downloadLst.empty()) {
    // One pass from the last entry down; finished entries are dropped after the pass, which
    // keeps the others in list order without moving the list once per entry.
    bool removed = false;
    for (std::size_t i = downloadLst.size(); i-- > 0;) {
      const StreamingNMSPtr& entry = downloadLst[i];
      const auto& node = entry->handler;
      if (node && !node->IsDone()) continue;
      if (node && node->Suc()) {
        Table& outer = entry->ftype == kScript ? outerSrcDic : outerResDic;
        if (Exclude::StreamingNMS* stored = outer->Find(entry->fileName)) {
          stored->md5 = entry->md5;
          stored->fileSize = entry->fileSize;
        } else {
          outer->Add(entry);
        }
      } else {
        ++(entry->ftype == kScript ? srcDownFailCount : resDownFailCount);
        ReportStage(-1, 1, 1, (node ? node->Url() : entry->fileName) + " is download fail");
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

  co_await WriteOuterFiles(srcDownFailCount, resDownFailCount);
  ReportStage(6);
  co_await Engine::EndOfFrame{};
  CallNext();
}

Engine::Routine HotUpdateController::WriteOuterFiles(int srcDownFailCount, int resDownFailCount) {
  const std::string folder = AppMgr::PersistentDataPath();
  Exclude::OuterWrite plan;
  plan.folder = folder;
  plan.srcManifest = outerSrcDic;
  plan.resManifest = outerResDic;
  if (srcDownFailCount == 0) plan.srcRevision = finalSrcRevisionCode;
  if (resDownFailCount == 0) plan.resRevision = finalResRevisionCode;
  auto write = BackgroundWorker::Shared().Run([plan = std::move(plan)] { return Exclude::WriteOuterFiles(plan); });
  co_await Engine::WaitUntilDone(*write);
  std::vector<std::string> failures;
  if (write->result()) {
    failures = std::move(*write->result());
  } else {
    failures.push_back(folder + " is write fail: " + write->failure());
  }
  for (const auto& text : failures) {
    Engine::Debug::LogError("HotUpdate: " + text);
    ReportStage(-1, 1, 1, text);
  }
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
  for (Table* table : {&innerSrcDic, &outerSrcDic, &neterSrcDic, &innerResDic, &outerResDic, &neterResDic}) {
    Discard(*table);
  }
  // Loaded assets are held by reference count here, so nothing unused stays to release.
  if (std::function<void()> call = endCall) call();
  Close();
}

}  // namespace Vorn
