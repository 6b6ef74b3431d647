/*
 * Turns the local date and a counter into a stamp, and advances a stamp it is handed. The two-text
 * and the file form trim their input, cut a seven-character text into numbers with ReadParts and
 * let NextCounter compare these with CurrentWeek. Format writes the current year and week, so
 * those of the input only decide whether the count goes on or restarts at 1. No state is kept
 * between calls: a caller must store the returned text for the count to advance.
 */
#include "util/cipher/Vision.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "util/DecimalText.h"
#include "util/TextEncoding.h"
#include "util/Utf.h"

namespace Zephal {
namespace {

using Vorn::DecimalText::ParseInt32;

// The zeros stand for "no earlier stamp": weeks count from 1, so week 0 matches no current week
// and NextCounter answers 1.
struct Stamp {
  int y = 0, w = 0, n = 0;
};

// y, w and n from characters 1-2, 3-4 and 5-7 of a seven-character text.
Stamp ReadParts(std::string_view text, const char* operation) {
  // Cut in UTF-16 units because callers check the length in them; substr throws std::out_of_range
  // when fewer than four units are present.
  const std::u16string units = Vorn::Utf::Utf8ToUtf16(text);
  auto part = [&](std::size_t from, std::size_t count) {
    const std::string piece = Vorn::Utf::Utf16ToUtf8(std::u16string_view(units).substr(from, count));
    if (const auto v = ParseInt32(piece)) return *v;
    throw std::invalid_argument(std::string(operation) + ": \"" + std::string(text) + "\" has \"" + piece +
                                "\" at characters " + std::to_string(from + 1) + "-" +
                                std::to_string(from + count) + ", which is not a number");
  };
  return {part(0, 2), part(2, 2), part(4, 3)};
}

// The width counts digits without the sign: Pad(-5, 3) is "-005" and Pad(1000, 3) stays "1000".
// Widening before the negation keeps the smallest int from overflowing.
std::string Pad(int value, int width) {
  std::string digits = std::to_string(value < 0 ? -static_cast<std::int64_t>(value) : value);
  if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, width - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

struct Now {
  int yy, ww;
};

Now CurrentWeek() {
  const Vorn::DateTime now = Vorn::Clock::LocalNow();
  return {now.year % 100, Vision::WeekOfYear(now)};
}

std::string Format(const Now& now, int counter) { return Pad(now.yy, 2) + Pad(now.ww, 2) + Pad(counter, 3); }

// In week 7 of 2025, {25, 7, 12} gives 13 and {25, 6, 12} gives 1.
int NextCounter(const Now& now, const Stamp& s) { return s.y == now.yy && s.w == now.ww ? s.n + 1 : 1; }

bool IsBlank(std::string_view s) { return Vorn::Utf::TrimWhiteSpace(s).empty(); }

bool FileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

// The whole text of a file: a byte order mark chooses UTF-16 or UTF-32, otherwise UTF-8.
std::string ReadAllText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  auto starts = [&](std::string_view bom) { return std::string_view(raw).substr(0, bom.size()) == bom; };
  auto decode = [&](const Vorn::TextEncoding& enc, std::size_t bom) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data()) + bom;
    return enc.GetString(std::span<const std::uint8_t>(p, raw.size() - bom));
  };
  using std::string_view_literals::operator""sv;
  if (starts("\xEF\xBB\xBF"sv)) return decode(Vorn::TextEncoding::UTF8(), 3);
  // Must come before the UTF-16 test, whose two-byte mark is a prefix of this one. The sv literal
  // keeps the zero bytes in the comparison.
  if (starts("\xFF\xFE\x00\x00"sv)) return decode(Vorn::TextEncoding::UTF32(), 4);
  if (starts("\xFF\xFE"sv)) return decode(Vorn::TextEncoding::Unicode(), 2);
  if (starts("\xFE\xFF"sv)) return decode(Vorn::TextEncoding::BigEndianUnicode(), 2);
  return decode(Vorn::TextEncoding::UTF8(), 0);
}

}  // namespace

// With 1 January a Wednesday the offset is 2: 5 January gives (4 + 2) / 7 + 1 = 1, and Monday 6
// January gives (5 + 2) / 7 + 1 = 2.
int Vision::WeekOfYear(const Vorn::DateTime& dt) {
  const Vorn::DateTime first{dt.year, 1, 1};
  const int daysBeforeFirstMonday = first.IsoWeekday() - 1;  // days of week 1 before 1 January
  return (dt.DayOfYear() - 1 + daysBeforeFirstMonday) / 7 + 1;
}

std::string Vision::Vrw7Times(int times) {
  if (times < 1 || times > 999) return "Error: Times Number out of bounds! [1-999]";
  return Format(CurrentWeek(), times);
}

std::string Vision::Vrw7String(std::string_view vrs, std::string_view tempvrs) {
  const std::string_view a = Vorn::Utf::TrimWhiteSpace(vrs);
  const std::string_view b = Vorn::Utf::TrimWhiteSpace(tempvrs);
  std::string text(a);
  // Different texts are compared as numbers, an unreadable one counting as 0: "2507012" and
  // "2507015" continue from 2507015. Equal texts skip this and go on unparsed.
  if (a != b) {
    const int larger = std::max(ParseInt32(a).value_or(0), ParseInt32(b).value_or(0));
    text = std::to_string(larger);
  }
  Stamp stamp;
  if (Vorn::Utf::Utf16Length(text) == 7) stamp = ReadParts(text, "Vrw7String");
  const Now now = CurrentWeek();
  return Format(now, NextCounter(now, stamp));
}

std::string Vision::Vrw7File(std::string_view filePath, std::string_view tempFilePath) {
  if (IsBlank(filePath)) return "Error: filePath is null";
  if (IsBlank(tempFilePath)) return "Error: tempFilePath is null";
  const Now now = CurrentWeek();
  const std::filesystem::path path{std::string(filePath)};
  if (!FileExists(path)) return Format(now, 1);
  Stamp stamp;
  try {
    const std::string text = ReadAllText(path);
    const std::string_view trimmed = Vorn::Utf::TrimWhiteSpace(text);
    if (Vorn::Utf::Utf16Length(trimmed) != 7) {
      return "Error: Read File(" + std::string(filePath) + ") Format error!";
    }
    stamp = ReadParts(trimmed, "Vrw7File");
    const std::filesystem::path tempPath{std::string(tempFilePath)};
    // The second file is read but, unlike the string form, does not move the counter.
    if (tempFilePath != filePath && FileExists(tempPath)) (void)ReadAllText(tempPath);
  } catch (const std::exception&) {
    // An unreadable file or a part that is not a number restarts the count; a wrong length has
    // already returned its error text.
    return Format(now, 1);
  }
  return Format(now, NextCounter(now, stamp));
}

}  // namespace Zephal
