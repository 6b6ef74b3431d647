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
// The old copies that the moves replaced, kept until the journal is done, so a side whose
// move fails can be put back as it was.
inline constexpr const char* kReplacedFolder = "Staging/.replaced/";

// Where a download cut short keeps its bytes and the id of the version they belong to, in
// folders of their own under Staging/ ("Staging/.parts/data/" and "Staging/.parts/id/", then
// sub and name), so no name of a server's file can land on them. Server names never start
// with ".", so no staged file lands there either.
std::string PartialDataPath(const std::string& folder, const std::string& sub, const std::string& name);
std::string PartialIdPath(const std::string& folder, const std::string& sub, const std::string& name);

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
  // Per side: its files, manifest and revision are in place. A side whose moves failed is
  // put back as it was (its old files, manifest and revision), and its files wait in Staging/.
  std::vector<bool> moved;
  std::vector<std::string> failures;  // the path, " is write fail: " and why
  std::vector<std::string> warnings;  // a damaged journal of an earlier update, cleared
};

// Where a side's record of waiting files lives: "Staging/" + sub + ".staged".
std::string WaitingRecordPath(const std::string& folder, const std::string& sub);

// Which of these download entries (ftype 1: "Lua/", 2: "Res/") already wait whole in
// Staging/ from an earlier check: listed in the side's waiting record with the same md5 and
// size, and the file there has that size; with `verify`, its bytes have the entry's md5 too,
// so a file damaged while it waited is fetched again instead of installed.
std::vector<bool> WaitingInStaging(const std::string& folder, const std::vector<StreamingNMSPtr>& entries,
                                   bool verify = false);

// Removes what stands where Staging/ or its folders "Lua/" and "Res/" must be (a plain
// file, say), so the downloads can go there. One warning text per thing removed, or per
// thing that could not be.
std::vector<std::string> ClearStagingFolders(const std::string& folder);

// Writes the waiting records of the sides that do not commit, then stages, journals and
// moves the sides that do.
StagedCommit CommitStaged(const std::string& folder, const std::vector<StagedSide>& sides);

// The outer manifest after a check: `before` with the arrived entries in it (their md5 and
// size replace those of an entry of the same name). `before` and its records are unchanged.
ManifestTable WithArrived(const ManifestTable& before, const std::vector<StreamingNMSPtr>& arrived);

// Finishes the moves of a journal left in folder (the writable data directory, ending in
// "/"), if there is one, and removes it. The journal's lines up to and including a "drop" are
// one side: when a move of a side fails, the moves of that side already done are undone and
// the rest of it is skipped, so the side keeps its whole old revision. When a side cannot be
// put back at once, the journal is replaced by one naming what is left to put back, and the
// old copies in .replaced/ stay: the next start puts them back before any script is read.
// A journal that is damaged (its end line and checksum do not match) or is no file at all:
// the old copies in .replaced/ go back in place, so the start runs the old revision whole,
// and it is removed with a warning.
struct JournalReport {
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
};
JournalReport FinishStagedMoves(const std::string& folder);

}  // namespace Vorn::Exclude
