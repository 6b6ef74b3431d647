#pragma once
// The packet format shared with the game servers: a 4-byte little-endian body length,
// then the body. Scripts pack what they send and strip what they receive with these.
#include <cstdint>
#include <span>
#include <vector>

namespace Vorn {

class NetWork {
 public:
  NetWork() = delete;

  // The first `head` bytes (0..4) of the little-endian length of `data`, then `data`.
  // Below 4 the high bytes of the length are dropped. Throws std::invalid_argument for a
  // head outside 0..4.
  static std::vector<uint8_t> PackHeadData(std::span<const uint8_t> data, int head);

  // `data` without its first `head` bytes; the length field is not compared with the data.
  // Throws std::invalid_argument for a head below 0 or above the length of `data`.
  static std::vector<uint8_t> UnpackHeadData(std::span<const uint8_t> data, int head);

  class NetSocket;  // net/NetSocket.h
};

}  // namespace Vorn
