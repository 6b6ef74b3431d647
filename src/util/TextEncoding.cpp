/*
 * Converts text between UTF-8 or UTF-16 and the byte encodings listed in one static table. A
 * TextEncoding points at a table row, chosen by name or code page, and its methods hand that row
 * to EncodeUnits or DecodeUnits, which use the Utf helpers for UTF-8 and iconv with UTF-16LE for
 * the rest. UTF-8 strings that stay UTF-8 skip the detour through UTF-16. TextDecoder and
 * TextEncoder keep an unfinished tail between calls, so pieces of a stream must arrive in order
 * and the last one needs flush.
 */
#include "util/TextEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "util/Utf.h"

// DecodeUnits also copies iconv's output straight into 16-bit units, so on a big-endian host each
// unit would have its bytes swapped.
static_assert(std::endian::native == std::endian::little,
              "CharArray buffers are handed to iconv as UTF-16LE");

namespace Vorn {

enum class Kind { Utf8, Iconv };

// One row of the encoding table. TextEncoding objects hold a pointer to a row, so rows must stay
// in place for as long as those objects are used. Rows are filled by position, so a new or moved
// field means editing every row.
struct TextEncoding::Descriptor {
  // Serves as the identity of the encoding in Equals and GetHashCode, so two rows must not share a
  // value.
  int codePage;
  int windowsCodePage;
  const char* webName;
  const char* headerName;
  const char* bodyName;
  const char* encodingName;
  bool mailNewsDisplay, mailNewsSave, browserDisplay, browserSave;
  bool singleByte;
  Kind kind;
  const char* iconvName;
  int unitSize;         // bytes skipped past an invalid sequence when decoding
  // A reserve hint for EncodeUnits, but the basis of the bound in GetMaxByteCount, so it must not
  // be too low. UTF-8 needs only 3, because a 4-byte character takes up two units.
  int maxBytesPerChar;  // per 16-bit code unit
  // Held as UTF-8 and converted to the target encoding by EncodeUnits when first needed.
  const char* replacement;  // what an unencodable character becomes
  // Rows whose mark contains null bytes give the length explicitly, since a view built from a
  // plain C string would end at the first null.
  std::string_view preamble;
  // Unlisted entries are null, and FindByName is bounded by the array as well, so all twelve may
  // be filled.
  const char* aliases[12];  // ends at the first null
};

namespace {

using Descriptor = TextEncoding::Descriptor;

// The first row that matches a name wins, so an alias repeated in a later row would not be
// reached. Matching ignores ASCII case, so one spelling of each name is enough.
const Descriptor kEncodings[] = {
    {65001, 1200, "utf-8", "utf-8", "utf-8", "Unicode (UTF-8)", true, true, true, true, false, Kind::Utf8,
     "UTF-8", 1, 3, "\xEF\xBF\xBD", "\xEF\xBB\xBF", {"utf8", "unicode-1-1-utf-8", "unicode-2-0-utf-8", "x-unicode20utf8"}},
    {1200, 1200, "utf-16", "utf-16", "utf-16", "Unicode", false, false, false, true, false, Kind::Iconv,
     "UTF-16LE", 2, 2, "\xEF\xBF\xBD", std::string_view("\xFF\xFE", 2), {"utf-16le", "unicode", "ucs-2", "iso-10646-ucs-2", "unicodefeff"}},
    {1201, 1200, "utf-16BE", "utf-16BE", "utf-16BE", "Unicode (Big-Endian)", false, false, false, false, false,
     Kind::Iconv, "UTF-16BE", 2, 2, "\xEF\xBF\xBD", std::string_view("\xFE\xFF", 2), {"unicodefffe"}},
    {12000, 1200, "utf-32", "utf-32", "utf-32", "Unicode (UTF-32)", false, false, false, false, false, Kind::Iconv,
     "UTF-32LE", 4, 4, "\xEF\xBF\xBD", std::string_view("\xFF\xFE\x00\x00", 4), {"utf-32le"}},
    {12001, 1200, "utf-32BE", "utf-32BE", "utf-32BE", "Unicode (UTF-32 Big-Endian)", false, false, false, false, false,
     Kind::Iconv, "UTF-32BE", 4, 4, "\xEF\xBF\xBD", std::string_view("\x00\x00\xFE\xFF", 4), {}},
    {20127, 1252, "us-ascii", "us-ascii", "us-ascii", "US-ASCII", true, true, false, false, true, Kind::Iconv,
     "ASCII", 1, 1, "?", "", {"ascii", "us", "ansi_x3.4-1968", "ansi_x3.4-1986", "cp367", "csascii", "ibm367", "iso646-us", "iso-ir-6"}},
    {28591, 1252, "iso-8859-1", "iso-8859-1", "iso-8859-1", "Western European (ISO)", true, true, true, true, true,
     Kind::Iconv, "ISO-8859-1", 1, 1, "?", "", {"latin1", "l1", "iso_8859-1", "iso8859-1", "cp819", "ibm819", "csisolatin1", "iso-ir-100"}},
    {1252, 1252, "Windows-1252", "Windows-1252", "iso-8859-1", "Western European (Windows)", true, false, true, true, true,
     Kind::Iconv, "CP1252", 1, 1, "?", "", {"cp1252", "x-ansi"}},
    {1251, 1251, "windows-1251", "windows-1251", "koi8-r", "Cyrillic (Windows)", true, true, true, true, true,
     Kind::Iconv, "CP1251", 1, 1, "?", "", {"cp1251", "x-cp1251"}},
    {936, 936, "gb2312", "gb2312", "gb2312", "Chinese Simplified (GB2312)", true, true, true, true, false, Kind::Iconv,
     "CP936", 1, 2, "?", "", {"gbk", "cp936", "ms936", "windows-936", "x-gbk", "chinese", "csgb2312", "csgb231280", "gb_2312-80", "iso-ir-58"}},
    {54936, 936, "GB18030", "GB18030", "GB18030", "Chinese Simplified (GB18030)", true, true, true, true, false,
     Kind::Iconv, "GB18030", 1, 4, "?", "", {}},
    {950, 950, "big5", "big5", "big5", "Chinese Traditional (Big5)", true, true, true, true, false, Kind::Iconv,
     "CP950", 1, 2, "?", "", {"cp950", "csbig5", "x-x-big5", "big5-hkscs"}},
    {932, 932, "shift_jis", "iso-2022-jp", "iso-2022-jp", "Japanese (Shift-JIS)", true, true, true, true, false,
     Kind::Iconv, "CP932", 1, 2, "?", "", {"shift-jis", "sjis", "cp932", "ms932", "windows-31j", "ms_kanji", "csshiftjis", "cswindows31j", "x-sjis", "x-ms-cp932"}},
    {51932, 932, "euc-jp", "euc-jp", "euc-jp", "Japanese (EUC)", true, true, true, true, false, Kind::Iconv,
     "EUC-JP", 1, 3, "?", "", {"cseucpkdfmtjapanese", "x-euc", "x-euc-jp"}},
    {51949, 949, "euc-kr", "euc-kr", "euc-kr", "Korean (EUC)", true, true, true, true, false, Kind::Iconv,
     "EUC-KR", 1, 2, "?", "", {"cseuckr"}},
    {949, 949, "ks_c_5601-1987", "euc-kr", "ks_c_5601-1987", "Korean", true, true, true, true, false, Kind::Iconv,
     "CP949", 1, 2, "?", "", {"cp949", "uhc", "korean", "ks_c_5601", "ks_c_5601-1989", "ksc5601", "ksc_5601", "csksc56011987", "iso-ir-149"}},
};

// Folds only A to Z, so the result does not depend on the locale and other bytes must match
// exactly. The size comparison comes first because std::equal reads as many characters from b as a
// has.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Tries each row's web name and then its aliases before moving to the next row. "Latin1" matches
// the alias latin1 and yields the row for 28591. Header, body and display names are not searched.
const Descriptor* FindByName(std::string_view name) {
  name = Utf::TrimWhiteSpace(name);
  for (const Descriptor& d : kEncodings) {
    if (EqualsIgnoreCase(name, d.webName)) return &d;
    for (const char* alias : d.aliases) {
      if (!alias) break;
      if (EqualsIgnoreCase(name, alias)) return &d;
    }
  }
  return nullptr;
}

const Descriptor* FindByCodePage(int codePage) {
  for (const Descriptor& d : kEncodings) {
    if (d.codePage == codePage) return &d;
  }
  return nullptr;
}

// Dereferences the lookup without a check, so it may be called only with code pages that have a
// row in the table.
const Descriptor& Builtin(int codePage) { return *FindByCodePage(codePage); }

// One iconv conversion descriptor for the length of a conversion.
class Iconv {
 public:
  // iconv_open takes the target encoding first and reports failure as -1 rather than null.
  // Throwing here means that the destructor does not run, so the failed descriptor is not passed
  // to iconv_close.
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("TextEncoding: iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Iconv() { iconv_close(cd_); }
  // A copy would close the same descriptor a second time.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Done means that the input is used up, Invalid that the next sequence cannot be converted, and
  // Incomplete that the input ends in the middle of a character.
  enum class Stop { Done, Invalid, Incomplete };

  // Converts as much of [in, in + inLeft) as it can, growing `out` as needed; returns why it
  // stopped and leaves `in`/`inLeft` at the first unconverted byte.
  Stop Run(const char*& in, std::size_t& inLeft, std::string& out) {
    while (true) {
      const std::size_t used = out.size();
      // Only a guess at the space needed: 10 bytes left get 64, 100 bytes get 216. A guess that is
      // too small costs another round and loses nothing.
      out.resize(used + std::max<std::size_t>(inLeft * 2 + 16, 64));
      char* outPtr = out.data() + used;
      std::size_t outLeft = out.size() - used;
      const std::size_t r = iconv(cd_, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
      // Saved at once, because the resize below may change errno.
      const int err = errno;
      // Cuts off the unused space before any exit, so that out holds converted bytes only,
      // including those written before an error.
      out.resize(static_cast<std::size_t>(outPtr - out.data()));
      if (r != static_cast<std::size_t>(-1)) return Stop::Done;
      // iconv has already advanced in and inLeft past what it converted, so the next round
      // continues from there with fresh space.
      if (err == E2BIG) continue;
      if (err == EILSEQ) return Stop::Invalid;
      if (err == EINVAL) return Stop::Incomplete;
      throw std::runtime_error("TextEncoding: iconv failed: " + std::string(std::strerror(err)));
    }
  }

 private:
  iconv_t cd_;
};

// The view shares the characters' memory and must not outlive it. Three units become six bytes.
std::string_view AsBytes(std::u16string_view chars) {
  return {reinterpret_cast<const char*>(chars.data()), chars.size() * sizeof(char16_t)};
}

std::string_view AsBytes(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Encodes UTF-16 code units; an unencodable character or lone surrogate becomes the
// encoding's replacement.
std::string EncodeUnits(const Descriptor& d, std::u16string_view chars) {
  if (d.kind == Kind::Utf8) return Utf::Utf16ToUtf8(chars);
  // A new descriptor for each call means that no conversion state carries over from earlier text.
  Iconv cd(d.iconvName, "UTF-16LE");
  std::string out;
  out.reserve(chars.size() * static_cast<std::size_t>(d.maxBytesPerChar));
  std::string_view in = AsBytes(chars);
  const char* ptr = in.data();
  std::size_t left = in.size();
  std::string replacement;
  while (left > 0) {
    // Invalid and Incomplete are treated alike below, because a high surrogate at the very end of
    // the text looks to iconv like a pair cut short.
    if (cd.Run(ptr, left, out) == Iconv::Stop::Done) break;
    // One character could not be converted: a lone surrogate (2 bytes), a pair the target
    // lacks (4 bytes) or a character the target lacks (2 bytes).
    const std::size_t unit = static_cast<std::size_t>(ptr - in.data()) / 2;
    // ptr stands at the first unconverted byte, so half its offset is the index of the failing
    // unit: offset 6 is unit 3. The unit + 1 test keeps the look-ahead inside the text.
    const bool pair = unit + 1 < chars.size() && IsHighSurrogate(chars[unit]) && IsLowSurrogate(chars[unit + 1]);
    // Converted on the first failure and reused for later ones. It has its own descriptor, so the
    // conversion in progress is not disturbed.
    if (replacement.empty()) {
      const std::u16string rep = Utf::Utf8ToUtf16(d.replacement);
      Iconv repCd(d.iconvName, "UTF-16LE");
      std::string_view repIn = AsBytes(rep);
      const char* rp = repIn.data();
      std::size_t rl = repIn.size();
      repCd.Run(rp, rl, replacement);
    }
    out += replacement;
    // Skipping a pair as a whole yields one replacement instead of two: "a", an emoji and "b" in
    // Windows-1252 become "a?b".
    const std::size_t skip = pair ? 4 : 2;
    ptr += std::min(skip, left);
    left -= std::min(skip, left);
  }
  return out;
}

// Decodes bytes to UTF-16 code units. An invalid sequence becomes U+FFFD. An incomplete
// sequence at the end becomes U+FFFD too when `flush`; otherwise its length is stored in
// `*held` and it is left out.
CharArray DecodeUnits(const Descriptor& d, std::string_view bytes, bool flush, std::size_t* held) {
  // Set before any return, so the caller can rely on it on every path.
  if (held) *held = 0;
  if (d.kind == Kind::Utf8) {
    // With flush nothing is held back, so the whole input goes to the converter, cut-off end
    // included.
    std::size_t tail = flush ? 0 : Utf::IncompleteTail(bytes);
    if (held) *held = tail;
    return Utf::Utf8ToUtf16(bytes.substr(0, bytes.size() - tail));
  }
  Iconv cd("UTF-16LE", d.iconvName);
  std::string out;
  const char* ptr = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const Iconv::Stop stop = cd.Run(ptr, left, out);
    if (stop == Iconv::Stop::Done) break;
    if (stop == Iconv::Stop::Incomplete && !flush) {
      // What is left is the start of an unfinished character; the caller must put it in front of
      // the next piece.
      if (held) *held = left;
      break;
    }
    out.append("\xFD\xFF", 2);  // U+FFFD, little-endian
    // An incomplete end is dropped whole, giving one U+FFFD and ending the loop. An invalid
    // sequence is passed by one unit, so UTF-16 and UTF-32 input stays aligned on its 2-byte or
    // 4-byte units, while the other encodings retry from the next byte.
    const std::size_t skip = stop == Iconv::Stop::Incomplete ? left : static_cast<std::size_t>(d.unitSize);
    ptr += std::min(skip, left);
    left -= std::min(skip, left);
  }
  CharArray units(out.size() / 2, u'\0');
  // Copied rather than cast, because the string's bytes need not be aligned for char16_t.
  std::memcpy(units.data(), out.data(), units.size() * 2);
  return units;
}

void CheckRange(const char* operation, int index, int count, std::size_t size, const char* what) {
  // Subtracts instead of adding index and count, which could overflow; the subtraction cannot wrap
  // because index is compared with size first. With size 5, index 3 allows a count of up to 2, and
  // index 5 allows only 0.
  if (index < 0 || count < 0 || static_cast<std::size_t>(index) > size ||
      static_cast<std::size_t>(count) > size - static_cast<std::size_t>(index)) {
    throw std::out_of_range(std::string(operation) + ": index " + std::to_string(index) + " and count " +
                            std::to_string(count) + " fall outside the " + std::to_string(size) + " " + what);
  }
}

// Sizes are returned as int by the public methods, so a larger one throws instead of being cut
// down.
int ToCount(const char* operation, std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::overflow_error(std::string(operation) + ": " + std::to_string(n) + " does not fit an int");
  }
  return static_cast<int>(n);
}

// Writes into the existing elements of target and does not enlarge it. Both checks precede the
// copy, so a failure leaves target unchanged. Four bytes fit into a target of 10 at index 6, but
// throw at index 7. Returns the number of elements written.
template <typename Target, typename Source>
int CopyInto(const char* operation, const Source& produced, Target& target, int targetIndex, const char* what) {
  if (targetIndex < 0 || static_cast<std::size_t>(targetIndex) > target.size()) {
    throw std::out_of_range(std::string(operation) + ": target index " + std::to_string(targetIndex) +
                            " is outside the " + std::to_string(target.size()) + " " + what);
  }
  if (produced.size() > target.size() - static_cast<std::size_t>(targetIndex)) {
    throw std::out_of_range(std::string(operation) + ": " + std::to_string(produced.size()) + " " + what +
                            " do not fit from index " + std::to_string(targetIndex) + " of " +
                            std::to_string(target.size()));
  }
  std::copy(produced.begin(), produced.end(), target.begin() + targetIndex);
  return ToCount(operation, produced.size());
}

}  // namespace

TextEncoding TextEncoding::GetEncoding(std::string_view name) {
  if (const Descriptor* d = FindByName(name)) return TextEncoding(d, true);
  throw std::invalid_argument("TextEncoding.GetEncoding: \"" + std::string(name) +
                              "\" is not a supported encoding name");
}

TextEncoding TextEncoding::GetEncoding(int codePage) {
  if (const Descriptor* d = FindByCodePage(codePage)) return TextEncoding(d, true);
  throw std::invalid_argument("TextEncoding.GetEncoding: code page " + std::to_string(codePage) +
                              " is not supported");
}

// The same lookup as GetEncoding by name, for callers to whom an unknown name is an ordinary
// outcome rather than an error.
std::optional<TextEncoding> TextEncoding::Find(std::string_view name) {
  if (const Descriptor* d = FindByName(name)) return TextEncoding(d, true);
  return std::nullopt;
}

// The code pages named in these factories must keep their rows in kEncodings, because Builtin does
// not check for a missing one.
TextEncoding TextEncoding::UTF8() { return TextEncoding(&Builtin(65001), true); }
TextEncoding TextEncoding::Unicode() { return TextEncoding(&Builtin(1200), true); }
TextEncoding TextEncoding::BigEndianUnicode() { return TextEncoding(&Builtin(1201), true); }
TextEncoding TextEncoding::UTF32() { return TextEncoding(&Builtin(12000), true); }
TextEncoding TextEncoding::ASCII() { return TextEncoding(&Builtin(20127), true); }
TextEncoding TextEncoding::Latin1() { return TextEncoding(&Builtin(28591), true); }
// Fixed to UTF-8, whatever the system locale says.
TextEncoding TextEncoding::Default() { return UTF8(); }

std::string_view TextEncoding::BodyName() const { return d_->bodyName; }
int TextEncoding::CodePage() const { return d_->codePage; }
std::string_view TextEncoding::EncodingName() const { return d_->encodingName; }
std::string_view TextEncoding::HeaderName() const { return d_->headerName; }
std::string_view TextEncoding::WebName() const { return d_->webName; }
int TextEncoding::WindowsCodePage() const { return d_->windowsCodePage; }
bool TextEncoding::IsMailNewsDisplay() const { return d_->mailNewsDisplay; }
bool TextEncoding::IsMailNewsSave() const { return d_->mailNewsSave; }
bool TextEncoding::IsBrowserDisplay() const { return d_->browserDisplay; }
bool TextEncoding::IsBrowserSave() const { return d_->browserSave; }
bool TextEncoding::IsSingleByte() const { return d_->singleByte; }

// Points at the same row as the original, so the two compare equal. The second constructor
// argument is false here, where the factories pass true.
TextEncoding TextEncoding::Clone() const { return TextEncoding(d_, false); }
// Compares code pages alone, and GetHashCode returns the same number, so equal encodings have
// equal hashes.
bool TextEncoding::Equals(const TextEncoding& other) const { return d_->codePage == other.d_->codePage; }
int TextEncoding::GetHashCode() const { return d_->codePage; }

// Adds no byte order mark: the iconv names in the table state their byte order. A caller that
// wants a mark writes GetPreamble first.
Bytes TextEncoding::Encode(std::u16string_view chars) const { return ToBytes(EncodeUnits(*d_, chars)); }

// Passes flush because no later call can complete a character, so a cut-off end becomes U+FFFD.
CharArray TextEncoding::Decode(std::span<const std::uint8_t> bytes) const {
  return DecodeUnits(*d_, AsBytes(bytes), true, nullptr);
}

int TextEncoding::GetByteCount(std::string_view s) const {
  // Measures the sanitized text, which is what GetBytes returns for the same string, so the count
  // and the bytes agree.
  if (d_->kind == Kind::Utf8) return ToCount("Encoding.GetByteCount", Utf::SanitizeUtf8(s).size());
  return GetByteCount(std::u16string_view(Utf::Utf8ToUtf16(s)));
}

int TextEncoding::GetByteCount(std::u16string_view chars) const {
  // Does the full conversion just to measure it, so counting first and then encoding does the work
  // twice.
  return ToCount("Encoding.GetByteCount", EncodeUnits(*d_, chars).size());
}

int TextEncoding::GetByteCount(std::u16string_view chars, int index, int count) const {
  CheckRange("Encoding.GetByteCount", index, count, chars.size(), "characters");
  return GetByteCount(chars.substr(static_cast<std::size_t>(index), static_cast<std::size_t>(count)));
}

int TextEncoding::GetByteCount(std::string_view s, int index, int count) const {
  // index and count are in UTF-16 units, not bytes of s, so s is converted before the range is
  // applied. In "é1", which is 3 bytes long, index 1 with count 1 selects "1". The temporary
  // string lives until the call returns, so the view of it stays valid.
  return GetByteCount(std::u16string_view(Utf::Utf8ToUtf16(s)), index, count);
}

Bytes TextEncoding::GetBytes(std::string_view s) const {
  // Host text is UTF-8 already; only ill-formed input needs a pass.
  if (d_->kind == Kind::Utf8) return ToBytes(Utf::SanitizeUtf8(s));
  return Encode(Utf::Utf8ToUtf16(s));
}

Bytes TextEncoding::GetBytes(std::u16string_view chars) const { return Encode(chars); }

Bytes TextEncoding::GetBytes(std::u16string_view chars, int index, int count) const {
  CheckRange("Encoding.GetBytes", index, count, chars.size(), "characters");
  return Encode(chars.substr(static_cast<std::size_t>(index), static_cast<std::size_t>(count)));
}

Bytes TextEncoding::GetBytes(std::string_view s, int index, int count) const {
  // Here too, index and count refer to UTF-16 units. A range that splits a surrogate pair gives a
  // replacement for the half it takes.
  return GetBytes(std::u16string_view(Utf::Utf8ToUtf16(s)), index, count);
}

int TextEncoding::GetBytes(std::u16string_view chars, int charIndex, int charCount, Bytes& bytes,
                           int byteIndex) const {
  // The source range is checked here and the target range in CopyInto, after encoding. The number
  // of bytes is therefore known before anything is written to the caller's buffer.
  const Bytes produced = GetBytes(chars, charIndex, charCount);
  return CopyInto("Encoding.GetBytes", produced, bytes, byteIndex, "bytes");
}

int TextEncoding::GetBytes(std::string_view s, int charIndex, int charCount, Bytes& bytes, int byteIndex) const {
  return GetBytes(std::u16string_view(Utf::Utf8ToUtf16(s)), charIndex, charCount, bytes, byteIndex);
}

int TextEncoding::GetCharCount(std::span<const std::uint8_t> bytes) const {
  // Counts UTF-16 units, so a character outside the basic plane counts as two.
  return ToCount("Encoding.GetCharCount", Decode(bytes).size());
}

int TextEncoding::GetCharCount(std::span<const std::uint8_t> bytes, int index, int count) const {
  CheckRange("Encoding.GetCharCount", index, count, bytes.size(), "bytes");
  return GetCharCount(bytes.subspan(static_cast<std::size_t>(index), static_cast<std::size_t>(count)));
}

CharArray TextEncoding::GetChars(std::span<const std::uint8_t> bytes) const { return Decode(bytes); }

CharArray TextEncoding::GetChars(std::span<const std::uint8_t> bytes, int index, int count) const {
  CheckRange("Encoding.GetChars", index, count, bytes.size(), "bytes");
  // A range that ends inside a multi-byte character is not extended; the part inside it decodes to
  // U+FFFD.
  return Decode(bytes.subspan(static_cast<std::size_t>(index), static_cast<std::size_t>(count)));
}

int TextEncoding::GetChars(std::span<const std::uint8_t> bytes, int byteIndex, int byteCount, CharArray& chars,
                           int charIndex) const {
  // Decodes into a separate array first, so chars is untouched if a range is wrong or the result
  // does not fit.
  const CharArray produced = GetChars(bytes, byteIndex, byteCount);
  return CopyInto("Encoding.GetChars", produced, chars, charIndex, "characters");
}

std::string TextEncoding::GetString(std::span<const std::uint8_t> bytes) const {
  // Bytes that are meant to be UTF-8 already need only their ill-formed parts repaired, which
  // saves two conversions.
  if (d_->kind == Kind::Utf8) return Utf::SanitizeUtf8(AsBytes(bytes));
  return Utf::Utf16ToUtf8(Decode(bytes));
}

std::string TextEncoding::GetString(std::span<const std::uint8_t> bytes, int index, int count) const {
  CheckRange("Encoding.GetString", index, count, bytes.size(), "bytes");
  return GetString(bytes.subspan(static_cast<std::size_t>(index), static_cast<std::size_t>(count)));
}

int TextEncoding::GetMaxByteCount(int charCount) const {
  if (charCount < 0) {
    throw std::out_of_range("Encoding.GetMaxByteCount: charCount " + std::to_string(charCount) + " is negative");
  }
  // One more unit for a high surrogate left over from an earlier call.
  const long long n = (static_cast<long long>(charCount) + 1) * d_->maxBytesPerChar;
  // The sum is made in long long, so even the largest charCount reaches this test without
  // wrapping. In UTF-8, a charCount of 10 gives (10 + 1) * 3 = 33.
  if (n > std::numeric_limits<int>::max()) {
    throw std::out_of_range("Encoding.GetMaxByteCount: charCount " + std::to_string(charCount) + " is too large");
  }
  return static_cast<int>(n);
}

int TextEncoding::GetMaxCharCount(int byteCount) const {
  if (byteCount < 0) {
    throw std::out_of_range("Encoding.GetMaxCharCount: byteCount " + std::to_string(byteCount) + " is negative");
  }
  // Every byte can become one U+FFFD; a held-back partial sequence adds one more.
  long long n;
  // Each byte is a whole character in these encodings, so there is no partial sequence to allow
  // for.
  if (d_->singleByte) {
    n = byteCount;
  } else if (d_->unitSize > 1) {
    // Covers UTF-16 and UTF-32 alike, since four bytes of UTF-32 can become a surrogate pair,
    // which is also one unit for every two bytes. The extra 2 leaves room for a stray end and for
    // bytes held back earlier: 10 bytes give 7.
    n = static_cast<long long>(byteCount) / 2 + 2;
  } else {
    n = static_cast<long long>(byteCount) + 1;
  }
  if (n > std::numeric_limits<int>::max()) {
    throw std::out_of_range("Encoding.GetMaxCharCount: byteCount " + std::to_string(byteCount) + " is too large");
  }
  return static_cast<int>(n);
}

// Empty for encodings whose row has no mark.
Bytes TextEncoding::GetPreamble() const { return ToBytes(d_->preamble); }

bool TextEncoding::IsAlwaysNormalized(NormalizationForm form) const {
  switch (form) {
    case NormalizationForm::FormC:
      // Latin-1 holds only precomposed letters and no combining marks.
      return d_->codePage == 20127 || d_->codePage == 28591;
    // Latin-1 drops out here: its accented letters decompose under form D, and characters such as
    // the superscript two change under the compatibility forms. ASCII text is the same in all four
    // forms.
    case NormalizationForm::FormD:
    case NormalizationForm::FormKC:
    case NormalizationForm::FormKD:
      return d_->codePage == 20127;
  }
  // Reached only when a number that is none of the enumerators was cast to the enum.
  throw std::invalid_argument("Encoding.IsAlwaysNormalized: " + std::to_string(static_cast<int>(form)) +
                              " is not a normalisation form (1, 2, 5 or 6)");
}

// The decoder carries state from call to call, so each stream needs its own; the same goes for the
// encoder below.
TextDecoder TextEncoding::GetDecoder() const { return TextDecoder(*this); }
TextEncoder TextEncoding::GetEncoder() const { return TextEncoder(*this); }

CharArray TextDecoder::DecodeChars(std::span<const std::uint8_t> bytes, bool flush) {
  std::string_view input = AsBytes(bytes);
  std::string joined;
  // Bytes held back earlier go in front of the new ones. In UTF-8, E2 82 alone produces no
  // character and is held; when AC follows, the joined E2 82 AC decodes to the euro sign.
  if (!pending_.empty()) {
    joined.assign(pending_.begin(), pending_.end());
    joined.append(input);
    input = joined;
  }
  std::size_t held = 0;
  CharArray out = DecodeUnits(*encoding_.d_, input, flush, &held);
  // input views either joined or the caller's bytes, not pending_, so the assignment does not read
  // from what it overwrites. After a flush held is 0, which leaves pending_ empty for a new
  // stream.
  pending_.assign(input.end() - static_cast<std::ptrdiff_t>(held), input.end());
  return out;
}

std::string TextDecoder::Decode(std::span<const std::uint8_t> bytes, bool flush) {
  // A surrogate pair split between two pieces of UTF-16 input is held back as bytes in
  // DecodeChars, so its halves are not converted to UTF-8 separately.
  return Utf::Utf16ToUtf8(DecodeChars(bytes, flush));
}

Bytes TextEncoder::EncodeChars(std::u16string_view chars, bool flush) {
  CharArray input = pending_;
  input.append(chars);
  pending_.clear();
  // A high surrogate at the end may be completed by the next piece, so it waits in pending_, which
  // holds at most this one unit. In UTF-8, D83D followed by DE00 in the next call gives F0 9F 98
  // 80. With flush it is encoded at once and becomes a replacement.
  if (!flush && !input.empty() && IsHighSurrogate(input.back())) {
    pending_.push_back(input.back());
    input.pop_back();
  }
  return encoding_.Encode(input);
}

Bytes TextEncoder::Encode(std::string_view text, bool flush) {
  // Shares pending_ with EncodeChars, so a unit held back by an earlier call is placed in front of
  // this text.
  return EncodeChars(Utf::Utf8ToUtf16(text), flush);
}

}  // namespace Vorn
