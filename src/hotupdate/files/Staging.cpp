#include "hotupdate/files/Staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "util/Md5.h"

namespace Vorn::Exclude {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJournalHead = "vorn staged moves 1";
constexpr std::string_view kJournalEnd = "end";

// Flushes the file system that holds folder, so whatever was written there before is on
// the disk before what comes next.
std::string Flush(const std::string& folder) {
#if defined(__linux__)
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open ") + folder + ": " + std::strerror(errno);
  const int rc = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return std::string("cannot flush ") + folder + ": " + std::strerror(error);
#else
  ::sync();
#endif
  return {};
}

// Journal lines: "move\t<from>\t<to>" and "drop\t<path>", paths relative to the folder.
// Names come from checked manifests, which hold no control character, so a tab never
// occurs in them.
std::vector<std::string> Split(std::string_view line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    parts.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return parts;
    start = tab + 1;
  }
}

// Removes the folders under Staging/ that the moves left empty, deepest first.
void PruneEmptyFolders(const fs::path& staging) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec)) folders.push_back(it->path());
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (fs::is_empty(*it, ec)) fs::remove(*it, ec);
  }
}

}  // namespace

std::string WaitingRecordPath(const std::string& folder, const std::string& sub) {
  return folder + kStagingFolder + sub.substr(0, sub.size() - 1) + ".staged";
}

std::vector<bool> WaitingInStaging(const std::string& folder, const std::vector<StreamingNMSPtr>& entries,
                                   bool verify) {
  auto sub = [](const StreamingNMS& entry) { return entry.ftype == 1 ? "Lua/" : "Res/"; };
  ManifestTable records[2];
  for (int side = 0; side < 2; ++side) {
    if (auto text = ReadWholeFile(WaitingRecordPath(folder, side == 0 ? "Lua/" : "Res/"))) {
      records[side] = ParseManifest(*text).table;
    }
  }
  std::vector<bool> waiting(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = *entries[i];
    const StreamingNMS* record = records[entry.ftype == 1 ? 0 : 1].Find(entry.fileName);
    if (!record || record->md5 != entry.md5 || record->fileSize != entry.fileSize) continue;
    std::error_code ec;
    const std::string path = folder + kStagingFolder + sub(entry) + entry.fileName;
    const auto size = fs::file_size(path, ec);
    waiting[i] = !ec && static_cast<std::int64_t>(size) == entry.fileSize;
    if (waiting[i] && verify) {
      const auto bytes = ReadWholeFile(path);
      waiting[i] = bytes && Md5::LowerHex(Md5::Compute(*bytes)) == entry.md5;
    }
  }
  return waiting;
}

std::vector<std::string> ClearStagingFolders(const std::string& folder) {
  std::vector<std::string> warnings;
  for (const char* name : {"Staging", "Staging/Lua", "Staging/Res"}) {
    const fs::path at = folder + name;
    std::error_code ec;
    const auto found = fs::symlink_status(at, ec);
    if (ec || !fs::exists(found) || fs::is_directory(found)) continue;
    fs::remove(at, ec);
    warnings.push_back(ec ? at.string() + " is not a folder and cannot be removed: " + ec.message()
                          : at.string() + " was not a folder; removed, so the downloads can go there");
  }
  return warnings;
}

ManifestTable WithArrived(const ManifestTable& before, const std::vector<StreamingNMSPtr>& arrived) {
  ManifestTable byName;
  for (const auto& entry : arrived) byName.Add(entry);
  ManifestTable after;
  after.reserve(before.size() + arrived.size());
  for (const auto& entry : before) {
    const StreamingNMS* newer = byName.Find(entry->fileName);
    if (!newer) {
      after.Add(entry);
      continue;
    }
    auto updated = std::make_shared<StreamingNMS>(*entry);
    updated->md5 = newer->md5;
    updated->fileSize = newer->fileSize;
    after.Add(std::move(updated));
  }
  for (const auto& entry : arrived) after.Add(entry);  // a name already there is skipped
  return after;
}

namespace {

struct Move {
  std::string from;  // relative to the folder
  std::string to;
};

// One side of a journal: its moves in order, then the waiting record it drops when whole.
struct JournalSide {
  std::vector<Move> moves;
  std::string drop;
};

struct JournalRun {
  std::vector<std::string> failures;
  std::vector<bool> whole;  // per side of the journal: every move of it is done
};

// Moves from to to, first putting an old file at to aside under kReplacedFolder. A move an
// earlier run did has no source left but its target: the journal can be run again and again.
std::string MoveOne(const std::string& folder, const Move& move) {
  const fs::path from = folder + move.from;
  const fs::path to = folder + move.to;
  const fs::path replaced = folder + kReplacedFolder + move.to;
  std::error_code ec;
  if (!fs::exists(from, ec)) {
    if (fs::exists(to, ec)) return {};
    return to.string() + " is write fail: neither it nor " + from.string() + " is there";
  }
  fs::create_directories(to.parent_path(), ec);
  if (fs::is_regular_file(to, ec)) {
    fs::create_directories(replaced.parent_path(), ec);
    fs::rename(to, replaced, ec);
    if (ec) return to.string() + " is write fail: cannot put the old file aside to " + replaced.string() + ": " + ec.message();
  }
  fs::rename(from, to, ec);
  if (!ec) return {};
  const std::string why = to.string() + " is write fail: cannot move " + from.string() + " there: " + ec.message();
  if (fs::exists(replaced, ec)) fs::rename(replaced, to, ec);
  return why;
}

// Puts a done move back: the new file returns to Staging/, the old one to its place.
std::string UndoOne(const std::string& folder, const Move& move) {
  const fs::path from = folder + move.from;
  const fs::path to = folder + move.to;
  const fs::path replaced = folder + kReplacedFolder + move.to;
  std::error_code ec;
  if (!fs::exists(from, ec) && fs::exists(to, ec)) {
    fs::create_directories(from.parent_path(), ec);
    fs::rename(to, from, ec);
    if (ec) return to.string() + " is write fail: cannot put it back to " + from.string() + ": " + ec.message();
  }
  if (fs::exists(replaced, ec)) {
    fs::rename(replaced, to, ec);
    if (ec) return to.string() + " is write fail: cannot restore the old file from " + replaced.string() + ": " + ec.message();
  }
  return {};
}

JournalRun RunJournal(const std::string& folder) {
  JournalRun run;
  const std::string journalPath = folder + kStagingJournal;
  auto text = ReadWholeFile(journalPath);
  if (!text) return run;
  std::vector<std::string_view> lines;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    lines.push_back(rest.substr(0, lf));
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
  }
  std::error_code ec;
  // The journal is written whole through a rename, so a head without an end is not ours.
  if (lines.size() < 2 || lines.front() != kJournalHead || lines.back() != kJournalEnd) {
    run.failures.push_back(journalPath + " is not a journal of staged moves; removed without moving anything");
    fs::remove(journalPath, ec);
    return run;
  }
  std::vector<JournalSide> sides(1);
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const auto parts = Split(lines[i]);
    if (parts.size() == 3 && parts[0] == "move") {
      sides.back().moves.push_back({parts[1], parts[2]});
    } else if (parts.size() == 2 && parts[0] == "drop") {
      sides.back().drop = parts[1];
      sides.emplace_back();
    }
  }
  if (sides.back().moves.empty() && sides.back().drop.empty()) sides.pop_back();

  bool putBack = true;  // every side that failed is as it was before the journal
  for (const JournalSide& side : sides) {
    std::size_t done = 0;
    std::string failure;
    for (; done < side.moves.size(); ++done) {
      failure = MoveOne(folder, side.moves[done]);
      if (!failure.empty()) break;
    }
    if (failure.empty()) {
      if (!side.drop.empty()) fs::remove(folder + side.drop, ec);
      run.whole.push_back(true);
      continue;
    }
    // A side is installed whole or not at all: its done moves go back, in reverse.
    run.failures.push_back(std::move(failure));
    while (done-- > 0) {
      if (auto error = UndoOne(folder, side.moves[done]); !error.empty()) {
        run.failures.push_back(std::move(error));
        putBack = false;
      }
    }
    run.whole.push_back(false);
  }
  // The journal stays until every move (or its undoing) is on the disk; a side that could
  // not be put back keeps it for the next start.
  if (auto error = Flush(folder); !error.empty()) {
    run.failures.push_back(folder + " is write fail: " + error);
    return run;
  }
  if (!putBack) return run;
  fs::remove(journalPath, ec);
  fs::remove_all(folder + kReplacedFolder, ec);
  PruneEmptyFolders(folder + kStagingFolder);
  return run;
}

}  // namespace

std::string PartialDataPath(const std::string& folder, const std::string& sub, const std::string& name) {
  return folder + kStagingFolder + ".parts/data/" + sub + name;
}

std::string PartialIdPath(const std::string& folder, const std::string& sub, const std::string& name) {
  return folder + kStagingFolder + ".parts/id/" + sub + name;
}

StagedCommit CommitStaged(const std::string& folder, const std::vector<StagedSide>& sides) {
  StagedCommit result;
  result.moved.assign(sides.size(), false);
  auto fail = [&](const std::string& path, const std::string& why) {
    result.failures.push_back(path + " is write fail: " + why);
  };
  std::error_code ec;
  // A journal an earlier run could not finish is finished first; while it stays, no new one
  // is written over it.
  if (fs::exists(folder + kStagingJournal, ec)) {
    auto earlier = RunJournal(folder);
    result.failures.insert(result.failures.end(), earlier.failures.begin(), earlier.failures.end());
    if (fs::exists(folder + kStagingJournal, ec)) {
      fail(folder + kStagingJournal, "the moves of an earlier update are not finished");
      return result;
    }
  }
  fs::remove_all(folder + kReplacedFolder, ec);

  std::string journal = std::string(kJournalHead) + "\n";
  std::vector<std::size_t> journaled;
  for (std::size_t s = 0; s < sides.size(); ++s) {
    const StagedSide& side = sides[s];
    const std::string record = WaitingRecordPath(folder, side.sub);
    // The record names the side's files in Staging/ until they are in place, so a side whose
    // moves fail and are undone finds them again at the next check.
    ManifestTable waiting;
    for (const auto& entry : side.arrived) waiting.Add(entry);
    if (auto error = WriteFileAtomically(record, ManifestText(waiting), false); !error.empty()) {
      fail(record, error);
      continue;
    }
    if (!side.commit) continue;
    const std::string staged = std::string(kStagingFolder);
    const std::string manifestPath = folder + staged + side.manifestName;
    const ManifestTable manifest = WithArrived(side.manifest ? *side.manifest : ManifestTable{}, side.arrived);
    if (auto error = WriteFileAtomically(manifestPath, ManifestText(manifest), false); !error.empty()) {
      fail(manifestPath, error);
      continue;  // nothing of this side moves
    }
    if (side.revision) {
      const std::string revisionPath = folder + staged + side.revisionName;
      if (auto error = WriteFileAtomically(revisionPath, RevisionText(*side.revision), false); !error.empty()) {
        fail(revisionPath, error);
        continue;
      }
    }
    // Files first, then the manifest that lists them, then the revision that says the side
    // is whole; the drop ends the side.
    for (const auto& entry : side.arrived) {
      journal += "move\t" + staged + side.sub + entry->fileName + "\t" + side.sub + entry->fileName + "\n";
    }
    journal += "move\t" + staged + side.manifestName + "\t" + side.manifestName + "\n";
    if (side.revision) journal += "move\t" + staged + side.revisionName + "\t" + side.revisionName + "\n";
    journal += "drop\t" + record.substr(folder.size()) + "\n";
    journaled.push_back(s);
  }
  if (journaled.empty()) return result;
  journal += std::string(kJournalEnd) + "\n";
  // The staged bytes reach the disk before the journal that promises them does.
  if (auto error = Flush(folder); !error.empty()) {
    fail(folder, error);
    return result;
  }
  if (auto error = WriteFileAtomically(folder + kStagingJournal, journal, true); !error.empty()) {
    fail(folder + kStagingJournal, error);
    return result;
  }
  auto run = RunJournal(folder);
  for (std::size_t k = 0; k < journaled.size() && k < run.whole.size(); ++k) result.moved[journaled[k]] = run.whole[k];
  result.failures.insert(result.failures.end(), run.failures.begin(), run.failures.end());
  return result;
}

std::vector<std::string> FinishStagedMoves(const std::string& folder) { return RunJournal(folder).failures; }

}  // namespace Vorn::Exclude
