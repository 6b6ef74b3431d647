// Packet framing: PackHeadData/UnpackHeadData and RecvBuffer cutting a stream back into
// packets however it is split into chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/NetWork.h"
#include "net/RecvBuffer.h"

namespace Vorn {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Body(size_t size, uint8_t seed) {
  Bytes body(size);
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<uint8_t>(seed + i * 7);
  return body;
}

Bytes Packed(const Bytes& body) { return NetWork::PackHeadData(body, 4); }

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A RecvBuffer that records what it delivers and in which RecvByte call.
struct Receiver {
  RecvBuffer buffer{4};
  std::vector<Bytes> packets;
  std::vector<int> deliveredInCall;
  int call = 0;

  Receiver() {
    buffer.m_pRecvDataOverCallBack = [this](Bytes p) {
      packets.push_back(std::move(p));
      deliveredInCall.push_back(call);
    };
  }
  void Feed(const uint8_t* data, size_t n) {
    ++call;
    buffer.RecvByte(data, static_cast<int>(n));
  }
  void Feed(const Bytes& chunk) { Feed(chunk.data(), chunk.size()); }
  // Feeds `stream` cut at the given offsets.
  void FeedCut(const Bytes& stream, const std::vector<size_t>& cuts) {
    size_t from = 0;
    for (size_t cut : cuts) {
      Feed(stream.data() + from, cut - from);
      from = cut;
    }
    Feed(stream.data() + from, stream.size() - from);
  }
};

// The same, through the batch form a client uses: each call frames into a batch, whose
// packets are then taken out as the call's deliveries.
struct BatchReceiver {
  RecvBuffer buffer{4};
  PacketBatch batch;
  std::vector<Bytes> packets;
  std::vector<int> deliveredInCall;
  int call = 0;

  void Feed(const uint8_t* data, size_t n) {
    ++call;
    try {
      buffer.RecvByte(data, static_cast<int>(n), batch);
    } catch (...) {
      TakeAll();
      throw;
    }
    TakeAll();
  }
  void Feed(const Bytes& chunk) { Feed(chunk.data(), chunk.size()); }
  void TakeAll() {
    for (size_t i = 0; i < batch.Count(); ++i) {
      packets.emplace_back(batch[i].begin(), batch[i].end());
      deliveredInCall.push_back(call);
    }
    batch.Clear();
  }
};

TEST(PackHeadData, WritesTheLittleEndianLengthThenTheData) {
  const Bytes data{0xAA, 0xBB, 0xCC};
  EXPECT_EQ(NetWork::PackHeadData(data, 4), (Bytes{3, 0, 0, 0, 0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(NetWork::UnpackHeadData(NetWork::PackHeadData(data, 4), 4), data);
  EXPECT_EQ(NetWork::PackHeadData(Bytes{}, 4), (Bytes{0, 0, 0, 0}));
}

TEST(PackHeadData, NarrowHeadsDropTheHighBytesOfTheLength) {
  const Bytes body = Body(0x0102, 1);  // length 258 = 02 01 00 00
  struct Case { int head; Bytes header; };
  for (const Case& c : {Case{0, {}}, Case{1, {0x02}}, Case{2, {0x02, 0x01}},
                        Case{3, {0x02, 0x01, 0x00}}}) {
    const Bytes packed = NetWork::PackHeadData(body, c.head);
    ASSERT_EQ(packed.size(), body.size() + c.header.size()) << "head " << c.head;
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + c.head), c.header) << "head " << c.head;
    EXPECT_EQ(NetWork::UnpackHeadData(packed, c.head), body) << "head " << c.head;
  }
}

TEST(PackHeadData, HeadsOutsideTheirRangeAreErrors) {
  EXPECT_THROW(NetWork::PackHeadData(Bytes{1, 2}, 5), std::invalid_argument);
  EXPECT_THROW(NetWork::PackHeadData(Bytes{1, 2}, -1), std::invalid_argument);
  EXPECT_THROW(NetWork::UnpackHeadData(Bytes{1, 2}, 3), std::invalid_argument);
  EXPECT_THROW(NetWork::UnpackHeadData(Bytes{1, 2}, -1), std::invalid_argument);
  EXPECT_EQ(NetWork::UnpackHeadData(Bytes{1, 2}, 2), Bytes{});
  // The length field is not checked against the data.
  EXPECT_EQ(NetWork::UnpackHeadData(Bytes{9, 0, 0, 0, 5}, 4), Bytes{5});
}

TEST(RecvBuffer, OnlyAFourByteHeaderIsRead) {
  EXPECT_THROW(RecvBuffer(2), std::invalid_argument);
  EXPECT_NO_THROW(RecvBuffer(4));
}

// One stream, cut once and twice at every possible place, always yields the same packets.
TEST(RecvBuffer, EverySplitOfTheStreamYieldsTheSamePackets) {
  const std::vector<Bytes> bodies{Body(5, 1), {}, Body(1, 2), Body(300, 3), {}};
  std::vector<Bytes> expected;
  for (const Bytes& b : bodies) expected.push_back(Packed(b));
  const Bytes stream = Concat(expected);

  for (size_t a = 0; a <= stream.size(); ++a) {
    Receiver one;
    one.FeedCut(stream, {a});
    ASSERT_EQ(one.packets, expected) << "cut at " << a;
    ASSERT_EQ(one.buffer.CurrentLength(), 0);
  }
  for (size_t a = 0; a < 30; ++a) {
    for (size_t b = a; b <= stream.size(); ++b) {
      Receiver two;
      two.FeedCut(stream, {a, b});
      ASSERT_EQ(two.packets, expected) << "cuts at " << a << " and " << b;
    }
  }
  Receiver byteByByte;
  for (uint8_t byte : stream) byteByByte.Feed(&byte, 1);
  EXPECT_EQ(byteByByte.packets, expected);
}

TEST(RecvBuffer, DeliversEachPacketInTheCallThatCompletesIt) {
  const Bytes a = Packed(Body(6, 1)), b = Packed(Body(2, 9)), empty = Packed({});
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<int> deliveredInCall;  // per delivered packet, 1-based chunk number
  };
  const std::vector<Case> cases{
      {"header 1 + 3, body", {{a[0]}, {a[1], a[2], a[3]}, Bytes(a.begin() + 4, a.end())}, {3}},
      {"header 1 + 1 + 2, body", {{a[0]}, {a[1]}, {a[2], a[3]}, Bytes(a.begin() + 4, a.end())}, {4}},
      {"chunk ends after a header with a body", {Bytes(a.begin(), a.begin() + 4), Bytes(a.begin() + 4, a.end())}, {2}},
      {"chunk ends after an empty packet's header", {empty, b}, {1, 2}},
      {"three packets in one chunk", {Concat({a, empty, b})}, {1, 1, 1}},
      {"end of one packet and start of the next", {Concat({a, Bytes(b.begin(), b.begin() + 5)}), Bytes(b.begin() + 5, b.end())}, {1, 2}},
  };
  for (const Case& c : cases) {
    Receiver r;
    for (const Bytes& chunk : c.chunks) r.Feed(chunk);
    EXPECT_EQ(r.deliveredInCall, c.deliveredInCall) << c.name;
    EXPECT_EQ(Concat(r.packets), Concat(c.chunks)) << c.name;
  }
}

TEST(RecvBuffer, ABodyLongerThanAReceiveIsOneExactArray) {
  const Bytes packet = Packed(Body(20000, 4));
  Receiver r;
  for (size_t at = 0; at < packet.size(); at += 8192)
    r.Feed(packet.data() + at, std::min<size_t>(8192, packet.size() - at));
  ASSERT_EQ(r.packets.size(), 1u);
  EXPECT_EQ(r.packets[0], packet);
  EXPECT_EQ(r.packets[0].size(), 20004u);
  EXPECT_EQ(r.packets[0].capacity(), 20004u);  // sized once from the header, never regrown
}

TEST(RecvBuffer, AChunkOfEmptyPacketsIsCutInOneCall) {
  const Bytes chunk(8192, 0);  // 2,048 header-only packets
  Receiver r;
  r.Feed(chunk);
  EXPECT_EQ(r.packets.size(), 2048u);
  EXPECT_EQ(r.deliveredInCall, std::vector<int>(2048, 1));
  for (const Bytes& p : r.packets) ASSERT_EQ(p, (Bytes{0, 0, 0, 0}));
}

// The packets of a chunk are handed over from a fixed set of stack depths (one per step that
// can complete a packet): the rest of a chunk is walked in a loop, not fed again one call
// deeper per packet.
TEST(RecvBuffer, PacketsOfOneChunkAreDeliveredWithoutNesting) {
  const Bytes chunk = Concat({Bytes(4096, 0), Packed(Body(3, 1)), Bytes(4000, 0)});
  RecvBuffer buffer(4);
  std::set<const void*> frames;
  size_t packets = 0;
  buffer.m_pRecvDataOverCallBack = [&](Bytes) {
    frames.insert(__builtin_frame_address(0));
    ++packets;
  };
  buffer.RecvByte(chunk.data(), static_cast<int>(chunk.size()));
  EXPECT_EQ(packets, 1024u + 1u + 1000u);
  EXPECT_LE(frames.size(), 3u);
}

TEST(RecvBuffer, CountsOfZeroOrBelowChangeNothing) {
  const Bytes a = Packed(Body(3, 1));
  Receiver r;
  r.Feed(a.data(), 2);
  r.buffer.RecvByte(a.data() + 2, 0);
  r.buffer.RecvByte(a.data() + 2, -1);
  EXPECT_EQ(r.buffer.CurrentLength(), 2);
  r.Feed(a.data() + 2, a.size() - 2);
  EXPECT_EQ(r.packets, std::vector<Bytes>{a});
}

// A header that cannot start a packet raises a FramingError after the packets before it
// were delivered; the buffer is back at a header boundary afterwards.
TEST(RecvBuffer, ImpossibleLengthsAreFramingErrors) {
  const Bytes good = Packed(Body(3, 1));
  struct Case { const char* name; Bytes header; };
  const std::vector<Case> cases{
      {"negative", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"most negative", {0x00, 0x00, 0x00, 0x80}},
      {"one above the maximum", {0x01, 0x00, 0x00, 0x01}},  // 16 MiB + 1
      {"largest int32", {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    Receiver r;
    EXPECT_THROW(r.Feed(Concat({good, c.header, Body(10, 2)})), FramingError) << c.name;
    EXPECT_EQ(r.packets, std::vector<Bytes>{good}) << c.name;
    EXPECT_EQ(r.buffer.CurrentLength(), 0) << c.name;
    r.Feed(good);
    EXPECT_EQ(r.packets.size(), 2u) << c.name;
  }
  Receiver r;
  Bytes header{0x00, 0x00, 0x00, 0x01};  // exactly 16 MiB is allowed
  EXPECT_NO_THROW(r.Feed(header));
  EXPECT_EQ(r.buffer.CurrentLength(), 4);
}

TEST(RecvBuffer, AFailingCallbackLeavesTheBufferAtAPacketBoundary) {
  RecvBuffer buffer(4);
  int calls = 0;
  buffer.m_pRecvDataOverCallBack = [&](Bytes) {
    if (++calls == 1) throw std::runtime_error("callback failed");
  };
  const Bytes stream = Concat({Packed(Body(2, 1)), Packed(Body(2, 2))});
  EXPECT_THROW(buffer.RecvByte(stream.data(), static_cast<int>(stream.size())), std::runtime_error);
  EXPECT_EQ(buffer.CurrentLength(), 0);
  buffer.RecvByte(stream.data(), static_cast<int>(stream.size()));
  EXPECT_EQ(calls, 3);
}

// The batch form is checked against the callback form on the same chunks: the same packets,
// each completed by the same call.
TEST(RecvBuffer, TheBatchFormCutsLikeTheCallbackForm) {
  const std::vector<Bytes> packets{Packed(Body(5, 1)), Packed({}), Packed(Body(1, 2)),
                                   Packed(Body(300, 3)), Packed({}), Packed(Body(20000, 4))};
  const Bytes stream = Concat(packets);
  std::vector<std::pair<std::string, std::vector<Bytes>>> feeds;
  for (size_t a = 0; a <= 320; ++a)
    feeds.push_back({"cut at " + std::to_string(a),
                     {Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(a)),
                      Bytes(stream.begin() + static_cast<std::ptrdiff_t>(a), stream.end())}});
  std::vector<Bytes> receives;  // as a socket would read it
  for (size_t at = 0; at < stream.size(); at += 8192)
    receives.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 8192, stream.size())));
  feeds.push_back({"8 KiB receives", receives});
  std::vector<Bytes> bytes;
  for (size_t i = 0; i < 400; ++i) bytes.push_back({stream[i]});
  bytes.emplace_back(stream.begin() + 400, stream.end());
  feeds.push_back({"byte by byte", bytes});
  feeds.push_back({"empty packets", {Bytes(8192, 0), Bytes(8190, 0), Bytes(2, 0)}});

  for (const auto& [name, chunks] : feeds) {
    Receiver reference;
    BatchReceiver batch;
    for (const Bytes& chunk : chunks) {
      reference.Feed(chunk);
      batch.Feed(chunk);
    }
    ASSERT_EQ(batch.packets, reference.packets) << name;
    ASSERT_EQ(batch.deliveredInCall, reference.deliveredInCall) << name;
    ASSERT_EQ(batch.buffer.CurrentLength(), 0) << name;
  }
}

TEST(RecvBuffer, TheBatchFormKeepsThePacketsBeforeABadHeader) {
  const Bytes good = Packed(Body(3, 1)), big = Packed(Body(9000, 2));
  RecvBuffer buffer(4);
  PacketBatch batch;
  // The big packet is completed by the second chunk, which then holds a good one and a bad header.
  buffer.RecvByte(big.data(), 8192, batch);
  EXPECT_TRUE(batch.Empty());
  const Bytes rest = Concat({Bytes(big.begin() + 8192, big.end()), good, {0xFF, 0xFF, 0xFF, 0xFF}, good});
  EXPECT_THROW(buffer.RecvByte(rest.data(), static_cast<int>(rest.size()), batch), FramingError);
  ASSERT_EQ(batch.Count(), 2u);
  EXPECT_EQ(Bytes(batch[0].begin(), batch[0].end()), big);
  EXPECT_EQ(Bytes(batch[1].begin(), batch[1].end()), good);
  EXPECT_EQ(batch.Bytes(), big.size() + good.size());
  EXPECT_EQ(buffer.CurrentLength(), 0);
  // Framing into a batch that still holds packets appends behind them, in order.
  buffer.RecvByte(good.data(), static_cast<int>(good.size()), batch);
  buffer.RecvByte(big.data(), 5, batch);
  buffer.RecvByte(big.data() + 5, static_cast<int>(big.size()) - 5, batch);
  ASSERT_EQ(batch.Count(), 4u);
  EXPECT_EQ(Bytes(batch[2].begin(), batch[2].end()), good);
  EXPECT_EQ(Bytes(batch[3].begin(), batch[3].end()), big);
  batch.Clear();
  EXPECT_TRUE(batch.Empty());
  EXPECT_EQ(batch.Bytes(), 0u);
}

}  // namespace
}  // namespace Vorn
