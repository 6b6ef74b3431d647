/*
 * Adds or strips a packet's length prefix, building a new array each time and keeping no state
 * between calls.
 */
#include "net/NetWork.h"

#include <climits>
#include <stdexcept>
#include <string>

namespace Vorn {

std::vector<uint8_t> NetWork::PackHeadData(std::span<const uint8_t> data, int head) {
  if (head < 0 || head > 4)
    throw std::invalid_argument("PackHeadData: head " + std::to_string(head) +
                                " is outside 0..4");
  // RecvBuffer reads the length back as a signed 32-bit value, so a larger size could not be
  // represented there; the limit applies even when head is 0.
  if (data.size() > static_cast<size_t>(INT_MAX))
    throw std::invalid_argument("PackHeadData: " + std::to_string(data.size()) +
                                " bytes do not fit a 32-bit length");
  const auto length = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> packed;
  packed.reserve(static_cast<size_t>(head) + data.size());
  // Lowest byte first: 300 bytes with head 4 gives 2C 01 00 00, with head 1 just 2C.
  for (int i = 0; i < head; ++i) packed.push_back(static_cast<uint8_t>(length >> (8 * i)));
  packed.insert(packed.end(), data.begin(), data.end());
  return packed;
}

std::vector<uint8_t> NetWork::UnpackHeadData(std::span<const uint8_t> data, int head) {
  if (head < 0 || static_cast<size_t>(head) > data.size())
    throw std::invalid_argument("UnpackHeadData: head " + std::to_string(head) +
                                " is outside 0.." + std::to_string(data.size()) +
                                " (the data length)");
  // A head equal to the data length yields an empty array.
  return std::vector<uint8_t>(data.begin() + head, data.end());
}

}  // namespace Vorn
