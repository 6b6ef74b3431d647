// HotUpdateController's waiting helpers: fetches of the update server and the package,
// revision and manifest reads, and the tables they fill.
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
#include "hotupdate/ManifestStream.h"
#include "hotupdate/files/OuterFiles.h"
#include "hotupdate/files/Staging.h"

namespace Vorn {

using namespace HotUpdateParts;

// ---- waiting helpers -------------------------------------------------------------------

Engine::Routine HotUpdateController::FetchFromServer(std::string url, std::shared_ptr<Engine::WebRequest>& request,
                                                    std::uint64_t maxBytes,
                                                    std::function<void(Engine::WebRequest&)> prepare) {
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
    request->SetMaxBodyBytes(maxBytes);
    if (prepare) prepare(*request);
    request->Send();
    co_await Engine::WaitUntilDone(*request);
    if (Succeeded(*request)) co_return;
    if (!Exclude::IsTransient(*request) || attempt >= settings_.retries) break;
    co_await Engine::WaitForSeconds(Exclude::RetryDelay(attempt));
  }
  Engine::Debug::LogWarning("HotUpdate: " + Exclude::DescribeFailure(*request, settings_));
}

Engine::Routine HotUpdateController::Fetch(std::string url, std::optional<std::string>& text, std::uint64_t maxBytes,
                                          bool fromServer) {
  std::shared_ptr<Engine::WebRequest> request;
  if (fromServer) {
    co_await FetchFromServer(std::move(url), request, maxBytes);
  } else {
    request = Engine::WebRequest::Get(std::move(url));
    request->SetMaxBodyBytes(maxBytes);
    request->Send();
    co_await Engine::WaitUntilDone(*request);
  }
  if (request && Succeeded(*request)) text = request->body();
}

Engine::Routine HotUpdateController::FetchRevision(std::string url, std::int32_t& revision, bool fromServer) {
  std::optional<std::string> text;
  co_await Fetch(std::move(url), text, Exclude::kRevisionMaxBytes, fromServer);
  if (text) revision = Exclude::ParseRevision(*text);
}

Engine::Routine HotUpdateController::ReadLocalRevisions() {
  const std::string inner = AppMgr::StreamingAssetsPath();
  const std::string outer = AppMgr::PersistentDataPath();
  auto fetch = [](std::string url) {
    auto request = Engine::WebRequest::Get(std::move(url));
    request->SetMaxBodyBytes(Exclude::kRevisionMaxBytes);
    request->Send();
    return request;
  };
  auto read = [](std::string path) {
    return BackgroundWorker::Shared().Run([path = std::move(path)] { return Exclude::ReadWholeFile(path); });
  };
  const auto innerSrc = fetch(inner + std::string(AppMgr::SrcRevision));
  const auto innerRes = fetch(inner + std::string(AppMgr::ResRevision));
  const auto outerSrc = read(outer + std::string(AppMgr::SrcRevision));
  const auto outerRes = read(outer + std::string(AppMgr::ResRevision));
  co_await Engine::WaitUntilDone(*innerSrc);
  co_await Engine::WaitUntilDone(*innerRes);
  co_await Engine::WaitUntilDone(*outerSrc);
  co_await Engine::WaitUntilDone(*outerRes);
  if (Succeeded(*innerSrc)) innerSrcRevision = Exclude::ParseRevision(innerSrc->body());
  if (Succeeded(*innerRes)) innerResRevision = Exclude::ParseRevision(innerRes->body());
  if (outerSrc->result() && *outerSrc->result()) outerSrcRevision = Exclude::ParseRevision(**outerSrc->result());
  if (outerRes->result() && *outerRes->result()) outerResRevision = Exclude::ParseRevision(**outerRes->result());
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

void HotUpdateController::AddTable(Table& into, const Table& read) {
  if (!read) return;
  if (into->empty()) {
    into = read;
    return;
  }
  auto merged = std::make_shared<ManifestTable>(*into);
  for (const auto& entry : *read) merged->Add(entry);
  into = std::move(merged);
}

Engine::Routine HotUpdateController::FetchManifest(std::string url, Exclude::NameCheck check, Table& into,
                                                  bool* arrived, CoveredManifest* covered, SharedRecords share) {
  if (arrived) *arrived = false;
  Table shared;
  // The read that fills the shared table, when it is still under way: the pieces wait for it
  // on the workers rather than here, a frame or more later.
  OuterRead pending;
  if (share.table) {
    if (share.pending && *share.pending) {
      if ((*share.table)->empty()) {
        pending = std::exchange(*share.pending, nullptr);
      } else {
        co_await ReadOuterManifest(std::exchange(*share.pending, nullptr), *share.table);
      }
    }
    if (!pending && !(*share.table)->empty()) shared = *share.table;
  }
  // The body (megabytes) is read while it arrives, a piece at a time on both workers, and
  // never held whole; a covered manifest is hashed piece by piece too. Each attempt of a
  // fetch reads into a stream of its own.
  std::shared_ptr<Exclude::ManifestStream> stream;
  auto readAsItArrives = [&](Engine::WebRequest& request) {
    if (stream) stream->Abandon();
    stream = std::make_shared<Exclude::ManifestStream>(check, shared, pending);
    if (covered) stream->HashBytes();
    request.SetBodyReader([stream = stream](std::string_view bytes) { return stream->Feed(bytes); },
                          [stream = stream](std::uint64_t bytes) { stream->Expect(bytes); });
  };
  // The server's manifests are the ones read with their names checked.
  std::shared_ptr<Engine::WebRequest> request;
  if (check == Exclude::NameCheck::Checked) {
    co_await FetchFromServer(url, request, Exclude::kManifestMaxBytes, readAsItArrives);
  } else {
    request = Engine::WebRequest::Get(url);
    request->SetMaxBodyBytes(Exclude::kManifestMaxBytes);
    readAsItArrives(*request);
    request->Send();
    co_await Engine::WaitUntilDone(*request);
  }
  const bool fetched = request && Succeeded(*request);
  request.reset();
  Exclude::ManifestStream::Join parse;
  std::shared_ptr<Exclude::BackgroundJob<std::string>> signedCheck;
  if (fetched) {
    parse = stream->Finish();
    if (covered) signedCheck = stream->Check(covered->release, covered->name);
  } else if (stream) {
    stream->Abandon();
  }
  // The shared table is the outer one: it is read whether or not this manifest is.
  if (pending) co_await ReadOuterManifest(std::move(pending), *share.table);
  if (!parse) co_return;
  if (signedCheck) {
    co_await Engine::WaitUntilDone(*signedCheck);
    covered->mismatch = signedCheck->result() ? *signedCheck->result() : signedCheck->failure();
    if (!covered->mismatch.empty()) {
      // The table read from the refused body is freed on the worker, once it is joined.
      BackgroundWorker::Shared().Run([parse = std::move(parse)]() mutable {
        parse->Wait();
        parse->result().reset();
        return 0;
      });
      co_return;
    }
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
  auto reader = std::make_shared<Exclude::ManifestFileReader>(std::move(path));
  std::vector<std::shared_ptr<Exclude::BackgroundJob<std::shared_ptr<Exclude::ManifestPiece>>>> pieces;
  constexpr std::size_t kPieces = 2;
  for (std::size_t k = 0; k < kPieces; ++k) {
    BackgroundWorker& worker = k == 0 ? BackgroundWorker::Beside() : BackgroundWorker::Shared();
    pieces.push_back(worker.Run([reader, k] { return reader->ReadPiece(k, kPieces, Exclude::NameCheck::None); }));
  }
  // Joined as soon as the pieces are read, on the worker, where the pieces are freed too.
  return BackgroundWorker::Shared().Run([pieces = std::move(pieces)] {
    std::vector<std::shared_ptr<Exclude::ManifestPiece>> read;
    for (const auto& piece : pieces) {
      piece->Wait();
      if (!piece->result() || !*piece->result()) return std::make_shared<ManifestTable>();
      read.push_back(std::move(*piece->result()));
    }
    return std::make_shared<ManifestTable>(Exclude::JoinManifestPieces(read).table);
  });
}

Engine::Routine HotUpdateController::ReadOuterManifest(OuterRead read, Table& into) {
  co_await Engine::WaitUntilDone(*read);
  // A copy of the pointer: a parse on a worker may still be reading the job's result.
  if (read->result()) AddTable(into, *read->result());
}

Engine::Routine HotUpdateController::WaitForBackgroundWork() {
  // Work handed over by a check that was stopped may still read the tables; each worker runs
  // its tasks in order, so once its last one is done every earlier one is.
  for (BackgroundWorker* worker : {&BackgroundWorker::Shared(), &BackgroundWorker::Beside()}) {
    if (auto last = worker->last()) co_await Engine::WaitUntilDone(*last);
  }
}

}  // namespace Vorn
