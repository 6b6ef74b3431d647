#pragma once
// The hot update: three checks that scripts start, each run as routines on the controller's
// own scene object "HotUpdate".
//   StartCheckForceUpdate: is the server's "revision" newer than the package's?
//   StartCheckInOut:       which files of earlier updates (the outer copies) replace the
//                          package's (the inner copies)? Extends AppMgr's outside lists.
//   StartHotCheck:         download what the server has newer, rewrite the outer manifests
//                          and revision files, extend the outside lists; progress goes to
//                          checkCall as stage codes, the end to endCall.
// Main thread only. Reading and comparing manifests and every file write run on the hot
// update's background worker while the routine waits, so a manifest of any size never holds
// up a frame.
// The check flow is in HotUpdateController.cpp; the waits it uses in HotUpdateFetches.cpp, a
// signed release's check in HotUpdateSignature.cpp, the downloads in HotUpdateDownloads.cpp
// and the writes after them in HotUpdateCommit.cpp.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Ref.h"
#include "engine/WebRequest.h"
#include "hotupdate/BackgroundWork.h"
#include "hotupdate/HotSettings.h"
#include "hotupdate/files/ReleaseSignature.h"
#include "hotupdate/files/VersionFiles.h"

namespace Vorn {

class HotUpdateController final : public Engine::Behaviour {
 public:
  using CheckCall = std::function<void(int stage, int done, int count, const std::string& text)>;

  // The instance, created with its object "HotUpdate" on first use; every call activates
  // the object again, so call it before each check.
  static HotUpdateController* Builder();

  void StartCheckForceUpdate(std::function<void(bool)> finishCall);
  void StartCheckInOut(std::function<void()> endCall);
  void StartHotCheck();
  // Deactivates the object: a running check stops where it is and endCall is not called.
  void Close();

  CheckCall checkCall;
  std::function<void()> endCall;

  // Read access for tools and tests.
  std::int32_t InnerSrcRevision() const { return innerSrcRevision; }
  std::int32_t OuterSrcRevision() const { return outerSrcRevision; }
  std::int32_t InnerResRevision() const { return innerResRevision; }
  std::int32_t OuterResRevision() const { return outerResRevision; }
  std::int32_t FinalSrcRevisionCode() const { return finalSrcRevisionCode; }
  std::int32_t FinalResRevisionCode() const { return finalResRevisionCode; }

 private:
  using Table = std::shared_ptr<Exclude::ManifestTable>;

  Engine::Routine CheckForceUpdate(std::function<void(bool)> finishCall);
  Engine::Routine CheckInOutVersion(std::function<void()> endCall);
  Engine::Routine CheckNetVersion();
  Engine::Routine ReadRemoteSrcStreaming();
  Engine::Routine ReadLocalSrcStreaming();
  Engine::Routine ReadRemoteResStreaming();
  Engine::Routine ReadLocalResStreaming();
  Engine::Routine Download();
  Engine::Routine Comparison();
  Engine::Routine Done();
  // Adds to the outside lists every outer file that differs from its inner copy.
  Engine::Routine DoComparison();
  using DifferingJob =
      std::shared_ptr<Exclude::BackgroundJob<std::pair<std::vector<std::string>, std::vector<std::string>>>>;
  // Starts working out, on the second worker, which outer entries differ from the inner ones
  // in the current tables, for the next DoComparison.
  DifferingJob StartDiffering();
  void CallNext();

  // Helpers that wait; each leaves its result in its out parameter.
  // A GET of the update server with the stall limit and the retries of the settings; null
  // when the server address is not an http(s) address. A failure after the last try is logged.
  // maxBytes: the largest body taken (kRevisionMaxBytes, kManifestMaxBytes).
  // `prepare`, when given, sets up each attempt's request before it is sent.
  Engine::Routine FetchFromServer(std::string url, std::shared_ptr<Engine::WebRequest>& request,
                                  std::uint64_t maxBytes, std::function<void(Engine::WebRequest&)> prepare = nullptr);
  Engine::Routine Fetch(std::string url, std::optional<std::string>& text, std::uint64_t maxBytes,
                        bool fromServer = false);
  Engine::Routine FetchRevision(std::string url, std::int32_t& revision, bool fromServer = false);
  // The package's two revision files and the earlier update's two, read at once (each wait
  // costs the routine a frame); a revision is set only when its file could be read.
  Engine::Routine ReadLocalRevisions();
  // A manifest fetched and read as it arrives (Exclude::ManifestStream). `arrived`, when
  // given, tells whether the manifest came and read (an empty one included), as against a
  // fetch or a read that failed.
  // `covered`, when given, names the signed release and the covered file this manifest must
  // be: a body whose bytes differ is not read, and why goes to `covered->mismatch`.
  struct CoveredManifest {
    Exclude::VerifiedRelease release;
    std::string name;
    std::string mismatch;
  };
  // An outer manifest file being read in pieces on both workers: the job that joins them into
  // a table (empty when the file cannot be read); null: no read.
  using OuterRead = std::shared_ptr<Exclude::BackgroundJob<Table>>;
  // `share`: the table whose equal records the read takes instead of copies of its own (see
  // Exclude::ParseManifest). When `pending`, the read that fills it, is given, the pieces
  // wait for that read on the workers, and the table receives what it read whether or not
  // the manifest arrives.
  struct SharedRecords {
    Table* table;
    OuterRead* pending;  // null: none
  };
  Engine::Routine FetchManifest(std::string url, Exclude::NameCheck check, Table& into, bool* arrived = nullptr,
                                CoveredManifest* covered = nullptr, SharedRecords share = {});
  // With signed releases, before anything is downloaded: fetches the server's signature and
  // the manifests of the sides that need an update, and checks them and the revision texts
  // against it. `verified` false (and one log line) when the release does not verify.
  Engine::Routine FetchSignedRelease(const std::optional<std::string>& srcRevisionText,
                                     const std::optional<std::string>& resRevisionText, bool src, bool res,
                                     bool& verified);
  // A server manifest that could not be had fails its side: the side's revision is not
  // written, and the script hears of it through stage -1 as of a failed file.
  void FailSideManifest(std::uint8_t side, const std::string& url);
  // Starts reading an outer manifest file in pieces on both workers, and joining them as soon
  // as they are read; ReadOuterManifest waits for the join and adds what it read (nothing
  // when the file cannot be read).
  static OuterRead StartOuterManifestRead(std::string path);
  Engine::Routine ReadOuterManifest(OuterRead read, Table& into);
  // `downloaded`: the files of this check, relative to the writable data directory.
  Engine::Routine WriteOuterFiles(int srcDownFailCount, int resDownFailCount, std::vector<std::string> downloaded);
  Engine::Routine CommitStagedFiles(int srcDownFailCount, int resDownFailCount,
                                    std::vector<Exclude::StreamingNMSPtr> arrived);
  Engine::Routine FinishStagedMoves();
  // A side that needed an update, whose server manifest arrived and that has nothing left to
  // fetch (an earlier check brought every file but was stopped before its revision) gets
  // its manifest and then its revision written, so later checks stop fetching it again.
  Engine::Routine RecordSidesWithNothingToFetch();
  Engine::Routine WaitForBackgroundWork();

  void ReportStage(int stage, int done = 1, int count = 1, const std::string& text = {});
  void AddTable(Table& into, Exclude::ManifestTable&& read);
  void AddTable(Table& into, const Table& read);
  // Replaces the table with an empty one; the old one is freed on the background worker.
  void Discard(Table& table);
  void StartDownloads(const std::vector<bool>& inPlace);
  // Records a finished download in its side's outer table. A record the outer table shares
  // with the inner one is copied before it changes, so the inner table keeps the package's.
  void Record(const Exclude::StreamingNMSPtr& entry);

  static Engine::Ref<HotUpdateController> __instance__;

  // The routine queue of a network check: each queued routine starts the next when done.
  std::deque<Engine::Routine> callLst;
  Table innerSrcDic = std::make_shared<Exclude::ManifestTable>();
  Table outerSrcDic = std::make_shared<Exclude::ManifestTable>();
  Table neterSrcDic = std::make_shared<Exclude::ManifestTable>();
  Table innerResDic = std::make_shared<Exclude::ManifestTable>();
  Table outerResDic = std::make_shared<Exclude::ManifestTable>();
  Table neterResDic = std::make_shared<Exclude::ManifestTable>();
  std::vector<Exclude::StreamingNMSPtr> downloadLst;
  std::int32_t finalSrcRevisionCode = 0;
  std::int32_t finalResRevisionCode = 0;
  std::int32_t innerResRevision = 0;
  std::int32_t outerResRevision = 0;
  std::int32_t innerSrcRevision = 0;
  std::int32_t outerSrcRevision = 0;
  // The differing names worked out ahead, and the tables (outer and inner script tables,
  // outer and inner resource tables) they were worked out from.
  struct Differing {
    DifferingJob job;
    std::array<Table, 4> tables;
  };
  std::optional<Differing> differing_;
  // The settings of the running check, read from the definitions when it starts.
  Exclude::HotSettings settings_;
  // The sides of the running network check whose server manifest could not be had.
  bool srcManifestFailed_ = false;
  bool resManifestFailed_ = false;
  // The sides that the running network check found the server newer for.
  bool srcNeedsUpdate_ = false;
  bool resNeedsUpdate_ = false;
  // With signed releases, the server manifests are fetched (and checked) by the network
  // check itself; a side whose manifest could not be had is failed once stage 2 is out.
  bool serverManifestsFetched_ = false;
  std::vector<std::pair<std::uint8_t, std::string>> unfetchedManifests_;
};

}  // namespace Vorn
