/*
 * Turns a byte sequence into its 16-byte MD5 digest and renders digests as hexadecimal text. Both
 * Compute overloads hand pointer and length to ComputeRaw, which starts a fresh State, feeds it
 * through Block 64 bytes at a time in message order, pads the end and writes the four state words
 * out. Since each block's result is the next one's starting state, blocks can be neither reordered
 * nor skipped. No state outlives a call. The hex functions work on a finished digest and share
 * AppendHex.
 */
#include "util/Md5.h"

#include <cstring>

// The digest is computed here rather than by the crypto library: its first use sets the
// library up (providers, configuration file, error strings), which costs a start-up that
// only needs an MD5 of a few bytes more than the digest itself.
namespace Vorn::Md5 {
namespace {

// `n` must lie in 1..31: at 0 the right shift would be by 32, which is undefined for a 32-bit
// value. The steps below pass 4 to 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembling the word from bytes gives the same value on any host byte order and needs no
// alignment: 01 02 03 04 loads as 0x04030201. Each byte is widened to unsigned first, since a
// promoted int shifted by 24 could reach the sign bit.
std::uint32_t LoadLittle(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void StoreLittle(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The defaults are MD5's prescribed starting values, so every message needs a newly constructed
// State.
struct State {
  std::uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
};

// The four rounds of one 64-byte block, each step written out so the shifts and the
// constants are immediates.
void Block(State& s, const std::uint8_t* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLittle(block + 4 * i);
  // The rounds work on copies because the block's starting values are still needed at the end,
  // where they are added to the result.
  std::uint32_t a = s.a, b = s.b, c = s.c, d = s.d;

// Expands to two statements and ends in its own semicolon, so calls carry none and can't be the
// body of an unbraced `if`. `w` is assigned and must be a variable. The macro's parameter `x`
// doesn't clash with the array: an `x[0]` passed as `k` is inserted untouched.
#define VORN_MD5_STEP(f, w, x, y, z, k, t, r) \
  w += f(x, y, z) + (k) + (t);               \
  w = RotateLeft(w, r) + x;
// Bitwise choice without a branch: where a bit of `x` is set the result takes `y`, elsewhere `z`.
#define VORN_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same choice with `z` as selector: `x` where its bit is set, else `y`.
#define VORN_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define VORN_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define VORN_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

  // Each step updates one variable from the other three, so the order is fixed; the roles rotate
  // and return after four steps. For step i = 0..15 of a round, the word index is i, then (1 + 5i)
  // % 16, (5 + 3i) % 16 and 7i % 16 in the later rounds.
  VORN_MD5_STEP(VORN_MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
  VORN_MD5_STEP(VORN_MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
  VORN_MD5_STEP(VORN_MD5_F, c, d, a, b, x[2], 0x242070db, 17)
  VORN_MD5_STEP(VORN_MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
  VORN_MD5_STEP(VORN_MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
  VORN_MD5_STEP(VORN_MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
  VORN_MD5_STEP(VORN_MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
  VORN_MD5_STEP(VORN_MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
  VORN_MD5_STEP(VORN_MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
  VORN_MD5_STEP(VORN_MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
  VORN_MD5_STEP(VORN_MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
  VORN_MD5_STEP(VORN_MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
  VORN_MD5_STEP(VORN_MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
  VORN_MD5_STEP(VORN_MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
  VORN_MD5_STEP(VORN_MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
  VORN_MD5_STEP(VORN_MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

  VORN_MD5_STEP(VORN_MD5_G, a, b, c, d, x[1], 0xf61e2562, 5)
  VORN_MD5_STEP(VORN_MD5_G, d, a, b, c, x[6], 0xc040b340, 9)
  VORN_MD5_STEP(VORN_MD5_G, c, d, a, b, x[11], 0x265e5a51, 14)
  VORN_MD5_STEP(VORN_MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
  VORN_MD5_STEP(VORN_MD5_G, a, b, c, d, x[5], 0xd62f105d, 5)
  VORN_MD5_STEP(VORN_MD5_G, d, a, b, c, x[10], 0x02441453, 9)
  VORN_MD5_STEP(VORN_MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14)
  VORN_MD5_STEP(VORN_MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
  VORN_MD5_STEP(VORN_MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5)
  VORN_MD5_STEP(VORN_MD5_G, d, a, b, c, x[14], 0xc33707d6, 9)
  VORN_MD5_STEP(VORN_MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14)
  VORN_MD5_STEP(VORN_MD5_G, b, c, d, a, x[8], 0x455a14ed, 20)
  VORN_MD5_STEP(VORN_MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5)
  VORN_MD5_STEP(VORN_MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9)
  VORN_MD5_STEP(VORN_MD5_G, c, d, a, b, x[7], 0x676f02d9, 14)
  VORN_MD5_STEP(VORN_MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20)

  VORN_MD5_STEP(VORN_MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
  VORN_MD5_STEP(VORN_MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
  VORN_MD5_STEP(VORN_MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
  VORN_MD5_STEP(VORN_MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
  VORN_MD5_STEP(VORN_MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
  VORN_MD5_STEP(VORN_MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
  VORN_MD5_STEP(VORN_MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
  VORN_MD5_STEP(VORN_MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
  VORN_MD5_STEP(VORN_MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
  VORN_MD5_STEP(VORN_MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
  VORN_MD5_STEP(VORN_MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
  VORN_MD5_STEP(VORN_MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
  VORN_MD5_STEP(VORN_MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
  VORN_MD5_STEP(VORN_MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
  VORN_MD5_STEP(VORN_MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
  VORN_MD5_STEP(VORN_MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

  VORN_MD5_STEP(VORN_MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
  VORN_MD5_STEP(VORN_MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
  VORN_MD5_STEP(VORN_MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
  VORN_MD5_STEP(VORN_MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
  VORN_MD5_STEP(VORN_MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
  VORN_MD5_STEP(VORN_MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
  VORN_MD5_STEP(VORN_MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
  VORN_MD5_STEP(VORN_MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
  VORN_MD5_STEP(VORN_MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
  VORN_MD5_STEP(VORN_MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
  VORN_MD5_STEP(VORN_MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
  VORN_MD5_STEP(VORN_MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
  VORN_MD5_STEP(VORN_MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
  VORN_MD5_STEP(VORN_MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
  VORN_MD5_STEP(VORN_MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
  VORN_MD5_STEP(VORN_MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

#undef VORN_MD5_I
#undef VORN_MD5_H
#undef VORN_MD5_G
#undef VORN_MD5_F
#undef VORN_MD5_STEP

  s.a += a;
  s.b += b;
  s.c += c;
  s.d += d;
}

Digest ComputeRaw(const std::uint8_t* data, std::size_t size) {
  State state;
  // Rounds down to full blocks, which are read straight from the input: 130 bytes give 128 here
  // and leave 2 for the tail. Empty input skips the loop and hashes padding alone.
  const std::size_t whole = size / 64 * 64;
  for (std::size_t at = 0; at < whole; at += 64) Block(state, data + at);

  // The rest, the 0x80 byte, zeros and the bit length (little-endian) fill one or two blocks.
  std::uint8_t tail[128] = {};
  const std::size_t rest = size - whole;
  // Empty input may come with a null pointer, which memcpy must not be given even for zero bytes.
  if (rest) std::memcpy(tail, data + whole, rest);
  tail[rest] = 0x80;
  // The marker byte and the 8-byte length need 9 bytes after the rest: 55 + 9 = 64 still fits one
  // block, 56 + 9 = 65 spills into a second.
  const std::size_t tailSize = rest < 56 ? 64 : 128;
  // Widened before multiplying, so a 32-bit size_t doesn't wrap from 512 MiB on.
  const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  StoreLittle(tail + tailSize - 8, static_cast<std::uint32_t>(bits));
  StoreLittle(tail + tailSize - 4, static_cast<std::uint32_t>(bits >> 32));
  Block(state, tail);
  if (tailSize == 128) Block(state, tail + 64);

  Digest digest{};
  StoreLittle(digest.data(), state.a);
  StoreLittle(digest.data() + 4, state.b);
  StoreLittle(digest.data() + 8, state.c);
  StoreLittle(digest.data() + 12, state.d);
  return digest;
}

// High nibble first, and always two characters: 0x0A gives "0a" with the lowercase table. `digits`
// must hold 16 characters.
void AppendHex(std::string& out, std::uint8_t b, const char* digits) {
  out.push_back(digits[b >> 4]);
  out.push_back(digits[b & 0x0F]);
}

}  // namespace

Digest Compute(std::span<const std::uint8_t> bytes) { return ComputeRaw(bytes.data(), bytes.size()); }

// Hashes the view's bytes as they are, embedded zeros included, with no check or conversion of the
// text.
Digest Compute(std::string_view bytes) {
  return ComputeRaw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string LowerHex(const Digest& digest) {
  std::string out;
  out.reserve(32);
  for (std::uint8_t b : digest) AppendHex(out, b, "0123456789abcdef");
  return out;
}

std::string UpperHex(const Digest& digest, char separator) {
  std::string out;
  // Room for the longest form: 32 digits plus 15 separators.
  out.reserve(47);
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // Goes before every byte but the first, so none trails: 0x0A, 0xFF with '-' begin "0A-FF".
    if (i && separator) out.push_back(separator);
    AppendHex(out, digest[i], "0123456789ABCDEF");
  }
  return out;
}

}  // namespace Vorn::Md5
