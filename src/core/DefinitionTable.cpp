#include "core/DefinitionTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "util/DecimalText.h"
#include "util/Utf.h"

namespace Vorn {
namespace {

using DecimalText::TrimNumberSpace;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Changes A to Z only, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// through untouched.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// U+200B and U+FEFF are not in this set, so a key or value made of one of them does not count as
// blank.
bool IsUnicodeWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes one code point at `i` (advancing it); nullopt for an ill-formed sequence.
std::optional<char32_t> NextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The high bits of the lead byte give the length, and a continuation byte or one from 0xF8 up
  // gives 0. Comparing i + len with the size keeps the loop below inside the text.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return std::nullopt;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E3 80 80 goes 0x3, 0xC0, 0x3000, the ideographic
    // space.
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // `i` moves only on success, so a caller must stop at nullopt or it would read the same byte
  // again.
  i += len;
  return cp;
}

std::string LowerAscii(std::string s) {
  for (char& c : s) c = LowerAscii(c);
  return s;
}

// One line of a definition text: its content without the line end, and how it ends.
struct TextLine {
  enum class End { CrLf, LfOnly, None };
  std::size_t number = 0;
  // A view into the scanned text, valid only as long as that text is.
  std::string_view content;
  End end = End::None;
  std::size_t colon() const { return content.find(':'); }
};

template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  std::size_t start = 0;
  std::size_t number = 1;
  for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start), ++number) {
    std::string_view line = text.substr(start, nl - start);
    start = nl + 1;
    const bool cr = !line.empty() && line.back() == '\r';
    // Only one CR belongs to the line end; a second one before it stays in the content.
    if (cr) line.remove_suffix(1);
    f(TextLine{number, line, cr ? TextLine::End::CrLf : TextLine::End::LfOnly});
  }
  // A text that ends in LF yields no extra empty line. A CR at the very end without LF stays in
  // the content.
  if (start < text.size()) f(TextLine{number, text.substr(start), TextLine::End::None});
}

// Quotes text for a note. The limit counts bytes: 60 are shown whole, 61 become the first 60 and
// "...".
std::string Shown(std::string_view text) {
  constexpr std::size_t kLongest = 60;
  std::string out = "\"";
  out.append(text.substr(0, kLongest));
  if (text.size() > kLongest) out.append("...");
  out.append("\"");
  return out;
}

std::string LineList(const std::vector<std::size_t>& lines) {
  constexpr std::size_t kShown = 5;
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) out += (i ? ", " : "") + std::to_string(lines[i]);
  if (lines.size() > kShown) out += " and " + std::to_string(lines.size() - kShown) + " more";
  return out;
}

// The line-end notes: entries that LF alone or a missing last line end keeps from being
// read. A whole text in LF-only line ends (the usual result of an editor's default) is one
// note for the text.
void NoteLineEnds(std::string_view text, std::vector<DefinitionNote>& notes) {
  std::size_t entries = 0;
  std::vector<std::size_t> lfOnly;
  std::optional<TextLine> unended;
  ForEachLine(text, [&](const TextLine& line) {
    // A line without a colon is no entry whatever its line end, so it deserves no note.
    if (line.colon() == std::string_view::npos) return;
    if (line.end == TextLine::End::CrLf) ++entries;
    if (line.end == TextLine::End::LfOnly) lfOnly.push_back(line.number);
    if (line.end == TextLine::End::None) unended = line;
  });
  if (!lfOnly.empty()) {
    // No CR LF entry beside the LF-only ones means the whole text was saved that way. Line number
    // 0 makes this note sort ahead of the others.
    if (entries == 0) {
      notes.push_back({0, "its lines end in LF only, so none of its " + std::to_string(lfOnly.size()) +
                              " entries is read; save it with CR LF line ends"});
    } else {
      notes.push_back({lfOnly.front(), std::string(lfOnly.size() == 1 ? "line " : "lines ") + LineList(lfOnly) +
                                           (lfOnly.size() == 1 ? " ends" : " end") +
                                           " in LF only and is not read; end every line with CR LF"});
    }
  }
  if (unended) {
    notes.push_back({unended->number, Shown(unended->content) +
                                          " has no line end, so it is not read; end the last line with CR LF too"});
  }
}

// A line without a colon is no entry. A '=' in its place is the usual slip; with none the
// line is only named.
std::string NoColonNote(std::string_view content) {
  const std::size_t equals = content.find('=');
  std::string fix = "write key:value";
  if (equals != std::string_view::npos && equals > 0) {
    std::string entry(content);
    entry[equals] = ':';
    fix = "write " + entry + " (a colon, not '=', ends the key)";
  }
  return Shown(content) + " has no colon, so it is not read; " + fix;
}

// The type letter that fits an untyped entry's value: b for true or false, i for an
// integer, f for another number, s for anything else.
char TypeLetterFor(std::string_view value) {
  const std::string lower = LowerAscii(std::string(TrimNumberSpace(value)));
  if (lower == "true" || lower == "false") return 'b';
  if (ParseDefinitionInt(value)) return 'i';
  if (ParseDefinitionFloat(value)) return 'f';
  return 's';
}

}  // namespace

// Splits at the first colon only, so "sA:b:c" gives "sA" and "b:c". Unlike ApplyText it tests
// neither blank parts nor type letters and keeps a byte order mark in the first key; duplicates
// stay, in text order.
std::vector<std::pair<std::string_view, std::string_view>> ScanDefinitionEntries(std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  ForEachLine(text, [&](const TextLine& line) {
    if (line.end != TextLine::End::CrLf) return;  // LF alone ends no entry
    const std::size_t colon = line.colon();
    if (colon == std::string_view::npos) return;
    out.emplace_back(line.content.substr(0, colon), line.content.substr(colon + 1));
  });
  return out;
}

std::optional<std::int32_t> ParseDefinitionInt(std::string_view text) { return DecimalText::ParseInt32(text); }

// Checks the number's form by hand while copying it to `clean` without group commas or a leading
// plus, which std::from_chars would not accept, and only then converts.
std::optional<float> ParseDefinitionFloat(std::string_view text) {
  std::string_view s = TrimNumberSpace(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The sign is already off here, so "-Infinity" matches too; for "nan" the sign is dropped.
  if (EqualsIgnoreCaseAscii(s, "infinity")) {
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  if (EqualsIgnoreCaseAscii(s, "nan")) return std::numeric_limits<float>::quiet_NaN();

  // [digits with group commas][.digits][e[sign]digits], at least one mantissa digit.
  std::string clean;
  clean.reserve(s.size() + 1);
  if (negative) clean.push_back('-');
  std::size_t i = 0;
  int digits = 0;
  // Commas are skipped wherever they follow a digit of the integer part, without checking groups
  // of three: "1,234.5" becomes 1234.5 and "1,2" becomes 12, not 1.2. A leading comma stops the
  // loop and leads to nullopt.
  for (; i < s.size() && (IsDigit(s[i]) || (s[i] == ',' && digits > 0)); ++i) {
    if (s[i] != ',') {
      clean.push_back(s[i]);
      ++digits;
    }
  }
  if (i < s.size() && s[i] == '.') {
    clean.push_back('.');
    for (++i; i < s.size() && IsDigit(s[i]); ++i, ++digits) clean.push_back(s[i]);
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "e5" do
  // not.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    clean.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean.push_back(s[i++]);
    const std::size_t expStart = i;
    for (; i < s.size() && IsDigit(s[i]); ++i) clean.push_back(s[i]);
    if (i == expStart) return std::nullopt;
  }
  // Any leftover refuses the whole text, such as the "f" in "1.5f".
  if (i != s.size()) return std::nullopt;

  float value = 0.0f;
  const char* first = clean.data();
  const char* last = clean.data() + clean.size();
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) {
    // Too small for a float rounds to zero; too large does not fit and is refused. The
    // text is plain C syntax by now, so strtod tells the two apart.
    const double wide = std::strtod(clean.c_str(), nullptr);
    // 1e-50 lands here and gives zero with its sign kept; 1e39 is beyond the float range and gives
    // nullopt.
    if (std::fabs(wide) < 1.0) return negative ? -0.0f : 0.0f;
    return std::nullopt;
  }
  if (ec != std::errc{} || end != last) return std::nullopt;
  return value;
}

// Empty text is blank because the loop never runs. An ill-formed UTF-8 sequence counts as content,
// so the text is not blank.
bool IsBlankText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto cp = NextCodePoint(text, i);
    if (!cp || !IsUnicodeWhiteSpace(*cp)) return false;
  }
  return true;
}

std::vector<DefinitionNote> DefinitionTable::ApplyText(std::string_view text) {
  // Read as UTF-8 text: a byte order mark is not part of the first key.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<DefinitionNote> notes;
  NoteLineEnds(text, notes);
  ForEachLine(text, [&](const TextLine& line) {
    if (line.end != TextLine::End::CrLf) return;
    const std::size_t colon = line.colon();
    if (colon == std::string_view::npos) {
      if (!IsBlankText(line.content)) notes.push_back({line.number, NoColonNote(line.content)});
      return;
    }
    const std::string_view key = line.content.substr(0, colon);
    const std::string_view value = line.content.substr(colon + 1);
    if (IsBlankText(key) || IsBlankText(value)) return;
    const std::string k(key);
    auto note = [&](std::string what) { notes.push_back({line.number, std::move(what)}); };
    if (key.size() < 2) {
      note("key " + Shown(key) + " is shorter than two characters, so the entry is skipped; a key is a type letter "
           "(b, i, f or s) and a name");
      return;
    }
    switch (key.front()) {
      case 'b':
        if (const std::string lower = LowerAscii(std::string(value)); lower != "true" && lower != "false") {
          note(k + " value " + Shown(value) + " is neither true nor false, so " + k +
               " is false; write true or false with nothing around it");
        }
        SetAppBoolDefinition(key, std::string(value), true);
        break;
      case 'i':
        if (auto v = ParseDefinitionInt(value)) {
          SetAppIntDefinition(key, *v, true);
        } else {
          note(k + " value " + Shown(value) + " is not a decimal 32-bit integer, so the entry is skipped and " + k +
               " keeps " + std::to_string(GetAppIntDefinition(key)) + "; write digits, such as " + k + ":3");
        }
        break;
      case 'f':
        if (auto v = ParseDefinitionFloat(value)) {
          SetAppFloatDefinition(key, *v, true);
        } else {
          std::string kept = std::to_string(GetAppFloatDefinition(key));
          kept.erase(kept.find_last_not_of('0') + 1);
          if (kept.ends_with('.')) kept.pop_back();
          note(k + " value " + Shown(value) + " is not a decimal number, so the entry is skipped and " + k + " keeps " +
               kept + "; write a number, such as " + k + ":0.5");
        }
        break;
      case 's':
        SetAppStringDefinition(key, std::string(value), true);
        break;
      default:
        if (Utf::IsWhiteSpace(static_cast<unsigned char>(key.front()))) {
          note("key " + Shown(key) + " begins with white space, so the entry is skipped; the type letter must be "
               "the first character of the line");
          break;
        }
        note("key " + Shown(key) + " does not begin with a type letter (b, i, f or s), so the entry is skipped; "
             "begin the key with the letter of its type, such as " + std::string(1, TypeLetterFor(value)) + k);
        break;
    }
  });
  std::stable_sort(notes.begin(), notes.end(),
                   [](const DefinitionNote& a, const DefinitionNote& b) { return a.line < b.line; });
  return notes;
}

bool DefinitionTable::ContainsDefinitionKey(std::string_view key) const { return Find(key) != nullptr; }

// The map's std::less<> comparison lets a string_view be looked up without building a std::string.
const ADefinition* DefinitionTable::Find(std::string_view key) const {
  auto it = appDefinitionDic.find(key);
  return it == appDefinitionDic.end() ? nullptr : &it->second;
}

// Returns the record to write, adding one with default fields if allowed, or null when the key is
// absent and `addNew` is false. Map nodes do not move, so the pointer outlives later insertions,
// though not Clear.
ADefinition* DefinitionTable::Slot(std::string_view key, bool addNew) {
  auto it = appDefinitionDic.find(key);
  if (it != appDefinitionDic.end()) return &it->second;
  if (!addNew) return nullptr;
  return &appDefinitionDic.emplace(std::string(key), ADefinition{}).first->second;
}

bool DefinitionTable::GetAppBoolDefinition(std::string_view skey) const {
  const ADefinition* d = Find(skey);
  return d ? d->bValue : false;
}

std::int32_t DefinitionTable::GetAppIntDefinition(std::string_view skey) const {
  const ADefinition* d = Find(skey);
  return d ? d->iValue : 0;
}

float DefinitionTable::GetAppFloatDefinition(std::string_view skey) const {
  const ADefinition* d = Find(skey);
  return d ? d->fValue : 0.0f;
}

std::optional<std::string> DefinitionTable::GetAppStringDefinition(std::string_view skey) const {
  const ADefinition* d = Find(skey);
  // `sValue` may itself hold no string, which tells a record made by another type's setter from an
  // absent key.
  return d ? d->sValue : std::optional<std::string>(std::string());
}

bool DefinitionTable::SetAppBoolDefinition(std::string_view key, bool value, bool addNew) {
  ADefinition* d = Slot(key, addNew);
  if (d) d->bValue = value;
  return d != nullptr;
}

bool DefinitionTable::SetAppBoolDefinition(std::string_view key, std::int32_t value, bool addNew) {
  return SetAppBoolDefinition(key, value == 1, addNew);
}

// Compares the whole text without trimming, so "1" and "yes" store false.
bool DefinitionTable::SetAppBoolDefinition(std::string_view key, const std::string& value, bool addNew) {
  return SetAppBoolDefinition(key, LowerAscii(value) == "true", addNew);
}

bool DefinitionTable::SetAppIntDefinition(std::string_view key, std::int32_t value, bool addNew) {
  ADefinition* d = Slot(key, addNew);
  if (d) d->iValue = value;
  return d != nullptr;
}

bool DefinitionTable::SetAppFloatDefinition(std::string_view key, float value, bool addNew) {
  ADefinition* d = Slot(key, addNew);
  if (d) d->fValue = value;
  return d != nullptr;
}

bool DefinitionTable::SetAppStringDefinition(std::string_view key, std::string value, bool addNew) {
  ADefinition* d = Slot(key, addNew);
  if (d) d->sValue = std::move(value);
  return d != nullptr;
}

}  // namespace Vorn
