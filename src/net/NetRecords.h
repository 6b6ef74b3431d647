#pragma once
// The records a client's I/O side hands to the main thread. All are pooled
// (net/ReferencePool.h) and travel through a NetQueue (net/NetQueue.h).
#include <cstdint>
#include <string>
#include <vector>

#include "net/NetQueue.h"
#include "net/RecvBuffer.h"
#include "net/ReferencePool.h"

namespace Vorn {

// One whole packet, header included, as an array of its own.
class NetData final : public IReference, public QueueLink {
 public:
  std::vector<uint8_t> Data;

  void Clear() override { Data = std::vector<uint8_t>(); }
};

// The whole packets of one received chunk, in stream order: one record and one queue
// operation per read, whatever the number of packets.
class NetBatch final : public IReference, public QueueLink {
 public:
  PacketBatch Packets;

  void Clear() override { Packets.Clear(); }
};

// One connection event: (TPCode, EPCode) is (1, 0) for success, (2, n) for failure n.
class NetEvent final : public IReference, public QueueLink {
 public:
  uint8_t TPCode = 0;
  uint8_t EPCode = 0;
  std::string Notice;

  void Clear() override {
    TPCode = 0;
    EPCode = 0;
    Notice.clear();  // keeps its capacity for the next event
  }
};

}  // namespace Vorn
