#pragma once
// Revision files and manifest files: reading, writing, and the table of entries.
// Everything here is plain data work with no engine calls, so it may run on any thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hotupdate/files/Structure.h"
#include "hotupdate/files/SystemPages.h"

namespace Vorn::Exclude {

struct ManifestRead;
enum class NameCheck { None, Checked };
ManifestRead ParseManifest(std::string_view text, NameCheck check);  // declared in full below
class ManifestPiece;
ManifestRead JoinManifestPieces(const std::vector<std::shared_ptr<ManifestPiece>>& pieces);
class ManifestTable;
std::shared_ptr<ManifestPiece> ReadManifestPiece(std::string_view piece, NameCheck check, bool first,
                                                 const ManifestTable* share = nullptr);

// The revision number of a revision file's text: one signed 32-bit decimal integer with
// optional white space (line breaks included) around it and an optional sign. Anything
// else, an empty text and a number outside 32 bits read as 0.
std::int32_t ParseRevision(std::string_view text);
// The written form of a revision: decimal digits, "-" before a negative number, nothing else.
std::string RevisionText(std::int32_t revision);

// A manifest in memory: entries keyed by exact file name, kept in the order they were
// added so a table writes back in a stable order. Records are shared, never copied; a
// record's fileName is its key and must not change while the record is in a table.
//
// The index is an open-addressing table of hashes and places, so a lookup touches no node
// and a table of 100,000 entries is a handful of allocations plus the records themselves
// (which a parse places side by side in one block).
class ManifestTable {
 public:
  ManifestTable() = default;
  // A copy shares the records; its index points into them as the original's does.
  ManifestTable(const ManifestTable&) = default;
  ManifestTable& operator=(const ManifestTable&) = default;
  ManifestTable(ManifestTable&&) noexcept = default;
  ManifestTable& operator=(ManifestTable&&) noexcept = default;

  // Adds the record under its file name; false (and nothing changes) if the name is taken.
  bool Add(StreamingNMSPtr entry);
  // Puts the record in place of the one held under its file name; false (and nothing
  // changes) if the name is not held.
  bool Replace(StreamingNMSPtr entry);
  StreamingNMS* Find(std::string_view fileName) const;
  StreamingNMSPtr FindShared(std::string_view fileName) const;
  bool Contains(std::string_view fileName) const { return Find(fileName) != nullptr; }
  // Find for walking this table in the order of another: `hint` is where the last name was
  // found plus one, so tables in the same order are read one after the other instead of
  // through the index. Start with 0; the result is the same as Find's.
  StreamingNMS* FindNear(std::string_view fileName, std::size_t& hint) const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();
  void reserve(std::size_t n);

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t index = 0;  // 1 + the entry's place in entries_; 0 for a free slot
  };
  static std::uint32_t Hash(std::string_view key);
  // The slot holding key, or the free slot where it would go.
  Slot& Probe(std::string_view key, std::uint32_t hash) const;
  void Prefetch(std::uint32_t hash) const;
  void Rebuild(std::size_t capacity);
  // Adds without the duplicate check into the free slot the caller has probed.
  void Insert(StreamingNMSPtr entry, std::uint32_t hash, Slot& slot);

  friend class ManifestPiece;
  friend class ManifestJoin;
  friend std::shared_ptr<ManifestPiece> ReadManifestPiece(std::string_view piece, NameCheck check, bool first,
                                                          const ManifestTable* share);

  std::vector<StreamingNMSPtr, PageAllocator<StreamingNMSPtr>> entries_;
  // A power of two in size, at most half full; mutable only so Probe can hand out the free
  // slot it found to Insert.
  mutable std::vector<Slot, PageAllocator<Slot>> slots_;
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

// Reads a manifest text: one JSON object per LF-separated line; lines that do not read as an
// entry are skipped, and of two entries with one file name the first stays. With
// NameCheck::Checked (for a server's manifest), an entry whose file name is unsafe to use as
// a relative path (see IsSafeFileName) or that has no md5 is refused and reported.
// The common written form is read without the general JSON reader, and the records of one
// read share one block of memory: holding any one of them keeps the block.
ManifestRead ParseManifest(std::string_view text, NameCheck check = NameCheck::None);
// ParseManifest that takes, for an entry equal to the one `share` holds under its name (same
// name, md5 and size, and no download under way), that record instead of a copy of its own.
// A manifest read beside another one it mostly repeats then costs little more than its
// index. The two tables hold one record: one that changes a shared record in one table must
// put a copy in its place instead (ManifestTable::Replace).
ManifestRead ParseManifest(std::string_view text, NameCheck check, const ManifestTable* share);
// ParseManifest of a file's text, read a piece at a time so that the whole text is never
// held; nullopt when the file cannot be opened or read. ManifestFileReader (below) reads a
// file in pieces on several threads.
std::optional<ManifestRead> ReadManifestFile(const std::filesystem::path& path, NameCheck check = NameCheck::None,
                                             const ManifestTable* share = nullptr);
// ParseManifest on several threads. ManifestPieces cuts the text at line feeds into at most
// `count` pieces of about equal size; ReadManifestPiece reads one piece on any thread (only
// the first piece of a text may start with a byte order mark; `share` as for ParseManifest,
// or null, and it must live and stay unchanged until the join); JoinManifestPieces joins the
// pieces, in text order, into what ParseManifest of the whole text gives.
std::vector<std::string_view> ManifestPieces(std::string_view text, std::size_t count);
// JoinManifestPieces a piece at a time, as the pieces are read: Add each in text order (a
// piece may be dropped once added), then Finish. `expected` (or ExpectLike), the entries to
// make room for at once, is a hint; the table grows past it.
class ManifestJoin {
 public:
  explicit ManifestJoin(std::size_t expected = 0);
  // Room for the entries of `totalBytes` of text, at the rate of `sample`, a piece read from
  // `sampleBytes` of it (and a sixteenth more).
  void ExpectLike(const ManifestPiece& sample, std::uint64_t sampleBytes, std::uint64_t totalBytes);
  void Add(const ManifestPiece& piece);
  ManifestRead Finish() { return std::move(read_); }

 private:
  ManifestRead read_;
};
// The comparisons of the checks, run on the background worker.
// The names of outer entries whose file differs from the inner copy (no inner entry, or
// another md5) and that `listed` (an outside list) does not hold yet, each once, in outer
// table order.
std::vector<std::string> NamesToList(const ManifestTable& outer, const ManifestTable& inner,
                                     const std::vector<std::string>& listed);
// NamesToList in two steps, the first of which does not need the outside list:
// the names of outer entries whose file differs from the inner copy, in outer table order,
std::vector<std::string> DifferingNames(const ManifestTable& outer, const ManifestTable& inner);
// and of those names the ones that `listed` does not hold, each once, in order.
std::vector<std::string> Unlisted(std::vector<std::string> names, const std::vector<std::string>& listed);
// The server entries to download, in server table order: the outer entry decides when there
// is one, the inner entry otherwise, and a file that neither has is downloaded.
std::vector<StreamingNMSPtr> EntriesToDownload(const ManifestTable& server, const ManifestTable& outer,
                                               const ManifestTable& inner);

// Reads one line into a record; nullopt when the line is not an entry.
std::optional<StreamingNMS> ParseManifestLine(std::string_view line);
// The written form of a table: ToJson() and a line feed for every record, in table order.
std::string ManifestText(const ManifestTable& table);
// ManifestText in pieces of about `size` bytes, each handed to `sink` in a buffer that the
// next piece reuses, so a large text is never held whole. `sink` returns false to stop.
void ManifestTextInPieces(const ManifestTable& table, std::size_t size,
                          const std::function<bool(std::string_view)>& sink);

// True when name is a relative path with "/" separators that stays inside its root: not
// empty, not absolute, no ".." segment, no backslash, no control character.
bool IsSafeFileName(std::string_view name);

// An open file descriptor, closed when the handle is dropped (-1: none).
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up the descriptor without closing it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// A manifest file read in pieces on several threads, without holding its text: piece k of
// `count` reads the lines that start in the k-th of `count` equal shares of the file's
// bytes, so each piece finds its own edges and every line is read once. The file is opened
// once, by whichever piece comes first. JoinManifestPieces of the pieces in order gives what
// ReadManifestFile gives.
class ManifestFileReader {
 public:
  explicit ManifestFileReader(std::filesystem::path path) : path_(std::move(path)) {}
  // nullptr when the file cannot be opened or read.
  std::shared_ptr<ManifestPiece> ReadPiece(std::size_t k, std::size_t count, NameCheck check,
                                           const ManifestTable* share = nullptr);

 private:
  bool Open();
  // The first place at or after `at` where a line starts, or the file's size when none does.
  std::optional<std::uint64_t> LineStart(std::uint64_t at) const;

  std::filesystem::path path_;
  std::once_flag opened_;
  OpenFile file_;
  std::uint64_t size_ = 0;
};

// Whole-file helpers. ReadWholeFile gives nullopt when the file cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);
// Writes data to path + ".tmp" and renames it over path, so the old content stays whole
// until the new one is complete. Creates missing parent folders. With sync, the new file is
// flushed to the disk before the rename and its folder after it, so the replacement itself
// survives a crash. `replaced`, when given, receives the file that was replaced, still open:
// the disk space of a large file is given back when its last descriptor closes, which takes
// milliseconds that the caller can then spend on another thread.
// Returns an empty string on success and the reason otherwise.
std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view data, bool sync = true,
                                OpenFile* replaced = nullptr);
// The steps of WriteFileAtomically, for content that is written before it may take its
// place: Open creates path + ".tmp" (and missing parent folders), Write appends to it,
// Finish flushes it (with sync) and closes it, PutInPlace renames it over path (flushing the
// folder with sync; `replaced` as above). A temporary file that is not put in place is removed.
// Each step returns "" or the reason.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();
  std::string Open(const std::filesystem::path& path);
  std::string Write(std::string_view piece);
  // For a file that Finish will flush: starts the disk writing what is written so far, so
  // the flush at the end waits only for the last part. Nothing waits here.
  void StartWriteBack();
  std::string Finish(bool sync);
  std::string PutInPlace(bool sync, OpenFile* replaced = nullptr);

 private:
  std::filesystem::path path_;
  std::string tmp_;
  OpenFile file_;
  std::uint64_t written_ = 0;
  std::uint64_t writingBack_ = 0;  // bytes from the start handed to the disk already
};

// WriteFileAtomically with sync, except that a file that already holds exactly data is
// left as it is (and flushed, with its folder, in case an earlier writer did not).
std::string ReplaceFileDurably(const std::filesystem::path& path, std::string_view data,
                               OpenFile* replaced = nullptr);
// Flushes a folder's entries (names added, removed or renamed in it) to the disk.
std::string FlushFolder(const std::filesystem::path& folder);

}  // namespace Vorn::Exclude
