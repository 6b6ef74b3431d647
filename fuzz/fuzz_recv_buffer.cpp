// The receive buffer fed a byte stream cut into arbitrary chunks. The first bytes of the
// input choose the chunk sizes, the rest is the stream. Whatever the chunking, the packets
// that come out are exactly those of feeding the stream in one piece, each of the size its
// header announces, and a framing error leaves the buffer at a header boundary.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/RecvBuffer.h"

namespace {

constexpr long long kMaxBody = 1 << 16;  // small, so the fuzzer reaches both sides of the limit

struct Outcome {
  std::vector<std::vector<std::uint8_t>> packets;
  bool framingError = false;
  std::size_t consumed = 0;  // stream bytes fed before the error (all when none)
};

// Feeds `stream` in chunks whose sizes come from `sizes` (cycled; 0 means one byte).
Outcome Feed(const std::uint8_t* stream, std::size_t length, const std::uint8_t* sizes, std::size_t sizeCount) {
  Outcome out;
  Vorn::RecvBuffer buffer(4, kMaxBody);
  buffer.m_pRecvDataOverCallBack = [&out](Vorn::RecvBuffer::Packet packet) {
    if (packet.size() < 4) __builtin_trap();
    std::uint32_t body = 0;
    for (int i = 3; i >= 0; --i) body = (body << 8) | packet[static_cast<std::size_t>(i)];
    if (packet.size() != 4 + static_cast<std::size_t>(body)) __builtin_trap();
    out.packets.push_back(std::move(packet));
  };
  std::size_t at = 0;
  std::size_t turn = 0;
  while (at < length) {
    std::size_t chunk = sizeCount == 0 ? length : sizes[turn++ % sizeCount];
    if (chunk == 0) chunk = 1;
    if (chunk > length - at) chunk = length - at;
    // Each chunk in its own allocation, so ASan sees any read past what was handed over.
    std::vector<std::uint8_t> piece(stream + at, stream + at + chunk);
    try {
      buffer.RecvByte(piece.data(), static_cast<int>(piece.size()));
    } catch (const Vorn::FramingError&) {
      if (buffer.CurrentLength() != 0) __builtin_trap();
      out.framingError = true;
      return out;
    }
    at += chunk;
  }
  out.consumed = at;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t sizeCount = data[0] % 16;
  if (size < 1 + sizeCount) return 0;
  const std::uint8_t* sizes = data + 1;
  const std::uint8_t* stream = data + 1 + sizeCount;
  const std::size_t length = size - 1 - sizeCount;

  const Outcome whole = Feed(stream, length, nullptr, 0);
  const Outcome chunked = Feed(stream, length, sizes, sizeCount);
  // A framing error ends a feed early; the packets before it are the same either way.
  if (whole.framingError != chunked.framingError) __builtin_trap();
  if (whole.packets != chunked.packets) __builtin_trap();
  return 0;
}
