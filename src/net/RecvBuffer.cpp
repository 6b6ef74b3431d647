#include "net/RecvBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace Vorn {

RecvBuffer::RecvBuffer(int headLenth, long long maxBodyLength)
    : m_pHeadLenth(headLenth), m_maxBodyLength(maxBodyLength) {
  if (headLenth != 4)
    throw std::invalid_argument("RecvBuffer: header width " + std::to_string(headLenth) +
                                " is not 4");
}

void RecvBuffer::Reset() {
  m_pAllRecvBytes = Packet();
  m_pCurrentRecvDataLength = 0;
  m_pAllDataLength = 0;
}

void RecvBuffer::RecvByte(const uint8_t* recvData, int realLength) {
  if (realLength <= 0) return;
  try {
    // Invariant at the top of each pass: the bytes before `used` have been taken into the
    // header or the current packet, and a completed packet has been delivered.
    int used = 0;
    while (used < realLength) {
      const uint8_t* rest = recvData + used;
      const int n = realLength - used;
      const int c = m_pCurrentRecvDataLength;
      if (c < m_pHeadLenth) {
        used += RecvHead(rest, n);
      } else if (c + static_cast<long long>(n) == m_pAllDataLength) {
        used += RecvAll(rest, n);
      } else if (c + static_cast<long long>(n) > m_pAllDataLength) {
        used += RecvLarger(rest, n);
      } else {
        used += RecvSmall(rest, n);
      }
    }
  } catch (...) {
    Reset();
    throw;
  }
}

void RecvBuffer::BadLength(int32_t body) const {
  throw FramingError("RecvBuffer: packet header announces a body of " + std::to_string(body) +
                     " bytes; expected 0.." + std::to_string(m_maxBodyLength));
}

int RecvBuffer::RecvHead(const uint8_t* recvData, int realLength) {
  if (m_pCurrentRecvDataLength == 0 && realLength >= m_pHeadLenth) {
    // The common case, a whole packet at the start of what is left of the chunk: it is
    // copied once into its own array, without passing through the assembly buffer.
    const int total = PacketLength(recvData);
    if (realLength >= total) {
      if (m_pRecvDataOverCallBack) m_pRecvDataOverCallBack(Packet(recvData, recvData + total));
      return total;
    }
  }
  const int need = std::min(realLength, m_pHeadLenth - m_pCurrentRecvDataLength);
  std::memcpy(m_pHeadBytes + m_pCurrentRecvDataLength, recvData, static_cast<size_t>(need));
  m_pCurrentRecvDataLength += need;
  if (m_pCurrentRecvDataLength < m_pHeadLenth) return need;

  m_pAllDataLength = PacketLength(m_pHeadBytes);
  m_pAllRecvBytes.reserve(static_cast<size_t>(m_pAllDataLength));
  m_pAllRecvBytes.assign(m_pHeadBytes, m_pHeadBytes + m_pHeadLenth);
  if (m_pAllDataLength == m_pHeadLenth) RecvAllMsgOver();
  return need;
}

int RecvBuffer::RecvAll(const uint8_t* recvData, int realLength) {
  m_pAllRecvBytes.insert(m_pAllRecvBytes.end(), recvData, recvData + realLength);
  m_pCurrentRecvDataLength += realLength;
  RecvAllMsgOver();
  return realLength;
}

int RecvBuffer::RecvLarger(const uint8_t* recvData, int realLength) {
  const int need = m_pAllDataLength - m_pCurrentRecvDataLength;
  m_pAllRecvBytes.insert(m_pAllRecvBytes.end(), recvData, recvData + need);
  m_pCurrentRecvDataLength += need;
  RecvAllMsgOver();
  return need;
}

int RecvBuffer::RecvSmall(const uint8_t* recvData, int realLength) {
  m_pAllRecvBytes.insert(m_pAllRecvBytes.end(), recvData, recvData + realLength);
  m_pCurrentRecvDataLength += realLength;
  return realLength;
}

void PacketBatch::Clear() {
  m_assembled = std::vector<uint8_t>();  // an assembled packet may be large: let it go
  m_run.clear();
  m_ends.clear();
}

void RecvBuffer::RecvByte(const uint8_t* recvData, int realLength, PacketBatch& batch) {
  if (realLength <= 0) return;
  int used = 0;
  try {
    if (m_pCurrentRecvDataLength > 0) used = ContinuePacket(recvData, realLength, batch);
  } catch (...) {
    Reset();
    throw;
  }
  // The packets that lie whole in the chunk are contiguous: note where each ends, then copy
  // them all at once, also when a bad header stops the scan.
  const int runBegin = used;
  const size_t base = batch.m_run.size();
  auto copyRun = [&] {
    batch.m_run.insert(batch.m_run.end(), recvData + runBegin, recvData + used);
  };
  try {
    while (realLength - used >= m_pHeadLenth) {
      const int total = PacketLength(recvData + used);
      if (realLength - used < total) break;
      used += total;
      batch.m_ends.push_back(static_cast<uint32_t>(base + static_cast<size_t>(used - runBegin)));
    }
  } catch (...) {
    copyRun();
    Reset();
    throw;
  }
  copyRun();
  try {
    if (used < realLength) BeginPacket(recvData + used, realLength - used);
  } catch (...) {
    Reset();
    throw;
  }
}

int RecvBuffer::ContinuePacket(const uint8_t* recvData, int realLength, PacketBatch& batch) {
  int used = 0;
  if (m_pCurrentRecvDataLength < m_pHeadLenth) {
    const int need = std::min(realLength, m_pHeadLenth - m_pCurrentRecvDataLength);
    std::memcpy(m_pHeadBytes + m_pCurrentRecvDataLength, recvData, static_cast<size_t>(need));
    m_pCurrentRecvDataLength += need;
    used = need;
    if (m_pCurrentRecvDataLength < m_pHeadLenth) return used;
    m_pAllDataLength = PacketLength(m_pHeadBytes);
    m_pAllRecvBytes.reserve(static_cast<size_t>(m_pAllDataLength));
    m_pAllRecvBytes.assign(m_pHeadBytes, m_pHeadBytes + m_pHeadLenth);
  }
  const int take = std::min(realLength - used, m_pAllDataLength - m_pCurrentRecvDataLength);
  m_pAllRecvBytes.insert(m_pAllRecvBytes.end(), recvData + used, recvData + used + take);
  m_pCurrentRecvDataLength += take;
  used += take;
  if (m_pCurrentRecvDataLength < m_pAllDataLength) return used;
  Packet packet = std::move(m_pAllRecvBytes);
  m_pAllRecvBytes = Packet();
  m_pCurrentRecvDataLength = 0;
  m_pAllDataLength = 0;
  if (batch.Empty()) {
    batch.m_assembled = std::move(packet);
  } else {
    batch.m_run.insert(batch.m_run.end(), packet.begin(), packet.end());
    batch.m_ends.push_back(static_cast<uint32_t>(batch.m_run.size()));
  }
  return used;
}

void RecvBuffer::BeginPacket(const uint8_t* recvData, int realLength) {
  // Less than a whole packet is left: a partial header, or a header and part of its body.
  if (realLength < m_pHeadLenth) {
    std::memcpy(m_pHeadBytes, recvData, static_cast<size_t>(realLength));
    m_pCurrentRecvDataLength = realLength;
    return;
  }
  m_pAllDataLength = PacketLength(recvData);
  std::memcpy(m_pHeadBytes, recvData, static_cast<size_t>(m_pHeadLenth));
  m_pAllRecvBytes.reserve(static_cast<size_t>(m_pAllDataLength));
  m_pAllRecvBytes.assign(recvData, recvData + realLength);
  m_pCurrentRecvDataLength = realLength;
}

void RecvBuffer::RecvAllMsgOver() {
  // Back at the start of a header before the callback runs, so an exception from it
  // leaves no half-delivered packet behind.
  Packet packet = std::move(m_pAllRecvBytes);
  m_pAllRecvBytes = Packet();
  m_pCurrentRecvDataLength = 0;
  m_pAllDataLength = 0;
  if (m_pRecvDataOverCallBack) m_pRecvDataOverCallBack(std::move(packet));
}

}  // namespace Vorn
