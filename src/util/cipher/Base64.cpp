#include "util/cipher/Base64.h"

#include <array>
#include <stdexcept>

namespace Zephal::Core::Base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::int8_t kSkip = -2;
constexpr std::int8_t kBad = -1;

constexpr std::array<std::int8_t, 256> MakeTable() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kSkip;
  return t;
}
constexpr auto kTable = MakeTable();

// The sextet of a character already shifted to its place in a group of four, or a flag bit
// for anything that is not an alphabet character.
constexpr std::uint32_t kNotSextets = 0x80000000u;
constexpr std::array<std::uint32_t, 256> MakeGroupTable(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = kTable[c] >= 0 ? static_cast<std::uint32_t>(kTable[c]) << shift : kNotSextets;
  }
  return t;
}
constexpr auto kGroup0 = MakeGroupTable(18);
constexpr auto kGroup1 = MakeGroupTable(12);
constexpr auto kGroup2 = MakeGroupTable(6);
constexpr auto kGroup3 = MakeGroupTable(0);

[[noreturn]] void Fail(const char* operation, std::string_view text, const std::string& why) {
  std::string shown(text.substr(0, 40));
  if (text.size() > 40) shown += "...";
  throw std::invalid_argument(std::string(operation) + ": content \"" + shown + "\" is not Base64 (" + why + ")");
}

}  // namespace

std::string Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4);
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  return out;
}

std::vector<std::uint8_t> Decode(std::string_view text, const char* operation) {
  std::vector<std::uint8_t> out(DecodedSizeLimit(text.size()));
  out.resize(DecodeInto(text, out.data(), operation));
  return out;
}

std::size_t DecodeInto(std::string_view text, std::uint8_t* out, const char* operation) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::uint8_t* o = out;
  std::size_t i = 0;
  // Whole groups of four alphabet characters, the bulk of any text; the first group with
  // anything else in it (white space, "=", a bad character) goes on below, character by
  // character, from a state that is the same as if the groups had been read that way.
  for (; i + 4 <= n; i += 4) {
    const std::uint32_t v = kGroup0[in[i]] | kGroup1[in[i + 1]] | kGroup2[in[i + 2]] | kGroup3[in[i + 3]];
    if (v & kNotSextets) break;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
    o += 3;
  }
  std::uint32_t quad = 0;
  int filled = 0;   // sextets in `quad`
  int padding = 0;  // "=" seen; only more "=" and white space may follow
  for (; i < n; ++i) {
    const char ch = static_cast<char>(in[i]);
    const std::int8_t v = kTable[in[i]];
    if (v == kSkip) continue;
    if (ch == '=') {
      if (filled < 2 || filled + padding >= 4) Fail(operation, text, "misplaced \"=\"");
      ++padding;
      continue;
    }
    if (v == kBad) Fail(operation, text, std::string("character '") + ch + "'");
    if (padding) Fail(operation, text, "data after \"=\"");
    quad = quad << 6 | static_cast<std::uint32_t>(v);
    if (++filled == 4) {
      o[0] = static_cast<std::uint8_t>(quad >> 16);
      o[1] = static_cast<std::uint8_t>(quad >> 8);
      o[2] = static_cast<std::uint8_t>(quad);
      o += 3;
      quad = 0;
      filled = 0;
    }
  }
  if (filled == 0 && padding == 0) return static_cast<std::size_t>(o - out);
  if (filled + padding != 4) Fail(operation, text, "length is not a multiple of 4");
  if (filled == 2) {
    *o++ = static_cast<std::uint8_t>(quad >> 4);
  } else {
    *o++ = static_cast<std::uint8_t>(quad >> 10);
    *o++ = static_cast<std::uint8_t>(quad >> 2);
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace Zephal::Core::Base64
