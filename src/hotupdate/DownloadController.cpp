#include "hotupdate/DownloadController.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <filesystem>
#include <string_view>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/WebRequest.h"
#include "hotupdate/BackgroundWork.h"
#include "hotupdate/HotSettings.h"
#include "hotupdate/files/ByteRange.h"
#include "hotupdate/files/VersionFiles.h"
#include "util/Md5.h"

namespace Vorn {

using Exclude::BackgroundWorker;

namespace {

// Writes a downloaded body to savePath + ".tmp" and renames it over savePath, so an older
// file at savePath is replaced in one step and is never missing, whatever fails. The folder
// is everything up to the last "/"; a path without one has no folder and fails.
std::string StoreDownloadedFile(const std::string& savePath, const std::string& body) {
  const auto slash = savePath.rfind('/');
  if (slash == std::string::npos) return "save path \"" + savePath + "\" has no folder";
  std::error_code ec;
  const std::filesystem::path folder = savePath.substr(0, slash + 1);
  std::filesystem::create_directories(folder, ec);
  if (ec) return "cannot create folder \"" + folder.string() + "\": " + ec.message();
  // No flush per file: the controller flushes the whole folder once before it records the
  // downloads in the outer manifest.
  return Exclude::WriteFileAtomically(savePath, body, false);
}

struct Stored {
  std::string checkFailure;  // the body is not the file the manifest names
  std::string writeError;
};

// Checks the whole body (prefix + rest) against the manifest's size and md5 when asked,
// then stores it and drops any kept part. A body that fails its checks is not stored, and
// its kept part goes too: it would only be continued into the same wrong file.
Stored CheckAndStore(const std::string& savePath, std::string prefix, const std::string& rest,
                     const DownloadOptions& options) {
  if (!prefix.empty()) prefix += rest;
  const std::string& body = prefix.empty() ? rest : prefix;
  Stored stored;
  if (!prefix.empty() && options.wholeSize && static_cast<std::int64_t>(body.size()) != *options.wholeSize) {
    // A continued body is always checked: a kept part and a rest that do not add up to the
    // file would be installed short or long.
    stored.checkFailure = "size check failed: the kept part and the rest make " + std::to_string(body.size()) +
                          " bytes, the manifest says " + std::to_string(*options.wholeSize);
  } else if (options.size && static_cast<std::int64_t>(body.size()) != *options.size) {
    stored.checkFailure = "size check failed: " + std::to_string(body.size()) + " bytes arrived, the manifest says " +
                          std::to_string(*options.size);
  } else if (options.md5) {
    const std::string md5 = Md5::LowerHex(Md5::Compute(body));
    if (md5 != *options.md5) stored.checkFailure = "md5 check failed: the file's md5 is " + md5 + ", the manifest says " + *options.md5;
  }
  if (stored.checkFailure.empty()) stored.writeError = StoreDownloadedFile(savePath, body);
  if (!options.partialPath.empty()) {
    std::error_code ec;
    std::filesystem::remove(options.partialPath, ec);
    std::filesystem::remove(options.partialIdPath, ec);
  }
  return stored;
}

// The kept part of an earlier job for the same version of the file, or "" (and any part of
// another version is dropped).
std::string ReadKeptPart(const DownloadOptions& options) {
  auto id = Exclude::ReadWholeFile(options.partialIdPath);
  if (id && *id == options.partialId) {
    if (auto part = Exclude::ReadWholeFile(options.partialPath)) return *part;
  }
  std::error_code ec;
  std::filesystem::remove(options.partialPath, ec);
  std::filesystem::remove(options.partialIdPath, ec);
  return {};
}

// Flushes a folder's entries (a rename done in it) to the disk.
bool FlushFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

// Keeps a body cut short for the next job. The part is on the disk, bytes and name, before its
// id is written, so an id never names a part that a power cut left damaged, and a part
// without its id (a crash in between) is never continued.
int KeepPart(const DownloadOptions& options, const std::string& part) {
  std::error_code ec;
  std::filesystem::remove(options.partialIdPath, ec);
  const std::filesystem::path partPath = options.partialPath;
  if (Exclude::WriteFileAtomically(partPath, part, true).empty() && FlushFolder(partPath.parent_path())) {
    Exclude::WriteFileAtomically(options.partialIdPath, options.partialId, false);
  }
  return 0;
}

}  // namespace

Engine::Ref<DownloadController> DownloadController::__instance__;

void DownloadController::Init() {
  if (__instance__) return;
  Engine::GameObject* object = Engine::GameObject::Create("DownloadManager");
  __instance__ = object->AddComponent<DownloadController>();
  Engine::DontDestroyOnLoad(object);
}

std::shared_ptr<DownNode> DownloadController::Builder(const std::string& url, const std::string& path, bool run) {
  Init();
  auto& table = __instance__->dic;
  if (auto known = table.find(url); known != table.end() && !known->second->IsDone()) return nullptr;
  auto node = DownNode::Builder(url, path);
  if (run) node->Download();
  table.insert_or_assign(url, node);
  return node;
}

std::shared_ptr<DownNode> DownloadController::BuildAndRun(const std::string& url, const std::string& path,
                                                          DownloadOptions options) {
  Init();
  auto& table = __instance__->dic;
  if (auto known = table.find(url); known != table.end() && !known->second->IsDone()) return nullptr;
  auto node = DownNode::Builder(url, path);
  node->options_ = std::move(options);
  node->Download();
  table.insert_or_assign(url, node);
  return node;
}

std::shared_ptr<DownNode> DownloadController::AlreadyInPlace(const std::string& url, const std::string& path) {
  auto node = DownNode::Builder(url, path);
  node->isDone_ = true;
  node->suc_ = true;
  return node;
}

std::shared_ptr<DownNode> DownloadController::GetDownNode(const std::string& url) {
  Init();
  const auto& table = __instance__->dic;
  const auto it = table.find(url);
  return it == table.end() ? nullptr : it->second;
}

Engine::Routine DownloadController::Transfer(std::shared_ptr<DownNode> node) {
  const DownloadOptions options = node->options_;
  const bool resumable = !options.partialPath.empty();
  // The body received so far: a part kept by an earlier job for the same version, or what an
  // earlier try of this job received before its connection broke.
  std::string have;
  if (resumable) {
    auto read = BackgroundWorker::Shared().Run([options] { return ReadKeptPart(options); });
    co_await Engine::WaitUntilDone(*read);
    if (read->result()) have = std::move(*read->result());
  }

  // The file's size when the job knows it (checked or staged); a body is never let grow past it.
  std::optional<std::uint64_t> knownSize;
  if (const auto size = options.wholeSize ? options.wholeSize : options.size; size && *size >= 0) {
    knownSize = static_cast<std::uint64_t>(*size);
  }
  std::shared_ptr<Engine::WebRequest> request;
  bool arrived = false;
  std::string failure;
  for (int attempt = 0;; ++attempt) {
    request = Engine::WebRequest::Get(node->Url());
    request->SetStallTimeout(options.stallSeconds);
    if (!options.caFile.empty()) request->SetTrustedCaFile(options.caFile);
    request->SetConnectionPool(options.connectionPool);
    // With a known size, a body that passes it is cut off there instead of held whole (the
    // whole size, as a server may answer a range request with the whole file).
    if (knownSize) request->SetMaxBodyBytes(*knownSize);
    // A continued part is asked for as it lies on the server: a range of a compressed answer
    // would be a range of the compressed form.
    request->SetAcceptCompressed(options.compressed && have.empty());
    if (!have.empty()) request->SetRequestHeader("Range", Exclude::RangeFrom(have.size()));
    request->Send();
    co_await Engine::WaitUntilDone(*request);
    const long status = request->responseCode();
    const std::optional<std::uint64_t> whole =
        !have.empty() && status == 206
            ? Exclude::RangeToEnd(request->GetResponseHeader("Content-Range"), have.size(), options.wholeSize)
            : std::nullopt;
    const bool continues = whole.has_value();
    if (request->result() == Engine::WebRequest::Result::Success && (status != 206 || continues)) {
      if (continues && have.size() + request->body().size() != *whole) {
        // The answer ended before the range it announced: start again from the first byte.
        have.clear();
        --attempt;
        continue;
      }
      if (!continues) have.clear();  // the server sent the whole file
      arrived = true;
      break;
    }
    if (!have.empty() && (status == 416 || (status == 206 && !continues))) {
      // The server cannot continue the kept part: start again from the first byte.
      have.clear();
      --attempt;
      continue;
    }
    if (resumable && request->result() == Engine::WebRequest::Result::ConnectionError) {
      // Keep what arrived of a body cut short, for the next try or the next job.
      if (continues) {
        have += request->body();
      } else if (status == 200) {
        have = request->body();
      }
    }
    if (request->failure() == Engine::WebRequest::Failure::TooLarge && knownSize) {
      node->checkFailure_ = "size check failed: the body runs past the " + std::to_string(*knownSize) +
                            " bytes the manifest says";
    }
    if (!Exclude::IsTransient(*request) || attempt >= options.retries) {
      failure = "Load Fail: GET " + node->Url() + ": " + Engine::ResultName(request->result());
      if (status != 0) failure += " (status " + std::to_string(status) + ")";
      if (!request->error().empty()) failure += ": " + request->error();
      break;
    }
    co_await Engine::WaitForSeconds(Exclude::RetryDelay(attempt));
  }

  bool stored = false;
  if (arrived) {
    // The request stays alive in this frame while the worker reads its body.
    auto write = BackgroundWorker::Shared().Run(
        [request, prefix = std::move(have), options, path = node->SavePath()]() mutable {
          return CheckAndStore(path, std::move(prefix), request->body(), options);
        });
    co_await Engine::WaitUntilDone(*write);
    if (!write->result()) {
      node->checkFailure_ = "write failed: " + write->failure();
      failure = "Load Fail: GET " + node->Url() + ": " + node->checkFailure_;
    } else if (!write->result()->checkFailure.empty()) {
      node->checkFailure_ = write->result()->checkFailure;
      failure = "Load Fail: GET " + node->Url() + ": " + node->checkFailure_;
    } else if (!write->result()->writeError.empty()) {
      node->checkFailure_ = "write failed: " + write->result()->writeError;
      failure = "Load Fail: GET " + node->Url() + ": " + node->checkFailure_;
    } else {
      stored = true;
    }
  } else if (resumable && !have.empty()) {
    auto keep = BackgroundWorker::Shared().Run([options, part = std::move(have)] { return KeepPart(options, part); });
    co_await Engine::WaitUntilDone(*keep);
  }
  if (!stored) Engine::Debug::Log(failure);
  node->suc_ = stored;
  node->isPlaying_ = false;
  node->isDone_ = true;
}

std::shared_ptr<DownNode> DownNode::Builder(std::string url, std::string savePath) {
  return std::make_shared<DownNode>(std::move(url), std::move(savePath));
}

void DownNode::Download(const std::function<void(const std::string&)>& call) {
  if (isPlaying_ || isDone_) {
    if (call) call(State());
    return;
  }
  isPlaying_ = true;
  isDone_ = false;
  suc_ = false;
  DownloadController::Init();
  DownloadController* controller = DownloadController::__instance__.Get();
  if (controller->StartRoutine(controller->Transfer(shared_from_this())) == 0) {
    // The controller's object was deactivated by someone: the job cannot run, so it ends.
    Engine::Debug::Log("Load Fail: GET " + url_ + ": the object \"DownloadManager\" is not active");
    isPlaying_ = false;
    isDone_ = true;
  }
}

std::string DownNode::State() const {
  if (!isPlaying_ && !isDone_) return "Download has not started yet";
  if (isPlaying_ && !isDone_) return "Downloading...";
  if (!isPlaying_ && isDone_) return "Download is Done";
  return "Error State";
}

}  // namespace Vorn
