#include "hotupdate/DownloadController.h"

#include <filesystem>
#include <string_view>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/WebRequest.h"
#include "hotupdate/BackgroundWork.h"
#include "hotupdate/files/VersionFiles.h"

namespace Vorn {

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

std::shared_ptr<DownNode> DownloadController::GetDownNode(const std::string& url) {
  Init();
  const auto& table = __instance__->dic;
  const auto it = table.find(url);
  return it == table.end() ? nullptr : it->second;
}

Engine::Routine DownloadController::Transfer(std::shared_ptr<DownNode> node) {
  bool stored = false;
  auto request = Engine::WebRequest::Get(node->Url());
  request->Send();
  co_await Engine::WaitUntilDone(*request);
  if (request->result() != Engine::WebRequest::Result::Success) {
    std::string text = "Load Fail: GET " + node->Url() + ": " + Engine::ResultName(request->result());
    if (request->responseCode() != 0) text += " (status " + std::to_string(request->responseCode()) + ")";
    if (!request->error().empty()) text += ": " + request->error();
    Engine::Debug::Log(text);
  } else {
    // The request stays alive in this frame while the worker reads its body.
    auto write = Exclude::BackgroundWorker::Shared().Run(
        [request, path = node->SavePath()] { return StoreDownloadedFile(path, request->body()); });
    co_await Engine::WaitUntilDone(*write);
    const std::string error = write->result() ? *write->result() : write->failure();
    if (error.empty()) {
      stored = true;
    } else {
      Engine::Debug::Log("Load Fail: GET " + node->Url() + ": write failed: " + error);
    }
  }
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
