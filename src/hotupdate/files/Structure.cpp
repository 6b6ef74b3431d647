#include "hotupdate/files/Structure.h"

#include <charconv>
#include <cstring>

#include "util/cipher/KitTools.h"

namespace Vorn::Exclude {

namespace {

void AppendDecimal(std::string& out, std::int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// True when text holds a character JSON must escape: a control character, a quotation
// mark or a backslash. Eight bytes at a time: a byte test on a whole word at once.
bool NeedsEscape(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto hasZeroByte = [&](std::uint64_t w) { return (w - kOnes) & ~w & kHigh; };
  auto hasByteBelow = [&](std::uint64_t w, std::uint64_t n) { return (w - kOnes * n) & ~w & kHigh; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (hasByteBelow(w, 0x20) | hasZeroByte(w ^ (kOnes * '"')) | hasZeroByte(w ^ (kOnes * '\\'))) return true;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') return true;
  }
  return false;
}

// Appends text as the inside of a JSON string. Plain text (the usual file names and md5
// texts) comes out unchanged; quotation marks, backslashes and control characters are
// escaped so the written line stays one readable JSON object.
void AppendJsonString(std::string& out, std::string_view text) {
  if (!NeedsEscape(text)) {
    out.append(text);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plainFrom = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plainFrom, i - plainFrom));
    plainFrom = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.substr(plainFrom));
}

}  // namespace

Structure::StreamingNMS::StreamingNMS(std::string fileName_, ChangeToken md5_, std::int64_t size)
    : fileName(std::move(fileName_)), md5(std::move(md5_)), fileSize(size) {}

std::string Structure::StreamingNMS::GetMD5(std::string_view fileName, std::int64_t size) {
  std::string text(fileName);
  text += '_';
  AppendDecimal(text, size);
  return Zephal::Tools::Md5(text);
}

void Structure::StreamingNMS::AppendJsonLine(std::string& out) const {
  using namespace std::string_view_literals;
  out.append("{\"fileName\":\""sv);
  AppendJsonString(out, fileName);
  out.append("\", \"md5\":\""sv);
  AppendJsonString(out, md5);
  out.append("\", \"fileSize\":"sv);
  AppendDecimal(out, fileSize);
  out.append("}\n"sv);
}

std::string Structure::StreamingNMS::ToJson() const {
  std::string out;
  out.reserve(fileName.size() + md5.size() + 48);
  AppendJsonLine(out);
  out.pop_back();
  return out;
}

}  // namespace Vorn::Exclude
