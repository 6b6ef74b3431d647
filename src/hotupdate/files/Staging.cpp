#include "hotupdate/files/Staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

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

std::vector<bool> WaitingInStaging(const std::string& folder, const std::vector<StreamingNMSPtr>& entries) {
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
    const auto size = fs::file_size(folder + kStagingFolder + sub(entry) + entry.fileName, ec);
    waiting[i] = !ec && static_cast<std::int64_t>(size) == entry.fileSize;
  }
  return waiting;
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

StagedCommit CommitStaged(const std::string& folder, const std::vector<StagedSide>& sides) {
  StagedCommit result;
  result.moved.assign(sides.size(), false);
  auto fail = [&](const std::string& path, const std::string& why) {
    result.failures.push_back(path + " is write fail: " + why);
  };

  std::string journal = std::string(kJournalHead) + "\n";
  std::vector<std::size_t> journaled;
  for (std::size_t s = 0; s < sides.size(); ++s) {
    const StagedSide& side = sides[s];
    const std::string record = WaitingRecordPath(folder, side.sub);
    if (!side.commit) {
      ManifestTable waiting;
      for (const auto& entry : side.arrived) waiting.Add(entry);
      if (auto error = WriteFileAtomically(record, ManifestText(waiting), false); !error.empty()) fail(record, error);
      continue;
    }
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
    // is whole.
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
  auto moved = FinishStagedMoves(folder);
  if (moved.empty()) {
    for (std::size_t s : journaled) result.moved[s] = true;
  }
  result.failures.insert(result.failures.end(), moved.begin(), moved.end());
  return result;
}

std::vector<std::string> FinishStagedMoves(const std::string& folder) {
  const std::string journalPath = folder + kStagingJournal;
  auto text = ReadWholeFile(journalPath);
  if (!text) return {};
  std::vector<std::string> failures;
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
    failures.push_back(journalPath + " is not a journal of staged moves; removed without moving anything");
    fs::remove(journalPath, ec);
    return failures;
  }
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const auto parts = Split(lines[i]);
    if (parts.size() == 3 && parts[0] == "move") {
      const fs::path from = folder + parts[1];
      const fs::path to = folder + parts[2];
      // A move already done has no source left: the journal can be run again and again.
      if (!fs::exists(from, ec)) continue;
      fs::create_directories(to.parent_path(), ec);
      fs::rename(from, to, ec);
      if (ec) failures.push_back(to.string() + " is write fail: cannot move " + from.string() + " there: " + ec.message());
    } else if (parts.size() == 2 && parts[0] == "drop") {
      fs::remove(folder + parts[1], ec);
    }
  }
  // The journal stays until every move is on the disk; a failed move keeps it for the
  // next start.
  if (failures.empty()) {
    if (auto error = Flush(folder); !error.empty()) {
      failures.push_back(folder + " is write fail: " + error);
      return failures;
    }
    fs::remove(journalPath, ec);
    PruneEmptyFolders(folder + kStagingFolder);
  }
  return failures;
}

}  // namespace Vorn::Exclude
