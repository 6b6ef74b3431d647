#pragma once
// The all-or-nothing form of the hot update's writes. Downloads go to <data>/Staging/ (the
// same folders "Lua/" and "Res/" inside it); when every download of a side succeeded, the
// side's new outer manifest and revision are staged beside them, a journal naming every
// move is written and flushed, and the moves run. A journal that a crash cut short is
// finished by the next start (FinishStagedMoves) before any script file is read, so the
// writable data directory holds a whole old or a whole new revision of each side.
// Plain file work with no engine calls; it runs on the background worker, or at start-up.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hotupdate/files/VersionFiles.h"

namespace Vorn::Exclude {

inline constexpr const char* kStagingFolder = "Staging/";
inline constexpr const char* kStagingJournal = "Staging/journal";

// One side ("Lua/" or "Res/") at the end of a staged check.
struct StagedSide {
  std::string sub;          // "Lua/" or "Res/"
  std::string manifestName;  // "src_versions_streaming"
  std::string revisionName;  // "src_revision"
  bool commit = false;       // every download of the side succeeded
  // The files that arrived whole in Staging/: with commit, they move into place and the
  // new outer manifest is `manifest` with these entries in it; without, they wait in
  // Staging/ for the next check.
  std::vector<StreamingNMSPtr> arrived;
  // commit: the outer manifest as it was before this check, and the revision to write.
  std::shared_ptr<const ManifestTable> manifest;
  std::optional<std::int32_t> revision;
};

struct StagedCommit {
  std::vector<bool> moved;  // per side: its files, manifest and revision are in place
  std::vector<std::string> failures;  // the path, " is write fail: " and why
};

// Where a side's record of waiting files lives: "Staging/" + sub + ".staged".
std::string WaitingRecordPath(const std::string& folder, const std::string& sub);

// Which of these download entries (ftype 1: "Lua/", 2: "Res/") already wait whole in
// Staging/ from an earlier check: listed in the side's waiting record with the same md5 and
// size, and the file there has that size.
std::vector<bool> WaitingInStaging(const std::string& folder, const std::vector<StreamingNMSPtr>& entries);

// Writes the waiting records of the sides that do not commit, then stages, journals and
// moves the sides that do.
StagedCommit CommitStaged(const std::string& folder, const std::vector<StagedSide>& sides);

// The outer manifest after a check: `before` with the arrived entries in it (their md5 and
// size replace those of an entry of the same name). `before` and its records are unchanged.
ManifestTable WithArrived(const ManifestTable& before, const std::vector<StreamingNMSPtr>& arrived);

// Finishes the moves of a journal left in folder (the writable data directory, ending in
// "/"), if there is one, and removes it. Returns one text per failure.
std::vector<std::string> FinishStagedMoves(const std::string& folder);

}  // namespace Vorn::Exclude
