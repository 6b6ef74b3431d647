#pragma once
// Revision files and manifest files: reading, writing, and the table of entries.
// Everything here is plain data work with no engine calls, so it may run on any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hotupdate/files/Structure.h"

namespace Vorn::Exclude {

// The revision number of a revision file's text: one signed 32-bit decimal integer with
// optional white space (line breaks included) around it and an optional sign. Anything
// else, an empty text and a number outside 32 bits read as 0.
std::int32_t ParseRevision(std::string_view text);
// The written form of a revision: decimal digits, "-" before a negative number, nothing else.
std::string RevisionText(std::int32_t revision);

// A manifest in memory: entries keyed by exact file name, kept in the order they were
// added so a table writes back in a stable order. Records are shared, never copied.
class ManifestTable {
 public:
  // Adds the record under its file name; false (and nothing changes) if the name is taken.
  bool Add(StreamingNMSPtr entry);
  StreamingNMS* Find(std::string_view fileName) const;
  StreamingNMSPtr FindShared(std::string_view fileName) const;
  bool Contains(std::string_view fileName) const { return Find(fileName) != nullptr; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();
  void reserve(std::size_t n);

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<StreamingNMSPtr> entries_;
  std::unordered_map<std::string, StreamingNMSPtr, Hash, std::equal_to<>> index_;
};

// What reading a manifest text gave: the entries, and the entries that were refused (only
// when reading with names checked), each with the reason.
struct RefusedEntry {
  std::string fileName;
  std::string reason;
};
struct ManifestRead {
  ManifestTable table;
  std::vector<RefusedEntry> refused;
};

enum class NameCheck { None, Checked };

// Reads a manifest text: one JSON object per LF-separated line; lines that do not read as an
// entry are skipped, and of two entries with one file name the first stays. With
// NameCheck::Checked (for a server's manifest), an entry whose file name is unsafe to use as
// a relative path (see IsSafeFileName) or that has no md5 is refused and reported.
ManifestRead ParseManifest(std::string_view text, NameCheck check = NameCheck::None);
// Reads one line into a record; nullopt when the line is not an entry.
std::optional<StreamingNMS> ParseManifestLine(std::string_view line);
// The written form of a table: ToJson() and a line feed for every record, in table order.
std::string ManifestText(const ManifestTable& table);

// True when name is a relative path with "/" separators that stays inside its root: not
// empty, not absolute, no ".." segment, no backslash, no control character.
bool IsSafeFileName(std::string_view name);

// Whole-file helpers. ReadWholeFile gives nullopt when the file cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);
// Writes data to path + ".tmp", flushes it to the disk and renames it over path, so the old
// content stays whole until the new one is complete. Creates missing parent folders.
// Returns an empty string on success and the reason otherwise.
std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view data, bool sync = true);

}  // namespace Vorn::Exclude
