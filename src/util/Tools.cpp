#include "util/Tools.h"

#include <limits>
#include <stdexcept>

#include "util/DecimalText.h"
#include "util/Md5.h"
#include "util/Utf.h"

namespace Vorn {
namespace {

int HexDigitValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return 0;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Host text as the UTF-8 bytes of a text: unchanged when well-formed.
template <typename F>
auto WithWellFormed(std::string_view text, F&& f) {
  if (Utf::IsValidUtf8(text)) return f(text);
  const std::string repaired = Utf::SanitizeUtf8(text);
  return f(std::string_view(repaired));
}

}  // namespace

int Tools::GetUnixTime(const DateTime& dt) {
  dt.Validate("GetUnixTime");
  // The epoch as a local clock reading is the epoch plus the zone's offset on that date.
  // Whole seconds and the fraction are kept apart so that a tie is seen exactly; the
  // rounding is the last step, after every range check was made on the value given.
  const std::int64_t whole =
      dt.DaysSinceEpoch() * 86400 + dt.hour * 3600 + dt.minute * 60 + dt.second - Clock::UtcOffsetAt(0);
  std::int64_t rounded = whole;
  const bool aboveHalf = dt.nanosecond > 500000000 || (dt.nanosecond == 500000000 && dt.belowNanosecond);
  const bool exactHalf = dt.nanosecond == 500000000 && !dt.belowNanosecond;
  if (aboveHalf || (exactHalf && (whole & 1) != 0)) ++rounded;
  if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max()) {
    throw std::overflow_error("GetUnixTime: " + std::to_string(dt.year) + "-" + std::to_string(dt.month) + "-" +
                              std::to_string(dt.day) + " " + std::to_string(dt.hour) + ":" +
                              std::to_string(dt.minute) + ":" + std::to_string(dt.second) + " is " +
                              std::to_string(whole) + " s from the epoch, outside the 32-bit range");
  }
  return static_cast<int>(rounded);
}

int Tools::GetNowTime() { return GetUnixTime(Clock::LocalNow()); }

int Tools::Hex2Ten(std::string_view hex) {
  // Positions count 16-bit characters; weights and sum wrap like 32-bit integers, so digits
  // at weight 16^8 and above add nothing.
  const std::u16string units = Utf::Utf8ToUtf16(hex);
  std::uint32_t sum = 0;
  std::uint32_t weight = 1;
  for (auto it = units.rbegin(); it != units.rend(); ++it) {
    sum += static_cast<std::uint32_t>(HexDigitValue(*it)) * weight;
    weight *= 16;
  }
  return static_cast<int>(sum);
}

int Tools::HexChar2Value(std::string_view hexChar) {
  return hexChar.size() == 1 ? HexDigitValue(static_cast<unsigned char>(hexChar[0])) : 0;
}

std::string Tools::Ten2Hex(std::string_view ten) {
  const auto parts = DecimalText::SplitSignedDigits(ten);
  if (!parts) throw std::invalid_argument("Ten2Hex: " + Quoted(ten) + " is not a decimal number");
  const bool negative = parts->negative;
  const std::string_view s = parts->digits;
  std::uint64_t value = 0;
  bool tooLarge = false;
  for (char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) tooLarge = true;
    value = value * 10 + digit;
  }
  if (tooLarge || (negative && value != 0)) {
    throw std::overflow_error("Ten2Hex: " + Quoted(ten) + " is outside 0.." +
                              std::to_string(std::numeric_limits<std::uint64_t>::max()));
  }
  if (value == 0) return "0";
  std::string digits;
  while (value > 15) {
    digits.insert(digits.begin(), tenValue2Char(value % 16)[0]);
    value /= 16;
  }
  // After at least one division the rest is 1..15.
  return tenValue2Char(value) + digits;
}

std::string Tools::tenValue2Char(std::uint64_t ten) {
  if (ten > 15) return {};
  return std::string(1, "0123456789ABCDEF"[ten]);
}

Bytes Tools::UTF8GetBytes(std::string_view content) { return TextEncoding::UTF8().GetBytes(content); }

std::string Tools::UTF8GetString(std::span<const std::uint8_t> bytes) { return TextEncoding::UTF8().GetString(bytes); }

std::string Tools::UTF8GetString(std::string_view bytes) { return Utf::SanitizeUtf8(bytes); }

std::string Tools::GetMD5HashFromString(std::string_view str) {
  return WithWellFormed(str, [](std::string_view bytes) { return Md5::LowerHex(Md5::Compute(bytes)); });
}

std::string Tools::GetMd5ByBytes(std::span<const std::uint8_t> bytes) { return Md5::LowerHex(Md5::Compute(bytes)); }

std::string Tools::GetMd5ByBytes(std::string_view bytes) { return Md5::LowerHex(Md5::Compute(bytes)); }

std::optional<std::string> Tools::TranChatStringA1Nullable(std::optional<std::string_view> contents, std::uint8_t offset) {
  if (offset == 0) return contents ? std::optional<std::string>(std::string(*contents)) : std::nullopt;
  if (!contents) return std::string();
  return TranChatStringA1(*contents, offset);
}

std::string Tools::TranChatStringA1(std::string_view contents, std::uint8_t offset) {
  if (offset == 0) return std::string(contents);
  // Only ASCII code units change, and only into ASCII, so the UTF-8 bytes can be shifted in
  // place: every byte of a multi-byte sequence is above 0x7F and stays as it is.
  std::string out = Utf::SanitizeUtf8(contents);
  for (char& ch : out) {
    const int b = static_cast<unsigned char>(ch);
    if (b >= '0' && b <= '9') {
      ch = static_cast<char>('0' + (offset + b - '0') % 10);
    } else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      const int c = (offset + b - 'A') % 58;
      ch = static_cast<char>(c >= 26 && c <= 31 ? 71 + c : 65 + c);
    }
  }
  return out;
}

}  // namespace Vorn
