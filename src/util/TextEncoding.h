#pragma once
// Text encodings by name or code page, converting between host text and bytes.
//
// Host text is UTF-8. "Characters" are 16-bit code units (CharArray), the unit that indexes
// and counts are given in. Conversions never fail on content: a character the encoding
// cannot represent is written as '?' (U+FFFD for the Unicode encodings), and bytes that are
// not valid in the encoding decode to U+FFFD. Indexes and counts out of range throw
// std::out_of_range; an unknown name or code page throws std::invalid_argument.
//
// Apart from UTF-8, which is converted here, the conversions go through iconv.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn {

using Bytes = std::vector<std::uint8_t>;
using CharArray = std::u16string;

// The Unicode normalisation forms, numbered as scripts pass them.
enum class NormalizationForm { FormC = 1, FormD = 2, FormKC = 5, FormKD = 6 };

class TextDecoder;
class TextEncoder;

class TextEncoding {
 public:
  struct Descriptor;

  static TextEncoding GetEncoding(std::string_view name);
  static TextEncoding GetEncoding(int codePage);
  // The encoding known by `name` (case-insensitive, with the usual aliases), if any.
  static std::optional<TextEncoding> Find(std::string_view name);

  static TextEncoding UTF8();
  static TextEncoding Unicode();           // UTF-16 little-endian
  static TextEncoding BigEndianUnicode();  // UTF-16 big-endian
  static TextEncoding UTF32();             // UTF-32 little-endian
  static TextEncoding ASCII();
  static TextEncoding Latin1();
  // The platform's default text encoding: UTF-8.
  static TextEncoding Default();

  std::string_view BodyName() const;
  int CodePage() const;
  std::string_view EncodingName() const;
  std::string_view HeaderName() const;
  std::string_view WebName() const;
  int WindowsCodePage() const;
  // Descriptive flags from the encoding table: whether mail/news and browser clients show
  // and save text in this encoding. Nothing in the host acts on them.
  bool IsMailNewsDisplay() const;
  bool IsMailNewsSave() const;
  bool IsBrowserDisplay() const;
  bool IsBrowserSave() const;
  // The shared instances are read-only; a clone is not. No member of ours can be changed,
  // so the flag only reports which of the two an object is.
  bool IsReadOnly() const { return readOnly_; }
  bool IsSingleByte() const;

  TextEncoding Clone() const;
  bool Equals(const TextEncoding& other) const;
  int GetHashCode() const;

  int GetByteCount(std::string_view s) const;
  int GetByteCount(std::u16string_view chars) const;
  int GetByteCount(std::u16string_view chars, int index, int count) const;
  int GetByteCount(std::string_view s, int index, int count) const;

  Bytes GetBytes(std::string_view s) const;
  Bytes GetBytes(std::u16string_view chars) const;
  Bytes GetBytes(std::u16string_view chars, int index, int count) const;
  Bytes GetBytes(std::string_view s, int index, int count) const;
  // Writes into `bytes` from `byteIndex` and returns the count written; throws
  // std::out_of_range when the result does not fit.
  int GetBytes(std::u16string_view chars, int charIndex, int charCount, Bytes& bytes, int byteIndex) const;
  int GetBytes(std::string_view s, int charIndex, int charCount, Bytes& bytes, int byteIndex) const;

  int GetCharCount(std::span<const std::uint8_t> bytes) const;
  int GetCharCount(std::span<const std::uint8_t> bytes, int index, int count) const;

  CharArray GetChars(std::span<const std::uint8_t> bytes) const;
  CharArray GetChars(std::span<const std::uint8_t> bytes, int index, int count) const;
  int GetChars(std::span<const std::uint8_t> bytes, int byteIndex, int byteCount, CharArray& chars,
               int charIndex) const;

  std::string GetString(std::span<const std::uint8_t> bytes) const;
  std::string GetString(std::span<const std::uint8_t> bytes, int index, int count) const;

  int GetMaxByteCount(int charCount) const;
  int GetMaxCharCount(int byteCount) const;
  Bytes GetPreamble() const;

  bool IsAlwaysNormalized() const { return IsAlwaysNormalized(NormalizationForm::FormC); }
  bool IsAlwaysNormalized(NormalizationForm form) const;

  TextDecoder GetDecoder() const;
  TextEncoder GetEncoder() const;

  // Lower-level forms for host code: the whole conversion, no index checks.
  Bytes Encode(std::u16string_view chars) const;
  CharArray Decode(std::span<const std::uint8_t> bytes) const;

  const Descriptor& descriptor() const { return *d_; }

 private:
  TextEncoding(const Descriptor* d, bool readOnly) : d_(d), readOnly_(readOnly) {}
  friend class TextDecoder;
  friend class TextEncoder;

  const Descriptor* d_;
  bool readOnly_;
};

// Decodes a byte stream that arrives in pieces: a sequence cut at the end of one piece is
// completed by the next. `flush` ends the stream; an incomplete tail then becomes U+FFFD.
class TextDecoder {
 public:
  explicit TextDecoder(TextEncoding encoding) : encoding_(encoding) {}
  std::string Decode(std::span<const std::uint8_t> bytes, bool flush = false);
  CharArray DecodeChars(std::span<const std::uint8_t> bytes, bool flush = false);
  void Reset() { pending_.clear(); }
  const TextEncoding& encoding() const { return encoding_; }

 private:
  TextEncoding encoding_;
  Bytes pending_;
};

// Encodes text that arrives in pieces: a surrogate pair cut between two pieces is kept
// whole. `flush` ends the stream; an unpaired high surrogate then becomes U+FFFD.
class TextEncoder {
 public:
  explicit TextEncoder(TextEncoding encoding) : encoding_(encoding) {}
  Bytes Encode(std::string_view text, bool flush = false);
  Bytes EncodeChars(std::u16string_view chars, bool flush = false);
  void Reset() { pending_.clear(); }
  const TextEncoding& encoding() const { return encoding_; }

 private:
  TextEncoding encoding_;
  CharArray pending_;
};

}  // namespace Vorn
