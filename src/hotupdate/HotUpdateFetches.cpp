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
#include "hotupdate/files/OuterFiles.h"
#include "hotupdate/files/Staging.h"

namespace Vorn {

using namespace HotUpdateParts;

// ---- waiting helpers -------------------------------------------------------------------

Engine::Routine HotUpdateController::FetchFromServer(std::string url, std::shared_ptr<Engine::WebRequest>& request,
                                                    std::uint64_t maxBytes, bool inPages) {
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
    request->SetBodyInSystemPages(inPages);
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

namespace {

// The table a parse on a worker takes equal records from: what `pending` read, once it has,
// or else `shared`; null for none (or an empty one).
const ManifestTable* ShareOf(const std::shared_ptr<ManifestTable>& shared,
                             const std::shared_ptr<Exclude::BackgroundJob<std::shared_ptr<ManifestTable>>>& pending) {
  const ManifestTable* table = shared.get();
  if (pending) {
    pending->Wait();
    table = pending->result() ? pending->result()->get() : nullptr;
  }
  return table && !table->empty() ? table : nullptr;
}

}  // namespace

Engine::Routine HotUpdateController::FetchManifest(std::string url, Exclude::NameCheck check, Table& into,
                                                  bool inPieces, bool* arrived, CoveredManifest* covered,
                                                  SharedRecords share) {
  if (arrived) *arrived = false;
  // The server's manifests are the ones read with their names checked.
  std::shared_ptr<Engine::WebRequest> request;
  // Its body (megabytes) is read once, on a worker, and then given back to the system.
  if (check == Exclude::NameCheck::Checked) {
    co_await FetchFromServer(url, request, Exclude::kManifestMaxBytes, true);
  } else {
    request = Engine::WebRequest::Get(url);
    request->SetMaxBodyBytes(Exclude::kManifestMaxBytes);
    request->SetBodyInSystemPages(true);
    request->Send();
    co_await Engine::WaitUntilDone(*request);
  }
  if (!request || !Succeeded(*request)) co_return;
  Table shared;
  // The read that fills the shared table, when it is still under way: the parse waits for it
  // on the worker rather than here, a frame or more later.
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
  // A covered manifest's bytes are hashed beside the parse, which is thrown away when they
  // are not the signed ones.
  std::shared_ptr<Exclude::BackgroundJob<std::string>> signedCheck;
  if (covered) {
    signedCheck = BackgroundWorker::Beside().Run(
        [request, release = covered->release, name = covered->name] { return release.Mismatch(name, request->bodyView()); });
  }
  // The body is parsed where it lies, in pieces on both workers at once when asked. The
  // parse jobs hold the only references to the request, so the body (megabytes) is freed on
  // a worker too, not in a frame.
  std::shared_ptr<Exclude::BackgroundJob<Exclude::ManifestRead>> parse;
  const auto texts = Exclude::ManifestPieces(request->bodyView(), inPieces ? 2 : 1);
  if (texts.size() == 1) {
    parse = BackgroundWorker::Shared().Run([request = std::move(request), check, shared, pending] {
      return Exclude::ParseManifest(request->bodyView(), check, ShareOf(shared, pending));
    });
  } else {
    std::vector<std::shared_ptr<Exclude::BackgroundJob<std::shared_ptr<Exclude::ManifestPiece>>>> reads;
    for (std::size_t k = 0; k < texts.size(); ++k) {
      BackgroundWorker& worker = k == 0 ? BackgroundWorker::Shared() : BackgroundWorker::Beside();
      reads.push_back(worker.Run([request, text = texts[k], check, first = k == 0, shared, pending] {
        return Exclude::ReadManifestPiece(text, check, first, ShareOf(shared, pending));
      }));
    }
    request.reset();
    // Joined as soon as the pieces are read. The pieces are taken out of their jobs on the
    // worker, so they are freed there too; they point into the shared table until they are
    // joined.
    parse = BackgroundWorker::Shared().Run([reads = std::move(reads), shared, pending] {
      std::vector<std::shared_ptr<Exclude::ManifestPiece>> pieces;
      for (const auto& read : reads) {
        read->Wait();
        if (!read->result()) throw std::runtime_error(read->failure());
        pieces.push_back(std::move(*read->result()));
      }
      return Exclude::JoinManifestPieces(pieces);
    });
  }
  // The shared table is the outer one: it is read whether or not this parse succeeds.
  if (pending) co_await ReadOuterManifest(std::move(pending), *share.table);
  co_await Engine::WaitUntilDone(*parse);
  if (signedCheck) {
    co_await Engine::WaitUntilDone(*signedCheck);
    covered->mismatch = signedCheck->result() ? *signedCheck->result() : signedCheck->failure();
    if (!covered->mismatch.empty()) {
      // The table read from the refused body is freed on the worker, not in a frame.
      BackgroundWorker::Shared().Run([parse = std::move(parse)]() mutable {
        parse->result().reset();
        return 0;
      });
      co_return;
    }
  }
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
