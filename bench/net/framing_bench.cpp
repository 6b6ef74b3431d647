// Cutting 8 KiB chunks into packets the way a client does (into one batch with offsets,
// every packet then read as a view), against copying the same bytes once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "net/NetWork.h"
#include "net/RecvBuffer.h"

namespace {

// One 8 KiB chunk of packets of `packetSize` bytes, header included.
std::vector<uint8_t> Chunk(size_t packetSize) {
  std::vector<uint8_t> chunk;
  const std::vector<uint8_t> body(packetSize - 4, 0x5A);
  while (chunk.size() + packetSize <= 8192) {
    const auto packet = Vorn::NetWork::PackHeadData(body, 4);
    chunk.insert(chunk.end(), packet.begin(), packet.end());
  }
  return chunk;
}

void Baseline_Memcpy(benchmark::State& state) {
  const auto chunk = Chunk(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> copy(chunk.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), chunk.data(), chunk.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
}

void RecvBuffer(benchmark::State& state) {
  const size_t packetSize = static_cast<size_t>(state.range(0));
  const auto chunk = Chunk(packetSize);
  Vorn::RecvBuffer buffer(4);
  Vorn::PacketBatch batch;
  size_t packets = 0;
  for (auto _ : state) {
    buffer.RecvByte(chunk.data(), static_cast<int>(chunk.size()), batch);
    const size_t count = batch.Count();
    for (size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(batch[i].data());
    packets += count;
    batch.Clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
  state.SetItemsProcessed(static_cast<int64_t>(packets));
}

BENCHMARK(Baseline_Memcpy)->Name("Framing.Baseline_Memcpy")->Arg(16)->Arg(1024);
BENCHMARK(RecvBuffer)->Name("Framing.RecvBuffer")->Arg(16)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
