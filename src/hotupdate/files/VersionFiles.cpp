/*
 * Reads revision numbers and line-based JSON manifests, compares manifest tables by md5, and
 * writes files so that a path holds either its old or its new content. A manifest text is cut at
 * line feeds, each piece is parsed into a block of records with their name hashes, and the join
 * fills one table whose entries share ownership of those blocks. The table keeps its entries in
 * order in one vector and finds them through a separate slot array, rebuilt as it grows. Writing
 * goes through a temporary file in a fixed order: open, write, finish, put in place. The writing
 * steps report failure as text.
 */
#include "hotupdate/files/VersionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_set>

namespace Vorn::Exclude {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsRevisionSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Narrower than IsRevisionSpace: JSON does not count vertical tab and form feed as white space.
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
  // On a mismatch rest stays as it was; on a match it starts right after the literal.
  if (!rest.starts_with(literal)) return false;
  rest.remove_prefix(literal.size());
  return true;
}

// Expects the opening quote to be consumed already. On success out views the text before the
// closing quote and rest continues after it; on failure out is untouched.
bool TakePlainString(std::string_view& rest, std::string_view& out) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (c == '"') {
      out = rest.substr(0, i);
      rest.remove_prefix(i + 1);
      return true;
    }
    // A backslash needs unescaping and bytes from 0x80 up need a UTF-8 check, so both are left to
    // the JSON parser.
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

// The result views the caller's text, so it must be copied before that text goes away. A nullopt
// only means "not this exact form"; the callers then try ParseGeneralForm.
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
  // from_chars would read 007 as 7, while the JSON parser discards such a line; without this test
  // the two readers would disagree.
  if (digits[0] == '0' && digits.size() > 1 && digits[1] >= '0' && digits[1] <= '9') return std::nullopt;
  // Starts at rest, not digits, so the minus sign is read too. A number outside 64 bits sets ec.
  // For 1.5 it stops at the point, and the test for "}" below then fails.
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), entry.fileSize);
  if (ec != std::errc{}) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  if (!TakeLiteral(rest, "}")) return std::nullopt;
  // White space after the object is allowed, so a line that ends in CR LF still takes this path
  // with its CR left over.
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
  // The last argument turns exceptions off: malformed text comes back as a discarded value instead
  // of a throw.
  const auto json = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  StreamingNMS entry;
  const auto name = json.find("fileName");
  if (name == json.end() || !name->is_string()) return std::nullopt;
  entry.fileName = name->get<std::string>();
  // A missing or null md5 leaves the record's initial value, but one of another type makes the
  // whole line no entry. fileSize follows the same rule.
  if (const auto md5 = json.find("md5"); md5 != json.end() && !md5->is_null()) {
    if (!md5->is_string()) return std::nullopt;
    entry.md5 = md5->get<std::string>();
  }
  if (const auto size = json.find("fileSize"); size != json.end() && !size->is_null()) {
    // The library stores a non-negative literal as unsigned and also reports it as an integer, so
    // this branch takes just the negative ones. The next branch checks the upper bound:
    // 9223372036854775808 is turned down instead of wrapping to a negative size.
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
  // The mark goes before the trimming, since its bytes are not white space and would otherwise
  // fail as digits. A text of " -12" with a line break gives -12. A caller cannot tell a bad text
  // from a real 0.
  text = DropBom(text);
  while (!text.empty() && IsRevisionSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsRevisionSpace(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Reached for a blank text and also for a lone sign.
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // One more than the largest positive value is let through because -2147483648 needs it; the
    // test after the sign is applied turns down +2147483648. Stopping here also keeps the 64-bit
    // value from overflowing on a long run of digits.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(value);
}

std::string RevisionText(std::int32_t revision) { return std::to_string(revision); }

// JoinManifestPieces relies on hashes stored by ReadManifestPiece matching those that Find
// computes later, so both must use this one function. Words are read in the machine's byte order,
// so a hash is meant for use in memory, not for a file.
std::uint32_t ManifestTable::Hash(std::string_view key) {
  // Eight bytes at a time, each word mixed in by a multiplication, and a final mix so that
  // names differing in one digit spread over the whole table.
  auto mix = [](std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 32);
  };
  // The length goes into the start value because the last word is padded with zeros: without it
  // "a" and "a" followed by a zero byte would mix the same word.
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ key.size();
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.data() + i, 8);
    h = mix(h, word);
  }
  // The last one to seven bytes. A 20-byte name takes two full words and then a word with 4 bytes
  // of text.
  if (i < key.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + i, key.size() - i);
    h = mix(h, word);
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h);
}

// Needs a non-empty slots_, as the mask would wrap on size 0. The search walks on from the hashed
// slot and ends at the first free one, which exists because the index is at most half full.
// Entries are not removed singly, so a free slot proves the key absent.
ManifestTable::Slot& ManifestTable::Probe(std::string_view key, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.index == 0) return slot;
    // Comparing the stored hash first avoids touching the record for nearly every other name on
    // the way.
    if (slot.hash == hash && entries_[slot.index - 1]->fileName == key) return slot;
  }
}

void ManifestTable::Prefetch(std::uint32_t hash) const {
  // A hint to the processor, with 1 meaning that the slot is about to be written. Like Probe, it
  // needs slots_ to be non-empty.
  __builtin_prefetch(&slots_[hash & (slots_.size() - 1)], 1);
}

// Sizes the index to at least twice the capacity and enters every entry again; a capacity of 100
// gives 256 slots. Places in entries_ stay the same, but any Slot reference taken before is
// invalid.
void ManifestTable::Rebuild(std::size_t capacity) {
  std::size_t size = 16;
  while (size < capacity * 2) size *= 2;
  slots_.assign(size, Slot{});
  const std::size_t mask = size - 1;
  // Names in entries_ are distinct, so the first free slot will do and no names are compared.
  for (std::uint32_t index = 0; index < entries_.size(); ++index) {
    const std::uint32_t hash = Hash(entries_[index]->fileName);
    std::size_t i = hash & mask;
    while (slots_[i].index != 0) i = (i + 1) & mask;
    slots_[i] = {hash, index + 1};
  }
}

void ManifestTable::Insert(StreamingNMSPtr entry, std::uint32_t hash, Slot& slot) {
  // The slot is filled before the push: size() + 1 is then the new entry's place plus one. The
  // slot must come from a Probe made after the last Rebuild.
  slot = {hash, static_cast<std::uint32_t>(entries_.size() + 1)};
  entries_.push_back(std::move(entry));
}

bool ManifestTable::Add(StreamingNMSPtr entry) {
  // Places are stored plus one in 32 bits, which limits the number of entries.
  if (!entry || entries_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) return false;
  // Growth comes before Probe, whose reference would not survive it. With 16 slots the ninth entry
  // needs 18, so the index grows to 32 or more. Using the vector's capacity lets the index grow in
  // step with it rather than on every few adds.
  if ((entries_.size() + 1) * 2 > slots_.size()) Rebuild(std::max<std::size_t>(entries_.size() + 1, entries_.capacity()));
  const std::uint32_t hash = Hash(entry->fileName);
  Slot& slot = Probe(entry->fileName, hash);
  if (slot.index != 0) return false;
  Insert(std::move(entry), hash, slot);
  return true;
}

StreamingNMS* ManifestTable::Find(std::string_view fileName) const {
  // A table that was never filled or reserved has no slots, and Probe cannot run on it.
  if (slots_.empty()) return nullptr;
  const Slot& slot = Probe(fileName, Hash(fileName));
  return slot.index == 0 ? nullptr : entries_[slot.index - 1].get();
}

// Unlike the bare pointer from Find, the result keeps the record alive after the table is cleared
// or destroyed.
StreamingNMSPtr ManifestTable::FindShared(std::string_view fileName) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = Probe(fileName, Hash(fileName));
  return slot.index == 0 ? nullptr : entries_[slot.index - 1];
}

StreamingNMS* ManifestTable::FindNear(std::string_view fileName, std::size_t& hint) const {
  // The guess is verified by name, so a wrong hint costs one comparison and cannot give a wrong
  // entry.
  if (hint < entries_.size() && entries_[hint]->fileName == fileName) return entries_[hint++].get();
  if (slots_.empty()) return nullptr;
  const Slot& slot = Probe(fileName, Hash(fileName));
  // A miss leaves hint alone. Looking up A, B, X, C in a table of A, B, C misses X with hint at 2,
  // and C is then found there directly.
  if (slot.index == 0) return nullptr;
  // slot.index is already the place plus one, which is the next place to try.
  hint = slot.index;
  return entries_[slot.index - 1].get();
}

void ManifestTable::clear() {
  // Both go together, since slots hold places in entries_.
  slots_.clear();
  entries_.clear();
}

void ManifestTable::reserve(std::size_t n) {
  entries_.reserve(n);
  // With n of 0 on a new table no index is made.
  if (n * 2 > slots_.size()) Rebuild(n);
}

std::optional<StreamingNMS> ParseManifestLine(std::string_view line) {
  if (auto entry = ParseWrittenForm(line)) {
    return StreamingNMS(std::string(entry->fileName), std::string(entry->md5), entry->fileSize);
  }
  return ParseGeneralForm(line);
}

namespace {

// The records of one read. They are placed in chunks that are never grown past the room
// they were made with, so a record never moves; chunks grow geometrically, so memory
// follows the entries actually read (not the lines, which a text of empty lines makes many).
class RecordBlock {
 public:
  StreamingNMS& Place(StreamingNMS&& record) {
    if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
      // Growing chunks_ moves the inner vectors but not their buffers, so addresses of placed
      // records stay valid. The room goes 64, 128, 256 and so on up to 16384: 200 records fill two
      // chunks and put 8 in a third.
      chunks_.emplace_back().reserve(nextChunk_);
      nextChunk_ = std::min<std::size_t>(nextChunk_ * 2, 16384);
    }
    ++size_;
    return chunks_.back().emplace_back(std::move(record));
  }
  std::size_t size() const { return size_; }
  // Visits records in the order they were placed, which JoinManifestPieces needs to pair each with
  // its hash.
  template <class F>
  void ForEach(F&& f) {
    for (auto& chunk : chunks_) {
      for (auto& record : chunk) f(record);
    }
  }

 private:
  std::vector<std::vector<StreamingNMS>> chunks_;
  std::size_t nextChunk_ = 64;
  std::size_t size_ = 0;
};

}  // namespace

// The records of one piece of a manifest text, with their names' hashes, before the index.
class ManifestPiece {
 public:
  // Every record of a piece lives in one block; each shared pointer to a record shares the
  // block's ownership, so a record outlives the table as long as someone holds it.
  std::shared_ptr<RecordBlock> block = std::make_shared<RecordBlock>();
  // hashes[i] belongs to the i-th record that block's ForEach visits.
  std::vector<std::uint32_t> hashes;
  std::vector<RefusedEntry> refused;
};

std::shared_ptr<ManifestPiece> ReadManifestPiece(std::string_view text, NameCheck check, bool first) {
  auto piece = std::make_shared<ManifestPiece>();
  if (first) text = DropBom(text);
  RecordBlock& block = *piece->block;
  // Whether the entry may go in by its name and md5; refusals are reported.
  auto admit = [&](std::string_view fileName, std::string_view md5) {
    if (check == NameCheck::None) return true;
    if (!IsSafeFileName(fileName)) {
      piece->refused.push_back({std::string(fileName), "the name is not a plain relative path"});
      return false;
    }
    // Without a change token nothing could ever tell whether the local copy is current.
    if (md5.empty()) {
      piece->refused.push_back({std::string(fileName), "the entry has no md5"});
      return false;
    }
    return true;
  };
  auto place = [&](StreamingNMS&& record) {
    if (block.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
      throw std::length_error("a manifest of more than " + std::to_string(block.size()) +
                              " entries is more than a table holds");
    }
    // The hash is taken before the record is moved away, and each record placed adds exactly one.
    piece->hashes.push_back(ManifestTable::Hash(record.fileName));
    block.Place(std::move(record));
  };
  std::size_t from = 0;
  // With <= a last line without a line feed is still read. A text that ends in one yields an extra
  // empty line, which is no entry.
  while (from <= text.size()) {
    const char* lf = static_cast<const char*>(std::memchr(text.data() + from, '\n', text.size() - from));
    const std::size_t to = lf ? static_cast<std::size_t>(lf - text.data()) : text.size();
    const std::string_view line = text.substr(from, to - from);
    from = to + 1;
    if (const auto written = ParseWrittenForm(line)) {
      if (admit(written->fileName, written->md5)) {
        place(StreamingNMS(std::string(written->fileName), std::string(written->md5), written->fileSize));
      }
      continue;
    }
    auto entry = ParseGeneralForm(line);
    if (entry && admit(entry->fileName, entry->md5)) place(std::move(*entry));
  }
  return piece;
}

ManifestRead JoinManifestPieces(const std::vector<std::shared_ptr<ManifestPiece>>& pieces) {
  ManifestRead read;
  std::size_t placed = 0;
  for (const auto& piece : pieces) placed += piece->block->size();
  // Counts duplicates too, although they will not enter the table.
  if (placed >= std::numeric_limits<std::uint32_t>::max() - 1) {
    throw std::length_error("a manifest of " + std::to_string(placed) + " entries is more than a table holds");
  }
  // The index is built in one pass that asks for each slot a few entries before it is
  // needed, so the table's cache misses overlap instead of coming one after another. Of two
  // entries with one name the first goes in; the later one stays unused in its block.
  ManifestTable& table = read.table;
  // Room for every record up front means no Rebuild happens in the loop. Insert does not check the
  // load itself, and the prefetched slots stay where they are.
  table.reserve(placed);
  constexpr std::size_t kAhead = 16;
  for (const auto& piece : pieces) {
    const auto& hashes = piece->hashes;
    const std::size_t count = hashes.size();
    // Asks for the first 16 slots; from then on record i asks for the slot of record i + 16.
    for (std::size_t i = 0; i < std::min(kAhead, count); ++i) table.Prefetch(hashes[i]);
    std::size_t i = 0;
    piece->block->ForEach([&](StreamingNMS& record) {
      if (i + kAhead < count) table.Prefetch(hashes[i + kAhead]);
      ManifestTable::Slot& slot = table.Probe(record.fileName, hashes[i]);
      // The pointer addresses the record but owns the whole block, so no record is allocated on
      // its own.
      if (slot.index == 0) table.Insert(StreamingNMSPtr(piece->block, &record), hashes[i], slot);
      // Advances for duplicates as well, or every later hash would be paired with the wrong
      // record.
      ++i;
    });
    read.refused.insert(read.refused.end(), piece->refused.begin(), piece->refused.end());
  }
  return read;
}

ManifestRead ParseManifest(std::string_view text, NameCheck check) {
  return JoinManifestPieces({ReadManifestPiece(text, check, true)});
}

std::vector<std::string_view> ManifestPieces(std::string_view text, std::size_t count) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (std::size_t k = 1; k < count; ++k) {
    // The aim never falls behind the last cut. For 100 bytes and 4 pieces the aims are 25, 50 and
    // 75; if the first line feed after 25 is at 60, the second aim becomes 61.
    const std::size_t aim = std::max(from, text.size() / count * k);
    const std::size_t lf = text.find('\n', aim);
    if (lf == std::string_view::npos) break;
    // The line feed at the cut belongs to neither piece. If none is left, the remaining text
    // becomes the last piece, so there may be fewer than count but there is at least one.
    pieces.push_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

std::vector<std::string> DifferingNames(const ManifestTable& outer, const ManifestTable& inner) {
  std::vector<std::string> names;
  std::size_t hint = 0;
  for (const auto& entry : outer) {
    const StreamingNMS* innerEntry = inner.FindNear(entry->fileName, hint);
    // Only md5 decides; a different fileSize alone does not make a file differ.
    if (innerEntry && innerEntry->md5 == entry->md5) continue;
    names.push_back(entry->fileName);
  }
  return names;
}

std::vector<std::string> Unlisted(std::vector<std::string> names, const std::vector<std::string>& listed) {
  // The set views the names where they lie, so they move out only once it is done.
  std::unordered_set<std::string_view> known(listed.begin(), listed.end());
  std::vector<bool> keep(names.size());
  // insert reports false both for a listed name and for one seen earlier in names. With names a,
  // b, a and b listed, keep is true, false, false and the result is just a.
  for (std::size_t i = 0; i < names.size(); ++i) keep[i] = known.insert(names[i]).second;
  std::vector<std::string> unlisted;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (keep[i]) unlisted.push_back(std::move(names[i]));
  }
  return unlisted;
}

std::vector<std::string> NamesToList(const ManifestTable& outer, const ManifestTable& inner,
                                     const std::vector<std::string>& listed) {
  return Unlisted(DifferingNames(outer, inner), listed);
}

std::vector<StreamingNMSPtr> EntriesToDownload(const ManifestTable& server, const ManifestTable& outer,
                                               const ManifestTable& inner) {
  std::vector<StreamingNMSPtr> entries;
  // Each table has its own hint because the two may differ in order or in content.
  std::size_t outerHint = 0;
  std::size_t innerHint = 0;
  for (const auto& entry : server) {
    // An outer entry with another md5 leads to a download even when the inner entry matches, as
    // the inner table is then not asked.
    if (const auto* outerEntry = outer.FindNear(entry->fileName, outerHint)) {
      if (outerEntry->md5 == entry->md5) continue;
    } else if (const auto* innerEntry = inner.FindNear(entry->fileName, innerHint)) {
      if (innerEntry->md5 == entry->md5) continue;
    }
    entries.push_back(entry);
  }
  return entries;
}

void ManifestTextInPieces(const ManifestTable& table, std::size_t size,
                          const std::function<bool(std::string_view)>& sink) {
  std::string piece;
  // The size is tested after a line is added, so a piece can run over by up to one line. The extra
  // 256 bytes usually hold that without growing the buffer.
  piece.reserve(size + 256);
  for (const auto& entry : table) {
    entry->AppendJsonLine(piece);
    if (piece.size() >= size) {
      if (!sink(piece)) return;
      piece.clear();
    }
  }
  // The remainder below size. An empty table never calls sink, and the answer to this last call
  // has no use.
  if (!piece.empty()) sink(piece);
}

std::string ManifestText(const ManifestTable& table) {
  std::string text;
  std::size_t length = 0;
  // An estimate for the fixed text and the number; if it falls short the string simply grows.
  for (const auto& entry : table) length += entry->fileName.size() + entry->md5.size() + 56;
  text.reserve(length);
  for (const auto& entry : table) entry->AppendJsonLine(text);
  return text;
}

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (char c : name) {
    // As a signed char a byte from 0x80 up would be negative and count as a control character,
    // refusing UTF-8 names.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\') return false;
  }
  std::size_t from = 0;
  // With <= the segment after the last slash is checked too, so "a/.." is refused. Only a whole
  // segment of two dots counts: "a..b" passes.
  while (from <= name.size()) {
    std::size_t to = name.find('/', from);
    if (to == std::string_view::npos) to = name.size();
    if (name.substr(from, to - from) == "..") return false;
    from = to + 1;
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  // Only a first guess at the size; the loop reads until the end of the file and the final resize
  // sets the true length.
  data.resize(static_cast<std::size_t>(info.st_size));
  std::size_t have = 0;
  for (;;) {
    // A full buffer also occurs once when the size has not changed: a read of zero bytes returns 0
    // and would look like the end of the file, so there must be room to ask. An empty file thus
    // gives an empty string, not nullopt.
    if (have == data.size()) data.resize(data.size() + 4096);  // the file grew meanwhile
    const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(have);
  return data;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string FlushFolder(const std::filesystem::path& folder) {
  // parent_path() of a bare file name is empty, which stands for the current folder.
  const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
  OpenFile dir(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return "cannot open folder " + name.string() + ": " + std::strerror(errno);
  if (::fsync(dir.fd()) != 0) return "cannot flush folder " + name.string() + ": " + std::strerror(errno);
  return {};
}

TemporaryFile::~TemporaryFile() {
  // tmp_ is set only between a successful Open and the rename, so a file already in place is not
  // removed.
  if (!tmp_.empty()) {
    file_ = OpenFile();
    ::unlink(tmp_.c_str());
  }
}

std::string TemporaryFile::Open(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return "cannot create folder " + path.parent_path().string() + ": " + ec.message();
  }
  // Lies beside the target because rename cannot cross file systems. The name is fixed, so one
  // path must have one writer at a time; O_TRUNC clears a leftover from an earlier run.
  const std::string tmp = path.string() + ".tmp";
  file_ = OpenFile(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file_) return "cannot open " + tmp + ": " + std::strerror(errno);
  path_ = path;
  tmp_ = tmp;
  return {};
}

std::string TemporaryFile::Write(std::string_view piece) {
  const char* at = piece.data();
  std::size_t left = piece.size();
  while (left > 0) {
    // write may take only part of the data, so the loop continues from where it stopped.
    const ssize_t n = ::write(file_.fd(), at, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return "cannot write " + tmp_ + ": " + std::strerror(errno);
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::string TemporaryFile::Finish(bool sync) {
  if (sync && ::fdatasync(file_.fd()) != 0) return "cannot flush " + tmp_ + ": " + std::strerror(errno);
  // Released before the result is known, so the destructor does not close the same number again.
  // On failure tmp_ is still set and the file is removed later.
  if (::close(file_.Release()) != 0) return "cannot close " + tmp_ + ": " + std::strerror(errno);
  return {};
}

std::string TemporaryFile::PutInPlace(bool sync, OpenFile* replaced) {
  OpenFile old;
  // Opened before the rename, since afterwards the path names the new file. A failure, such as no
  // earlier file, just leaves old empty. O_NOFOLLOW fits rename, which replaces a link and not its
  // target; O_NONBLOCK keeps a pipe at the path from blocking the open.
  if (replaced) old = OpenFile(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    return "cannot rename " + tmp_ + " to " + path_.string() + ": " + std::strerror(errno);
  }
  tmp_.clear();
  if (replaced) *replaced = std::move(old);
  // An error from here comes after the rename: the new content is already in place, but its folder
  // entry may not survive a crash.
  if (sync) return FlushFolder(path_.parent_path());
  return {};
}

std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view data, bool sync,
                                OpenFile* replaced) {
  TemporaryFile file;
  if (std::string error = file.Open(path); !error.empty()) return error;
  if (std::string error = file.Write(data); !error.empty()) return error;
  if (std::string error = file.Finish(sync); !error.empty()) return error;
  return file.PutInPlace(sync, replaced);
}

namespace {

// True when path is a regular file whose bytes are exactly data. Reads no further than the
// first difference.
bool HoldsExactly(const OpenFile& file, std::string_view data) {
  struct stat info {};
  if (!file || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // A different size settles it without reading.
  if (static_cast<std::uint64_t>(info.st_size) != data.size()) return false;
  constexpr std::size_t kChunk = 256 * 1024;
  std::string buffer(std::min(kChunk, data.size()), '\0');
  std::size_t have = 0;
  while (have < data.size()) {
    const ssize_t n = ::pread(file.fd(), buffer.data(), std::min(buffer.size(), data.size() - have),
                              static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    // 0 means the file became shorter after fstat, so it no longer matches.
    if (n <= 0) return false;
    if (std::memcmp(buffer.data(), data.data() + have, static_cast<std::size_t>(n)) != 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string ReplaceFileDurably(const std::filesystem::path& path, std::string_view data, OpenFile* replaced) {
  {
    OpenFile current(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    // On this path replaced is left untouched, as nothing was replaced. A missing file, a link or
    // different content leads to a full write below.
    if (HoldsExactly(current, data)) {
      if (::fdatasync(current.fd()) != 0) {
        return "cannot flush " + path.string() + ": " + std::strerror(errno);
      }
      return FlushFolder(path.parent_path());
    }
  }
  return WriteFileAtomically(path, data, true, replaced);
}

}  // namespace Vorn::Exclude
