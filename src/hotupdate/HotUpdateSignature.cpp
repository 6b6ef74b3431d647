// HotUpdateController's check of a signed release: the signature file, the revision texts
// and the server manifests, all before any file is downloaded. The check itself is
// hotupdate/files/ReleaseSignature's; this file fetches and asks.
#include "hotupdate/HotUpdateController.h"

#include <string>
#include <utility>

#include "core/AppMgr.h"
#include "engine/Debug.h"
#include "hotupdate/BackgroundWork.h"
#include "hotupdate/HotUpdateParts.h"

namespace Vorn {

using namespace HotUpdateParts;

Engine::Routine HotUpdateController::FetchSignedRelease(const std::optional<std::string>& srcRevisionText,
                                                       const std::optional<std::string>& resRevisionText, bool src,
                                                       bool res, bool& verified) {
  verified = false;
  const std::string hotUrl = AppMgr::Inst().HotURL();
  auto refuse = [](const std::string& why) {
    Engine::Debug::LogError("HotUpdate: the release's signature does not verify: " + why +
                            "; nothing is downloaded");
  };
  if (!settings_.releaseKeyProblem.empty()) {
    refuse("the build's public keys cannot be read: " + settings_.releaseKeyProblem);
    co_return;
  }
  const std::string signatureUrl = hotUrl + "/" + std::string(Exclude::kReleaseSignatureName);
  std::optional<std::string> signatureText;
  co_await Fetch(signatureUrl, signatureText, Exclude::kReleaseSignatureMaxBytes, true);
  if (!signatureText) {
    refuse(signatureUrl + " could not be fetched");
    co_return;
  }
  auto check = BackgroundWorker::Shared().Run([text = std::move(*signatureText), keys = settings_.releaseKeys] {
    return Exclude::VerifyReleaseSignature(text, keys);
  });
  co_await Engine::WaitUntilDone(*check);
  if (!check->result() || !check->result()->release) {
    refuse(check->result() ? check->result()->problem : check->failure());
    co_return;
  }
  const Exclude::VerifiedRelease& release = *check->result()->release;
  for (const auto& [name, text] : {std::pair{AppMgr::SrcRevision, &srcRevisionText},
                                   std::pair{AppMgr::ResRevision, &resRevisionText}}) {
    if (!*text) continue;  // that side is not updated
    if (std::string mismatch = release.Mismatch(name, **text); !mismatch.empty()) {
      refuse(mismatch);
      co_return;
    }
  }

  struct Side {
    bool needed;
    std::string_view name;
    Table* table;
    std::uint8_t code;
    Table* outer;
  };
  for (const Side& side : {Side{src, AppMgr::SrcVersionsStreaming, &neterSrcDic, kScript, &outerSrcDic},
                           Side{res, AppMgr::ResVersionsStreaming, &neterResDic, kResource, &outerResDic}}) {
    if (!side.needed) continue;
    const std::string url = hotUrl + "/" + std::string(side.name);
    CoveredManifest covered{release, std::string(side.name), {}};
    bool arrived = false;
    co_await FetchManifest(url, Exclude::NameCheck::Checked, *side.table, &arrived, &covered, {side.outer, nullptr});
    if (!covered.mismatch.empty()) {
      Discard(neterSrcDic);
      Discard(neterResDic);
      refuse(covered.mismatch);
      co_return;
    }
    // A manifest that could not be had fails its side as it does unsigned, once stage 2 is
    // out; the signature stands for the rest.
    if (!arrived) unfetchedManifests_.emplace_back(side.code, url);
  }
  serverManifestsFetched_ = true;
  verified = true;
}

}  // namespace Vorn
