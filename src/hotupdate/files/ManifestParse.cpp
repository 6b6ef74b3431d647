// Reading revision files and manifest texts: the written form read without the general JSON
// reader, the general form through it, and a large text read in pieces on several threads.
#include "hotupdate/files/VersionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_set>

#include "hotupdate/files/SystemPages.h"

namespace Vorn::Exclude {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsRevisionSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view DropBom(std::string_view text) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

// The exact written form `{"fileName":"N", "md5":"M", "fileSize":S}` with plain ASCII texts
// is by far the common line; it is read here without building a JSON value. Anything else
// (other spacing or member order, escapes, non-ASCII text) goes to the general reader, which
// gives the same record for this form.
bool TakeLiteral(std::string_view& rest, std::string_view literal) {
  if (!rest.starts_with(literal)) return false;
  rest.remove_prefix(literal.size());
  return true;
}

bool TakePlainString(std::string_view& rest, std::string_view& out) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (c == '"') {
      out = rest.substr(0, i);
      rest.remove_prefix(i + 1);
      return true;
    }
    if (c < 0x20 || c == '\\' || c >= 0x80) return false;
  }
  return false;
}

// The fields of a line in the written form, as views into the line.
struct WrittenForm {
  std::string_view fileName;
  std::string_view md5;
  std::int64_t fileSize = 0;
};

std::optional<WrittenForm> ParseWrittenForm(std::string_view line) {
  WrittenForm entry;
  std::string_view rest = line;
  if (!TakeLiteral(rest, "{\"fileName\":\"") || !TakePlainString(rest, entry.fileName)) return std::nullopt;
  if (!TakeLiteral(rest, ", \"md5\":\"") || !TakePlainString(rest, entry.md5)) return std::nullopt;
  if (!TakeLiteral(rest, ", \"fileSize\":")) return std::nullopt;
  // JSON integers have no leading zeros and no "+"; leave the odd ones to the general reader.
  const bool negative = rest.starts_with('-');
  const std::string_view digits = rest.substr(negative ? 1 : 0);
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
  if (digits[0] == '0' && digits.size() > 1 && digits[1] >= '0' && digits[1] <= '9') return std::nullopt;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), entry.fileSize);
  if (ec != std::errc{}) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  if (!TakeLiteral(rest, "}")) return std::nullopt;
  for (char c : rest) {
    if (!IsJsonSpace(c)) return std::nullopt;
  }
  return entry;
}

std::optional<StreamingNMS> ParseGeneralForm(std::string_view line) {
  // Only an object can be an entry: a blank line or one that starts with anything but "{"
  // is no entry, and is known to be none without building a parser for it.
  std::size_t first = 0;
  while (first < line.size() && IsJsonSpace(line[first])) ++first;
  if (first == line.size() || line[first] != '{') return std::nullopt;
  const auto json = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  StreamingNMS entry;
  const auto name = json.find("fileName");
  if (name == json.end() || !name->is_string()) return std::nullopt;
  entry.fileName = name->get<std::string>();
  if (const auto md5 = json.find("md5"); md5 != json.end() && !md5->is_null()) {
    if (!md5->is_string()) return std::nullopt;
    entry.md5 = md5->get<std::string>();
  }
  if (const auto size = json.find("fileSize"); size != json.end() && !size->is_null()) {
    if (size->is_number_integer() && !size->is_number_unsigned()) {
      entry.fileSize = size->get<std::int64_t>();
    } else if (size->is_number_unsigned() &&
               size->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      entry.fileSize = static_cast<std::int64_t>(size->get<std::uint64_t>());
    } else {
      return std::nullopt;
    }
  }
  return entry;
}

}  // namespace

std::int32_t ParseRevision(std::string_view text) {
  text = DropBom(text);
  while (!text.empty() && IsRevisionSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsRevisionSpace(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(value);
}

std::string RevisionText(std::int32_t revision) { return std::to_string(revision); }

std::optional<StreamingNMS> ParseManifestLine(std::string_view line) {
  if (auto entry = ParseWrittenForm(line)) {
    return StreamingNMS(std::string(entry->fileName), ChangeToken(entry->md5), entry->fileSize);
  }
  return ParseGeneralForm(line);
}

namespace {

// The records of one read. They are placed in chunks that are never grown past the room
// they were made with, so a placed record stays where it is (only Trim, at the end of the
// read, moves the last chunk's); chunks grow geometrically, so memory follows the entries
// actually read (not the lines, which a text of empty lines makes many). The first chunk is
// already one from the system: its pages are resident only once written, and smaller chunks
// from the heap would be left in the worker's arena.
class RecordBlock {
 public:
  StreamingNMS& Place(StreamingNMS&& record) {
    if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
      chunks_.emplace_back().reserve(nextChunk_);
      nextChunk_ = std::min<std::size_t>(nextChunk_ * 2, 16384);
    }
    ++size_;
    return chunks_.back().emplace_back(std::move(record));
  }
  std::size_t size() const { return size_; }
  // Gives back the room the last chunk was made with and did not fill (up to half of it).
  // Only before any record is pointed at: the last chunk's records move.
  void Trim() {
    if (!chunks_.empty()) chunks_.back().shrink_to_fit();
  }
  template <class F>
  void ForEach(F&& f) {
    for (auto& chunk : chunks_) {
      for (auto& record : chunk) f(record);
    }
  }

 private:
  std::vector<std::vector<StreamingNMS, PageAllocator<StreamingNMS>>> chunks_;
  std::size_t nextChunk_ = PageAllocator<StreamingNMS>::kFromSystem / sizeof(StreamingNMS) + 1;
  std::size_t size_ = 0;
};

}  // namespace

// The records of one piece of a manifest text, with their names' hashes, before the index.
class ManifestPiece {
 public:
  // Reads each LF-separated line of text (the part after the last line feed too) into an
  // entry of this piece, after those read before.
  void ReadLines(std::string_view text, NameCheck check, const ManifestTable* share);

  // Every record of a piece lives in one block; each shared pointer to a record shares the
  // block's ownership, so a record outlives the table as long as someone holds it.
  std::shared_ptr<RecordBlock> block = std::make_shared<RecordBlock>();
  // One for each entry read, in text order.
  std::vector<std::uint32_t, PageAllocator<std::uint32_t>> hashes;
  // The entries taken from the table shared with, and their places among all entries read
  // (ascending); the other entries are the block's records, in order. They point into that
  // table, which must outlive the join: taking a reference to each record here would make
  // the pieces read at once contend for one reference count.
  std::vector<const StreamingNMSPtr*, PageAllocator<const StreamingNMSPtr*>> shared;
  std::vector<std::uint32_t, PageAllocator<std::uint32_t>> sharedAt;
  std::vector<RefusedEntry> refused;

 private:
  // Whether the entry may go in by its name and md5; refusals are reported.
  bool Admit(std::string_view fileName, std::string_view md5, NameCheck check);
  // The record `share` holds for this entry when it is equal and not being downloaded.
  const StreamingNMSPtr* Equal(const ManifestTable& share, std::string_view fileName, std::string_view md5,
                               std::int64_t fileSize, std::uint32_t hash);
  void Count();

  // Where in the shared table the last entry was found, plus one: manifests of one game list
  // their files in the same order, so the next entry is most often there.
  std::size_t nearShare_ = 0;
};

bool ManifestPiece::Admit(std::string_view fileName, std::string_view md5, NameCheck check) {
  if (check == NameCheck::None) return true;
  if (!IsSafeFileName(fileName)) {
    refused.push_back({std::string(fileName), "the name is not a plain relative path"});
    return false;
  }
  // Without a change token nothing could ever tell whether the local copy is current.
  if (md5.empty()) {
    refused.push_back({std::string(fileName), "the entry has no md5"});
    return false;
  }
  return true;
}

const StreamingNMSPtr* ManifestPiece::Equal(const ManifestTable& share, std::string_view fileName,
                                            std::string_view md5, std::int64_t fileSize, std::uint32_t hash) {
  if (share.slots_.empty()) return nullptr;
  std::size_t at = nearShare_;
  if (at >= share.entries_.size() || share.entries_[at]->fileName != fileName) {
    const ManifestTable::Slot& slot = share.Probe(fileName, hash);
    if (slot.index == 0) return nullptr;
    at = slot.index - 1;
  }
  nearShare_ = at + 1;
  const StreamingNMSPtr& record = share.entries_[at];
  if (record->md5 != md5 || record->fileSize != fileSize) return nullptr;
  if (record->ftype != 0 || record->handler || !record->Data.empty()) return nullptr;
  return &record;
}

void ManifestPiece::Count() {
  if (hashes.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
    throw std::length_error("a manifest of more than " + std::to_string(hashes.size()) +
                            " entries is more than a table holds");
  }
}

void ManifestPiece::ReadLines(std::string_view text, NameCheck check, const ManifestTable* share) {
  // Room from the system at once (resident only as it is written), rather than growing
  // through heap blocks that would stay in the worker's arena.
  if (hashes.capacity() == 0) {
    hashes.reserve(PageAllocator<std::uint32_t>::kFromSystem / sizeof(std::uint32_t));
    if (share) {
      shared.reserve(PageAllocator<const StreamingNMSPtr*>::kFromSystem / sizeof(const StreamingNMSPtr*));
      sharedAt.reserve(PageAllocator<std::uint32_t>::kFromSystem / sizeof(std::uint32_t));
    }
  }
  auto take = [&](std::string_view fileName, std::string_view md5, std::int64_t fileSize, auto&& record) {
    Count();
    const std::uint32_t hash = ManifestTable::Hash(fileName);
    if (share) {
      if (const StreamingNMSPtr* same = Equal(*share, fileName, md5, fileSize, hash)) {
        sharedAt.push_back(static_cast<std::uint32_t>(hashes.size()));
        shared.push_back(same);
        hashes.push_back(hash);
        return;
      }
    }
    hashes.push_back(hash);
    block->Place(record());
  };
  std::size_t from = 0;
  while (from <= text.size()) {
    const char* lf = static_cast<const char*>(std::memchr(text.data() + from, '\n', text.size() - from));
    const std::size_t to = lf ? static_cast<std::size_t>(lf - text.data()) : text.size();
    const std::string_view line = text.substr(from, to - from);
    from = to + 1;
    if (const auto written = ParseWrittenForm(line)) {
      if (Admit(written->fileName, written->md5, check)) {
        take(written->fileName, written->md5, written->fileSize, [&] {
          return StreamingNMS(std::string(written->fileName), ChangeToken(written->md5), written->fileSize);
        });
      }
      continue;
    }
    auto entry = ParseGeneralForm(line);
    if (entry && Admit(entry->fileName, entry->md5, check)) {
      take(entry->fileName, entry->md5.view(), entry->fileSize, [&] { return std::move(*entry); });
    }
  }
}

std::shared_ptr<ManifestPiece> ReadManifestPiece(std::string_view text, NameCheck check, bool first,
                                                 const ManifestTable* share) {
  auto piece = std::make_shared<ManifestPiece>();
  piece->ReadLines(first ? DropBom(text) : text, check, share);
  // The records are pointed at only when the pieces are joined.
  piece->block->Trim();
  return piece;
}

ManifestJoin::ManifestJoin(std::size_t expected) { read_.table.reserve(expected); }

void ManifestJoin::ExpectLike(const ManifestPiece& sample, std::uint64_t sampleBytes, std::uint64_t totalBytes) {
  if (sampleBytes == 0 || totalBytes <= sampleBytes) return;
  const double entries = static_cast<double>(sample.hashes.size()) * static_cast<double>(totalBytes) /
                         static_cast<double>(sampleBytes) * 17 / 16;
  read_.table.reserve(static_cast<std::size_t>(std::min(entries, double{1u << 30})));
}

void ManifestJoin::Add(const ManifestPiece& piece) {
  ManifestTable& table = read_.table;
  const auto& hashes = piece.hashes;
  const std::size_t count = hashes.size();
  const std::size_t placed = table.size() + count;
  if (placed >= std::numeric_limits<std::uint32_t>::max() - 1) {
    throw std::length_error("a manifest of " + std::to_string(placed) + " entries is more than a table holds");
  }
  // Past the room made, the room doubles, so pieces joined one at a time grow it seldom.
  if (placed > table.entries_.capacity()) table.reserve(std::max(placed, 2 * table.size()));
  // The index is built in one pass that asks for each slot a few entries before it is
  // needed, so the table's cache misses overlap instead of coming one after another. Of two
  // entries with one name the first goes in; the later one stays unused in its block.
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < std::min(kAhead, count); ++i) table.Prefetch(hashes[i]);
  std::size_t i = 0;
  std::size_t nextShared = 0;
  auto add = [&](StreamingNMS& record, auto&& pointer) {
    if (i + kAhead < count) table.Prefetch(hashes[i + kAhead]);
    ManifestTable::Slot& slot = table.Probe(record.fileName, hashes[i]);
    if (slot.index == 0) table.Insert(pointer(), hashes[i], slot);
    ++i;
  };
  auto addShared = [&] {
    while (nextShared < piece.sharedAt.size() && piece.sharedAt[nextShared] == i) {
      const StreamingNMSPtr& record = *piece.shared[nextShared++];
      add(*record, [&] { return record; });
    }
  };
  piece.block->ForEach([&](StreamingNMS& record) {
    addShared();
    add(record, [&] { return StreamingNMSPtr(piece.block, &record); });
  });
  addShared();
  read_.refused.insert(read_.refused.end(), piece.refused.begin(), piece.refused.end());
}

ManifestRead JoinManifestPieces(const std::vector<std::shared_ptr<ManifestPiece>>& pieces) {
  std::size_t placed = 0;
  for (const auto& piece : pieces) placed += piece->hashes.size();
  if (placed >= std::numeric_limits<std::uint32_t>::max() - 1) {
    throw std::length_error("a manifest of " + std::to_string(placed) + " entries is more than a table holds");
  }
  ManifestJoin join(placed);
  for (const auto& piece : pieces) join.Add(*piece);
  return join.Finish();
}

ManifestRead ParseManifest(std::string_view text, NameCheck check) { return ParseManifest(text, check, nullptr); }

ManifestRead ParseManifest(std::string_view text, NameCheck check, const ManifestTable* share) {
  return JoinManifestPieces({ReadManifestPiece(text, check, true, share)});
}

namespace {

// pread into `into` until `room` bytes are read or the file ends; the bytes read, or -1.
ssize_t ReadAt(int fd, char* into, std::size_t room, std::uint64_t at) {
  std::size_t have = 0;
  while (have < room) {
    const ssize_t n = ::pread(fd, into + have, room - have, static_cast<off_t>(at + have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(have);
}

}  // namespace

bool ManifestFileReader::Open() {
  std::call_once(opened_, [this] {
    OpenFile file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    size_ = static_cast<std::uint64_t>(info.st_size);
    file_ = std::move(file);
  });
  return static_cast<bool>(file_);
}

std::optional<std::uint64_t> ManifestFileReader::LineStart(std::uint64_t at) const {
  if (at == 0) return 0;
  if (at >= size_) return size_;
  // A line starts at `at` when the byte before it is a line feed.
  char window[4096];
  for (std::uint64_t from = at - 1; from < size_;) {
    const ssize_t n = ReadAt(file_.fd(), window, sizeof window, from);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (const void* lf = std::memchr(window, '\n', static_cast<std::size_t>(n))) {
      return from + static_cast<std::uint64_t>(static_cast<const char*>(lf) - window) + 1;
    }
    from += static_cast<std::uint64_t>(n);
  }
  return size_;
}

std::shared_ptr<ManifestPiece> ManifestFileReader::ReadPiece(std::size_t k, std::size_t count, NameCheck check,
                                                             const ManifestTable* share) {
  if (count == 0 || k >= count || !Open()) return nullptr;
  const auto begin = LineStart(size_ / count * k);
  const auto end = k + 1 == count ? std::optional<std::uint64_t>(size_) : LineStart(size_ / count * (k + 1));
  if (!begin || !end) return nullptr;
  // The lines up to the last line feed read so far are read into entries; the rest of the
  // buffer waits for its line feed. A line longer than the buffer makes it grow.
  constexpr std::size_t kBuffer = 1 << 20;
  std::vector<char, PageAllocator<char>> buffer(kBuffer);
  auto piece = std::make_shared<ManifestPiece>();
  std::size_t held = 0;
  bool first = *begin == 0;
  auto read = [&](std::string_view lines) {
    if (first) lines = DropBom(lines);
    first = false;
    piece->ReadLines(lines, check, share);
  };
  for (std::uint64_t at = *begin; at < *end;) {
    if (held == buffer.size()) buffer.resize(buffer.size() * 2);
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - held, *end - at));
    const ssize_t n = ReadAt(file_.fd(), buffer.data() + held, room, at);
    if (n < 0) return nullptr;
    if (n == 0) break;  // the file is shorter than it was
    at += static_cast<std::uint64_t>(n);
    held += static_cast<std::size_t>(n);
    const std::string_view text(buffer.data(), held);
    const std::size_t lf = text.rfind('\n');
    if (lf == std::string_view::npos) continue;
    read(text.substr(0, lf));
    held -= lf + 1;
    std::memmove(buffer.data(), buffer.data() + lf + 1, held);
  }
  // A piece before the last ends with its line feed, so only the last has a line left here.
  if (held > 0 || k + 1 == count) read(std::string_view(buffer.data(), held));
  piece->block->Trim();
  return piece;
}

std::optional<ManifestRead> ReadManifestFile(const std::filesystem::path& path, NameCheck check,
                                             const ManifestTable* share) {
  ManifestFileReader reader(path);
  auto piece = reader.ReadPiece(0, 1, check, share);
  if (!piece) return std::nullopt;
  return JoinManifestPieces({piece});
}

std::vector<std::string_view> ManifestPieces(std::string_view text, std::size_t count) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t aim = std::max(from, text.size() / count * k);
    const std::size_t lf = text.find('\n', aim);
    if (lf == std::string_view::npos) break;
    pieces.push_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\') return false;
  }
  std::size_t from = 0;
  while (from <= name.size()) {
    std::size_t to = name.find('/', from);
    if (to == std::string_view::npos) to = name.size();
    if (name.substr(from, to - from) == "..") return false;
    from = to + 1;
  }
  return true;
}

}  // namespace Vorn::Exclude
