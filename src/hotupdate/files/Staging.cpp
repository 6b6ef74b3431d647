#include "hotupdate/files/Staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "util/Md5.h"

namespace Vorn::Exclude {

namespace fs = std::filesystem;

namespace {

// A journal's first line, and its last: "end " and the md5 of every byte before that line,
// so a journal that was cut short, emptied or changed on the disk is known for what it is.
// Journals of the first form end with a plain "end"; they are still read.
constexpr std::string_view kJournalHead = "vorn staged moves 2";
constexpr std::string_view kJournalHeadWithoutSum = "vorn staged moves 1";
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

// What a journal asks for: moves to put back first (the undoing of a side whose failure
// could not be put right at once, newest first), then the sides to move into place.
struct Journal {
  std::vector<Move> undo;
  std::vector<JournalSide> sides;
};

struct JournalRun {
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
  std::vector<bool> whole;  // per side of the journal: every move of it is done
};

std::string SignedJournal(std::string body) {
  body += std::string(kJournalEnd) + " " + Md5::LowerHex(Md5::Compute(body)) + "\n";
  return body;
}

// The journal's lines between its head and its end, or nullopt when it is not a whole journal
// of ours: cut short, emptied, changed, or of another kind.
std::optional<std::vector<std::string_view>> JournalLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;  // every line of a journal ends with LF
    lines.push_back(rest.substr(0, lf));
    rest = rest.substr(lf + 1);
  }
  if (lines.size() < 2) return std::nullopt;
  if (lines.front() == kJournalHead) {
    const std::string_view last = lines.back();
    const std::size_t signedLength = text.size() - last.size() - 1;
    const std::string sum = Md5::LowerHex(Md5::Compute(text.substr(0, signedLength)));
    if (last != std::string(kJournalEnd) + " " + sum) return std::nullopt;
  } else if (lines.front() != kJournalHeadWithoutSum || lines.back() != kJournalEnd) {
    return std::nullopt;
  }
  return std::vector<std::string_view>(lines.begin() + 1, lines.end() - 1);
}

Journal ReadJournal(const std::vector<std::string_view>& lines) {
  Journal journal;
  journal.sides.emplace_back();
  for (const auto line : lines) {
    const auto parts = Split(line);
    if (parts.size() == 3 && parts[0] == "move") {
      journal.sides.back().moves.push_back({parts[1], parts[2]});
    } else if (parts.size() == 3 && parts[0] == "undo") {
      journal.undo.push_back({parts[1], parts[2]});
    } else if (parts.size() == 2 && parts[0] == "drop") {
      journal.sides.back().drop = parts[1];
      journal.sides.emplace_back();
    }
  }
  if (journal.sides.back().moves.empty() && journal.sides.back().drop.empty()) journal.sides.pop_back();
  return journal;
}

// How a move went: the failure ("" when done), and whether whatever it changed is as it was.
struct MoveResult {
  std::string failure;
  bool putBack = true;
};

// Moves from to to, first putting an old file at to aside under kReplacedFolder. A move an
// earlier run did has no source left but its target: the journal can be run again and again.
MoveResult MoveOne(const std::string& folder, const Move& move) {
  const fs::path from = folder + move.from;
  const fs::path to = folder + move.to;
  const fs::path replaced = folder + kReplacedFolder + move.to;
  std::error_code ec;
  if (!fs::exists(from, ec)) {
    if (fs::exists(to, ec)) return {};
    return {to.string() + " is write fail: neither it nor " + from.string() + " is there"};
  }
  fs::create_directories(to.parent_path(), ec);
  if (fs::is_regular_file(to, ec)) {
    fs::create_directories(replaced.parent_path(), ec);
    fs::rename(to, replaced, ec);
    if (ec) return {to.string() + " is write fail: cannot put the old file aside to " + replaced.string() + ": " + ec.message()};
  }
  fs::rename(from, to, ec);
  if (!ec) return {};
  MoveResult result{to.string() + " is write fail: cannot move " + from.string() + " there: " + ec.message()};
  if (fs::exists(replaced, ec)) {
    fs::rename(replaced, to, ec);
    // The old file is then only in .replaced/: it must stay there until it is back.
    if (ec) result.putBack = false;
  }
  return result;
}

// Puts a done move back: the new file returns to Staging/, the old one to its place. Run
// again on a move put back already, it changes nothing.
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

// Puts every old file kept in .replaced/ back in its place, for a journal that cannot be read:
// whichever of its moves ran, the side is then its old revision again. "" or why not.
std::string PutBackReplaced(const std::string& folder) {
  const fs::path kept = folder + kReplacedFolder;
  std::error_code ec;
  if (!fs::exists(kept, ec)) return {};
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(kept, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_directory(ec)) files.push_back(it->path());
  }
  if (ec) return kept.string() + " cannot be read: " + ec.message();
  for (const auto& file : files) {
    const fs::path to = folder / file.lexically_relative(kept);
    fs::create_directories(to.parent_path(), ec);
    fs::rename(file, to, ec);
    if (ec) return to.string() + " is write fail: cannot restore the old file from " + file.string() + ": " + ec.message();
  }
  return {};
}

// Ends a journal's run once what it did is on the disk: with nothing left to do, the journal
// and the old copies go; with moves left to put back, the journal is replaced by one that
// names only those (and the old copies stay), for the next start.
void CloseJournal(const std::string& folder, JournalRun& run, const std::vector<Move>& undo) {
  const std::string journalPath = folder + kStagingJournal;
  if (auto error = Flush(folder); !error.empty()) {
    run.failures.push_back(folder + " is write fail: " + error);
    return;
  }
  std::error_code ec;
  if (!undo.empty()) {
    std::string body = std::string(kJournalHead) + "\n";
    for (const Move& move : undo) body += "undo\t" + move.from + "\t" + move.to + "\n";
    if (auto error = WriteFileAtomically(journalPath, SignedJournal(std::move(body)), true); !error.empty()) {
      run.failures.push_back(journalPath + " is write fail: " + error);
    }
    return;
  }
  fs::remove(journalPath, ec);
  fs::remove_all(folder + kReplacedFolder, ec);
  PruneEmptyFolders(folder + kStagingFolder);
}

// A journal that is no journal of ours: the old files kept in .replaced/ go back in place,
// then the journal goes. Kept (with the old files) while they cannot all go back.
void ClearDamagedJournal(const std::string& folder, JournalRun& run, const std::string& what) {
  const std::string journalPath = folder + kStagingJournal;
  if (auto error = PutBackReplaced(folder); !error.empty()) {
    run.failures.push_back(journalPath + " " + what + "; the old files it replaced cannot all be put back: " + error);
    return;
  }
  if (auto error = Flush(folder); !error.empty()) {
    run.failures.push_back(folder + " is write fail: " + error);
    return;
  }
  std::error_code ec;
  fs::remove_all(journalPath, ec);
  fs::remove_all(folder + kReplacedFolder, ec);
  run.warnings.push_back(journalPath + " " + what + "; the old files it replaced are back in place, and it is removed");
}

JournalRun RunJournal(const std::string& folder) {
  JournalRun run;
  const std::string journalPath = folder + kStagingJournal;
  std::error_code ec;
  const auto status = fs::symlink_status(journalPath, ec);
  if (ec || !fs::exists(status)) return run;
  if (!fs::is_regular_file(status)) {
    ClearDamagedJournal(folder, run, "is not a file");
    return run;
  }
  const auto text = ReadWholeFile(journalPath);
  if (!text) {
    run.failures.push_back(journalPath + " cannot be read");
    return run;
  }
  const auto lines = JournalLines(*text);
  if (!lines) {
    ClearDamagedJournal(folder, run, "is damaged (cut short, emptied or changed)");
    return run;
  }
  const Journal journal = ReadJournal(*lines);

  // Moves still to be put back from an earlier run come first, and all of them.
  std::vector<Move> undo;
  for (const Move& move : journal.undo) {
    if (auto error = UndoOne(folder, move); !error.empty()) {
      run.failures.push_back(std::move(error));
      undo.push_back(move);
    }
  }
  for (const JournalSide& side : journal.sides) {
    std::size_t done = 0;
    MoveResult failed;
    for (; done < side.moves.size(); ++done) {
      failed = MoveOne(folder, side.moves[done]);
      if (!failed.failure.empty()) break;
    }
    if (failed.failure.empty()) {
      if (!side.drop.empty()) fs::remove(folder + side.drop, ec);
      run.whole.push_back(true);
      continue;
    }
    // A side is installed whole or not at all: its done moves go back, newest first.
    run.failures.push_back(std::move(failed.failure));
    bool putBack = failed.putBack;
    for (std::size_t k = done; k-- > 0;) {
      if (auto error = UndoOne(folder, side.moves[k]); !error.empty()) {
        run.failures.push_back(std::move(error));
        putBack = false;
      }
    }
    if (!putBack) {
      // The failed move too: its old file may be the one still in .replaced/.
      for (std::size_t k = done + 1; k-- > 0;) undo.push_back(side.moves[k]);
    }
    run.whole.push_back(false);
  }
  CloseJournal(folder, run, undo);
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
    result.warnings.insert(result.warnings.end(), earlier.warnings.begin(), earlier.warnings.end());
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
  journal = SignedJournal(std::move(journal));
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
  result.warnings.insert(result.warnings.end(), run.warnings.begin(), run.warnings.end());
  return result;
}

JournalReport FinishStagedMoves(const std::string& folder) {
  JournalRun run = RunJournal(folder);
  return {std::move(run.failures), std::move(run.warnings)};
}

}  // namespace Vorn::Exclude
