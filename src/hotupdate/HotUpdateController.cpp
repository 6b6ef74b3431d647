#include "hotupdate/HotUpdateController.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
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
#include "hotupdate/files/Staging.h"

namespace Vorn {

using Exclude::BackgroundWorker;
using Exclude::EntriesToDownload;
using Exclude::ManifestTable;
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

std::string SubFolder(const Exclude::StreamingNMS& entry) { return entry.ftype == kScript ? "Lua/" : "Res/"; }

std::string DownloadUrl(const std::string& hotUrl, const Exclude::StreamingNMS& entry) {
  return hotUrl + "/" + SubFolder(entry) + Exclude::UrlPathOf(entry.fileName);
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

Engine::Routine HotUpdateController::FetchFromServer(std::string url, std::shared_ptr<Engine::WebRequest>& request) {
  request = nullptr;
  // Anything but an http(s) address would be read as a local path or file:// URL: such a
  // server is not configured, and its fetches fail as an unreachable server's do.
  if (std::string problem = Exclude::HotUrlProblem(AppMgr::Inst().HotURL()); !problem.empty()) {
    Exclude::WarnHotUrlOnce(problem);
    co_return;
  }
  for (int attempt = 0;; ++attempt) {
    request = Engine::WebRequest::Get(url);
    settings_.Prepare(*request);
    request->Send();
    co_await Engine::WaitUntilDone(*request);
    if (Succeeded(*request)) co_return;
    if (!Exclude::IsTransient(*request) || attempt >= settings_.retries) break;
    co_await Engine::WaitForSeconds(Exclude::RetryDelay(attempt));
  }
  Engine::Debug::LogWarning("HotUpdate: " + Exclude::DescribeFailure(*request, settings_));
}

Engine::Routine HotUpdateController::Fetch(std::string url, std::optional<std::string>& text, bool fromServer) {
  std::shared_ptr<Engine::WebRequest> request;
  if (fromServer) {
    co_await FetchFromServer(std::move(url), request);
  } else {
    request = Engine::WebRequest::Get(std::move(url));
    request->Send();
    co_await Engine::WaitUntilDone(*request);
  }
  if (request && Succeeded(*request)) text = request->body();
}

Engine::Routine HotUpdateController::FetchRevision(std::string url, std::int32_t& revision, bool fromServer) {
  std::optional<std::string> text;
  co_await Fetch(std::move(url), text, fromServer);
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

Engine::Routine HotUpdateController::FetchManifest(std::string url, Exclude::NameCheck check, Table& into,
                                                  bool inPieces, bool* arrived) {
  if (arrived) *arrived = false;
  // The server's manifests are the ones read with their names checked.
  std::shared_ptr<Engine::WebRequest> request;
  if (check == Exclude::NameCheck::Checked) {
    co_await FetchFromServer(url, request);
  } else {
    request = Engine::WebRequest::Get(url);
    request->Send();
    co_await Engine::WaitUntilDone(*request);
  }
  if (!request || !Succeeded(*request)) co_return;
  // The body is parsed where it lies, in pieces on both workers at once when asked. The
  // parse jobs hold the only references to the request, so the body (megabytes) is freed on
  // a worker too, not in a frame.
  std::shared_ptr<Exclude::BackgroundJob<Exclude::ManifestRead>> parse;
  const auto texts = Exclude::ManifestPieces(request->body(), inPieces ? 2 : 1);
  if (texts.size() == 1) {
    parse = BackgroundWorker::Shared().Run(
        [request = std::move(request), check] { return Exclude::ParseManifest(request->body(), check); });
  } else {
    std::vector<std::shared_ptr<Exclude::BackgroundJob<std::shared_ptr<Exclude::ManifestPiece>>>> reads;
    for (std::size_t k = 0; k < texts.size(); ++k) {
      BackgroundWorker& worker = k == 0 ? BackgroundWorker::Shared() : BackgroundWorker::Beside();
      reads.push_back(worker.Run(
          [request, text = texts[k], check, first = k == 0] { return Exclude::ReadManifestPiece(text, check, first); }));
    }
    request.reset();
    for (const auto& read : reads) co_await Engine::WaitUntilDone(*read);
    // The pieces are taken out of their jobs on the worker, so they are freed there too.
    parse = BackgroundWorker::Shared().Run([reads = std::move(reads)] {
      std::vector<std::shared_ptr<Exclude::ManifestPiece>> pieces;
      for (const auto& read : reads) {
        if (!read->result()) throw std::runtime_error(read->failure());
        pieces.push_back(std::move(*read->result()));
      }
      return Exclude::JoinManifestPieces(pieces);
    });
  }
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
  if (arrived) *arrived = true;
}

void HotUpdateController::FailSideManifest(std::uint8_t side, const std::string& url) {
  (side == kScript ? srcManifestFailed_ : resManifestFailed_) = true;
  ReportStage(-1, 1, 1, url + " is download fail");
}

HotUpdateController::OuterRead HotUpdateController::StartOuterManifestRead(std::string path) {
  return BackgroundWorker::Beside().Run([path] {
    auto text = Exclude::ReadWholeFile(path);
    return text ? Exclude::ParseManifest(*text).table : ManifestTable{};
  });
}

Engine::Routine HotUpdateController::ReadOuterManifest(OuterRead read, Table& into) {
  co_await Engine::WaitUntilDone(*read);
  if (read->result()) AddTable(into, std::move(*read->result()));
}

Engine::Routine HotUpdateController::WaitForBackgroundWork() {
  // Work handed over by a check that was stopped may still read the tables; each worker runs
  // its tasks in order, so once its last one is done every earlier one is.
  for (BackgroundWorker* worker : {&BackgroundWorker::Shared(), &BackgroundWorker::Beside()}) {
    if (auto last = worker->last()) co_await Engine::WaitUntilDone(*last);
  }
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
  if (finishCall) finishCall(netRevision != 0 && innerRevision < netRevision);
}

// ---- in/out check ----------------------------------------------------------------------

Engine::Routine HotUpdateController::CheckInOutVersion(std::function<void()> endCall_) {
  differing_.reset();
  for (Table* table : {&innerSrcDic, &outerSrcDic, &innerResDic, &outerResDic}) Discard(*table);
  const std::string inner = AppMgr::StreamingAssetsPath();
  const std::string outer = AppMgr::PersistentDataPath();
  // A staged update that was cut short is finished before its outer files are read.
  co_await FinishStagedMoves();

  co_await FetchRevision(inner + std::string(AppMgr::SrcRevision), innerSrcRevision);
  co_await ReadOuterRevision(outer + std::string(AppMgr::SrcRevision), outerSrcRevision);
  co_await FetchRevision(inner + std::string(AppMgr::ResRevision), innerResRevision);
  co_await ReadOuterRevision(outer + std::string(AppMgr::ResRevision), outerResRevision);

  // The inner and outer manifests are independent reads: the outer ones are read on the
  // second worker while the inner ones are fetched and parsed.
  const bool src = innerSrcRevision < outerSrcRevision;
  const bool res = innerResRevision < outerResRevision;
  OuterRead outerSrc = src ? StartOuterManifestRead(outer + std::string(AppMgr::SrcVersionsStreaming)) : nullptr;
  OuterRead outerRes = res ? StartOuterManifestRead(outer + std::string(AppMgr::ResVersionsStreaming)) : nullptr;
  if (src) {
    co_await FetchManifest(inner + std::string(AppMgr::SrcVersionsStreaming), Exclude::NameCheck::None, innerSrcDic);
  }
  if (res) {
    co_await FetchManifest(inner + std::string(AppMgr::ResVersionsStreaming), Exclude::NameCheck::None, innerResDic);
  }
  if (src) co_await ReadOuterManifest(std::move(outerSrc), outerSrcDic);
  if (res) co_await ReadOuterManifest(std::move(outerRes), outerResDic);
  const bool compare = src || res;
  if (compare) co_await DoComparison();
  if (endCall_) endCall_();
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
  settings_ = Exclude::HotSettings::FromDefinitions();
  ReportStage(1);

  const std::string hotUrl = AppMgr::Inst().HotURL();
  std::int32_t neterSrcRevision = 0;
  Engine::Debug::Log("热更地址：" + hotUrl);
  co_await FetchRevision(hotUrl + "/" + std::string(AppMgr::SrcRevision), neterSrcRevision, true);
  std::int32_t neterResRevision = 0;
  co_await FetchRevision(hotUrl + "/" + std::string(AppMgr::ResRevision), neterResRevision, true);
  Engine::Debug::Log("热更版本号 Src innerSrcRevision:" + std::to_string(innerSrcRevision) +
                     ", outerSrcRevision:" + std::to_string(outerSrcRevision) +
                     ", neterSrcRevision:" + std::to_string(neterSrcRevision));
  Engine::Debug::Log("热更版本号 Res innerResRevision:" + std::to_string(innerResRevision) +
                     ", outerResRevision:" + std::to_string(outerResRevision) +
                     ", neterResRevision:" + std::to_string(neterResRevision));

  const bool src = innerSrcRevision < neterSrcRevision && outerSrcRevision < neterSrcRevision;
  const bool res = innerResRevision < neterResRevision && outerResRevision < neterResRevision;
  srcNeedsUpdate_ = src;
  resNeedsUpdate_ = res;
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
  const std::string url = AppMgr::Inst().HotURL() + "/" + std::string(AppMgr::SrcVersionsStreaming);
  bool arrived = false;
  co_await FetchManifest(url, Exclude::NameCheck::Checked, neterSrcDic, true, &arrived);
  if (!arrived) FailSideManifest(kScript, url);
  CallNext();
}

Engine::Routine HotUpdateController::ReadRemoteResStreaming() {
  const std::string url = AppMgr::Inst().HotURL() + "/" + std::string(AppMgr::ResVersionsStreaming);
  bool arrived = false;
  co_await FetchManifest(url, Exclude::NameCheck::Checked, neterResDic, true, &arrived);
  if (!arrived) FailSideManifest(kResource, url);
  CallNext();
}

Engine::Routine HotUpdateController::ReadLocalSrcStreaming() {
  if (innerSrcDic->empty()) {
    co_await FetchManifest(AppMgr::StreamingAssetsPath() + std::string(AppMgr::SrcVersionsStreaming),
                           Exclude::NameCheck::None, innerSrcDic, true);
  }
  CallNext();
}

Engine::Routine HotUpdateController::ReadLocalResStreaming() {
  if (innerResDic->empty()) {
    co_await FetchManifest(AppMgr::StreamingAssetsPath() + std::string(AppMgr::ResVersionsStreaming),
                           Exclude::NameCheck::None, innerResDic, true);
  }
  CallNext();
}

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
  if (Exclude::StreamingNMS* stored = outer->Find(entry->fileName)) {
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
    for (const auto& text : *finish->result()) Engine::Debug::LogError("HotUpdate: " + text);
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
  differing_.reset();  // before the tables go, so that the worker frees them
  for (Table* table : {&innerSrcDic, &outerSrcDic, &neterSrcDic, &innerResDic, &outerResDic, &neterResDic}) {
    Discard(*table);
  }
  // Loaded assets are held by reference count here, so nothing unused stays to release.
  if (std::function<void()> call = endCall) call();
  Close();
}

}  // namespace Vorn
