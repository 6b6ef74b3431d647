#pragma once
// Cuts a TCP byte stream back into length-prefixed packets: a 4-byte little-endian body
// length, then the body. Each whole packet, header included, goes to the callback as one
// array of exactly its size.
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

#include "vorn/Settings.h"

namespace Vorn {

// Raised by RecvBuffer::RecvByte when a header cannot be the start of a packet. The stream
// cannot be trusted after it; the owner drops the connection.
class FramingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whole packets, header included, kept back to back in one buffer with their offsets, so a
// whole read's packets travel to the main thread as one piece. Each packet is read as a view
// that lives as long as the batch is not cleared or framed into again.
class PacketBatch {
 public:
  size_t Count() const { return m_ends.size() + (m_assembled.empty() ? 0 : 1); }
  bool Empty() const { return Count() == 0; }
  std::span<const uint8_t> operator[](size_t i) const {
    if (!m_assembled.empty()) {
      if (i == 0) return m_assembled;
      --i;
    }
    const size_t begin = i == 0 ? 0 : m_ends[i - 1];
    return std::span<const uint8_t>(m_run.data() + begin, m_ends[i] - begin);
  }
  // Bytes of every packet in the batch, headers included.
  size_t Bytes() const { return m_assembled.size() + m_run.size(); }
  // Empties the batch, keeping the storage of its run (a record is reused for every read).
  void Clear();

 private:
  friend class RecvBuffer;
  // A packet completed from earlier chunks, moved in as assembled rather than copied again;
  // when present it is the batch's first packet. Empty when there is none (a packet is never
  // shorter than its header).
  std::vector<uint8_t> m_assembled;
  std::vector<uint8_t> m_run;     // the other packets, back to back
  std::vector<uint32_t> m_ends;   // where each packet of m_run ends
};

class RecvBuffer {
 public:
  using Packet = std::vector<uint8_t>;
  using PacketCallback = std::function<void(Packet)>;

  // headLenth must be 4: the receive side always reads the length from 4 header bytes.
  // A header announcing a negative body or one above maxBodyLength is a FramingError.
  explicit RecvBuffer(int headLenth, long long maxBodyLength = Settings::MaxPacketSize);

  // Feeds the first realLength bytes of recvData; counts of 0 or below change nothing.
  // Whole packets are handed to m_pRecvDataOverCallBack inside this call, in stream order.
  // The bytes are not kept: a partial packet is copied into its own array as it arrives.
  // On any error (a bad header, or an exception from the callback) the buffer is reset to
  // the start of a header and the error propagates.
  void RecvByte(const uint8_t* recvData, int realLength);

  // The same cut, with the whole packets appended to `batch` instead of handed to the
  // callback one array each: the packets found whole in the chunk are copied into the batch
  // in one piece, a packet completed from earlier chunks is moved in. On an error the
  // packets before it are in the batch, the buffer is reset and the error propagates.
  void RecvByte(const uint8_t* recvData, int realLength, PacketBatch& batch);

  // Drops a partial packet; the next byte fed is the first byte of a header.
  void Reset();

  // Bytes of the current packet received so far, header included (0 at a packet boundary).
  int CurrentLength() const { return m_pCurrentRecvDataLength; }

  PacketCallback m_pRecvDataOverCallBack;

 private:
  // Each step takes what it needs from the start of a chunk and returns the bytes it used;
  // RecvByte loops over the chunk instead of re-feeding a copy of the rest.
  int RecvHead(const uint8_t* recvData, int realLength);
  int RecvAll(const uint8_t* recvData, int realLength);
  int RecvLarger(const uint8_t* recvData, int realLength);
  int RecvSmall(const uint8_t* recvData, int realLength);
  void RecvAllMsgOver();
  // Header + body length announced by the 4 header bytes at `head`; throws FramingError for
  // a length no packet can have.
  int PacketLength(const uint8_t* head) const {
    const int32_t body = static_cast<int32_t>(
        static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
        static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24);
    if (body < 0 || body > m_maxBodyLength || body > INT32_MAX - m_pHeadLenth) [[unlikely]]
      BadLength(body);
    return body + m_pHeadLenth;
  }
  [[noreturn]] void BadLength(int32_t body) const;
  // Batch form: continues the packet begun in earlier chunks (returns the bytes it used),
  // and keeps the start of one the next chunk continues.
  int ContinuePacket(const uint8_t* recvData, int realLength, PacketBatch& batch);
  void BeginPacket(const uint8_t* recvData, int realLength);

  uint8_t m_pHeadBytes[4] = {};
  Packet m_pAllRecvBytes;  // capacity reserved to the packet's size once its header is whole
  int m_pHeadLenth;
  int m_pCurrentRecvDataLength = 0;
  int m_pAllDataLength = 0;  // header + body; 0 until the header is whole
  long long m_maxBodyLength;
};

}  // namespace Vorn
