// The longest physics step while a burst of 200,000 small packets from a server reaches a Lua
// receiveCall, with no dispatch budget (every waiting packet in the step) and with 4 ms.
// Each iteration's time is its longest step; the burst has fully arrived in the client (up
// to its receive limit) before the first step runs, as when a game server floods a client
// between two steps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <lua.hpp>

#include "Memory.h"
#include "OneShotServer.h"
#include "engine/Debug.h"
#include "engine/Player.h"
#include "lua/surface/Surface.h"
#include "luabind/Chunk.h"
#include "luabind/State.h"
#include "net/NetWork.h"
#include "net/NetWorkClient.h"

namespace {

constexpr size_t kPackets = 200000;

// Packet n carries n and a little padding; the script reads its number like a game would.
std::vector<uint8_t> Burst() {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> body(12, 0);
  for (uint32_t n = 0; n < kPackets; ++n) {
    for (int i = 0; i < 4; ++i) body[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    const auto packet = Vorn::NetWork::PackHeadData(body, 4);
    stream.insert(stream.end(), packet.begin(), packet.end());
  }
  return stream;
}

constexpr const char* kScript = R"(
  received, inOrder = 0, true
  client = CS.Vorn.NetWorkClient.Builder()
  client.receiveCall = function(packet)
    local n = string.unpack("<I4", packet, 5)
    inOrder = inOrder and n == received
    received = received + 1
  end
)";

lua_Integer Received(lua_State* L) { return LuaBind::GetGlobal<lua_Integer>(L, "received"); }

void LongestStep(benchmark::State& state) {
  Engine::Debug::SetConsoleEcho(false);
  const auto stream = Burst();
  Engine::Player player;
  player.SetFrameDelta(0.02);  // one physics step per frame
  LuaBind::State lua;
  Vorn::Surface::RegisterNet(lua);
  LuaBind::RunChunk(lua, kScript, "=burst");
  Vorn::NetWorkClient* client = Vorn::NetWorkClient::cLst.back();
  client->SetDispatchBudget(std::chrono::milliseconds(state.range(0)));
  double longest = 0, steps = 0, peakMiB = 0;
  for (auto _ : state) {
    const Vorn::Bench::MemoryWindow memory;
    Vorn::Bench::OneShotServer server(stream);
    LuaBind::RunChunk(lua, "received = 0", "=reset");
    Vorn::NetWorkClient::Connect(client, "127.0.0.1", server.port());
    // The burst arrives without a step running: all of it, or as much as the limit lets in.
    while (client->QueuedPackets() < kPackets && client->QueuedBytes() < Vorn::NetWorkClient::kDefaultReceiveLimit)
      std::this_thread::yield();
    double slowest = 0;
    while (Received(lua) < static_cast<lua_Integer>(kPackets)) {
      const auto start = std::chrono::steady_clock::now();
      player.RunFrames(1);
      slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      ++steps;
    }
    state.SetIterationTime(slowest);
    longest = std::max(longest, slowest);
    peakMiB = std::max(peakMiB, memory.peakOverStartMiB());
    Vorn::NetWorkClient::Close(client);
  }
  LuaBind::RunChunk(lua, "assert(inOrder, 'packets out of order')", "=check");
  state.counters["longest_ms"] = longest * 1e3;
  // The queued burst (up to the receive limit) is most of it; the stream itself is made before.
  state.counters["peak_rss_mib"] = peakMiB;
  state.counters["steps_per_burst"] = steps / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPackets));
}

BENCHMARK(LongestStep)
    ->Name("Burst.LongestStep")
    ->Arg(0)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
