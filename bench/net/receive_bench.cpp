// Packets per second from a loopback server into receiveCall, against a raw asio client
// reading the same stream: a host callback against a bare reader, and a Lua receiveCall
// against a reader that frames by hand and calls the same Lua function per packet.
#include <benchmark/benchmark.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include <lua.hpp>

#include "engine/Debug.h"
#include "engine/Player.h"
#include "lua/surface/Surface.h"
#include "luabind/Chunk.h"
#include "luabind/State.h"
#include "net/NetWork.h"
#include "net/NetWorkClient.h"
#include "OneShotServer.h"

namespace {

using Vorn::Bench::OneShotServer;

constexpr size_t kPackets = 20000;
constexpr size_t kBody = 60;

std::vector<uint8_t> Stream() {
  std::vector<uint8_t> stream;
  const auto packet = Vorn::NetWork::PackHeadData(std::vector<uint8_t>(kBody, 7), 4);
  for (size_t i = 0; i < kPackets; ++i) stream.insert(stream.end(), packet.begin(), packet.end());
  return stream;
}

void Baseline_RawAsio(benchmark::State& state) {
  const auto stream = Stream();
  asio::io_context io;
  std::vector<uint8_t> buffer(8192);
  for (auto _ : state) {
    OneShotServer server(stream);
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(server.port())});
    size_t got = 0;
    asio::error_code ec;
    while (!ec) got += socket.read_some(asio::buffer(buffer), ec);
    if (got != stream.size()) state.SkipWithError("short stream");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPackets));
}

void NetWorkClient(benchmark::State& state) {
  Engine::Debug::SetConsoleEcho(false);
  const auto stream = Stream();
  Engine::Player player;
  player.SetFrameDelta(0.02);  // one physics step per frame
  Vorn::NetWorkClient* client = Vorn::NetWorkClient::Builder();
  size_t received = 0;
  bool ended = false;
  client->SetReceiveView([&](std::span<const uint8_t> packet) {
    benchmark::DoNotOptimize(packet.data());
    ++received;
  });
  // The end of the previous connection may still be queued when the next one starts; only an
  // end after this connection's (1, 0) counts.
  bool connected = false;
  client->SetEventCall([&](int type, int, const std::string&) {
    if (type == 1) connected = true;
    else ended = ended || connected;
  });
  for (auto _ : state) {
    OneShotServer server(stream);
    received = 0;
    connected = false;
    ended = false;
    Vorn::NetWorkClient::Connect(client, "127.0.0.1", server.port());
    while (received < kPackets && !ended) player.RunFrames(1);
    if (received < kPackets) state.SkipWithError("short stream");
    Vorn::NetWorkClient::Close(client);
    // The whole stream can pass in the step that first sees it, before that step's events
    // were queued; a step after the close takes what the connection left, so its (1, 0)
    // and its end are not taken for the next connection's.
    player.RunFrames(1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPackets));
}

// What both Lua benches run for each packet.
constexpr const char* kReceive = R"(
  received = 0
  function receive(packet) received = received + 1 end
)";

lua_Integer Received(lua_State* L) { return LuaBind::GetGlobal<lua_Integer>(L, "received"); }

void Baseline_LuaRawAsio(benchmark::State& state) {
  const auto stream = Stream();
  LuaBind::State lua;
  LuaBind::RunChunk(lua, kReceive, "=receive");
  lua_getglobal(lua, "receive");
  const int receive = luaL_ref(lua, LUA_REGISTRYINDEX);
  asio::io_context io;
  std::vector<uint8_t> buffer(8192);
  std::vector<uint8_t> partial;  // a packet cut by the end of a read
  for (auto _ : state) {
    OneShotServer server(stream);
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(server.port())});
    LuaBind::RunChunk(lua, "received = 0", "=reset");
    asio::error_code ec;
    partial.clear();
    for (;;) {
      const size_t n = socket.read_some(asio::buffer(buffer), ec);
      if (ec) break;
      partial.insert(partial.end(), buffer.data(), buffer.data() + n);
      size_t at = 0;
      while (partial.size() - at >= 4) {
        uint32_t body;
        std::memcpy(&body, partial.data() + at, 4);
        if (partial.size() - at - 4 < body) break;
        lua_rawgeti(lua, LUA_REGISTRYINDEX, receive);
        lua_pushlstring(lua, reinterpret_cast<const char*>(partial.data() + at + 4), body);
        if (lua_pcall(lua, 1, 0, 0) != LUA_OK) {
          state.SkipWithError(lua_tostring(lua, -1));
          return;
        }
        at += 4 + body;
      }
      partial.erase(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (Received(lua) != static_cast<lua_Integer>(kPackets)) state.SkipWithError("short stream");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPackets));
}

void LuaReceiveCall(benchmark::State& state) {
  Engine::Debug::SetConsoleEcho(false);
  const auto stream = Stream();
  Engine::Player player;
  player.SetFrameDelta(0.02);
  LuaBind::State lua;
  Vorn::Surface::RegisterNet(lua);
  LuaBind::RunChunk(lua, kReceive, "=receive");
  LuaBind::RunChunk(lua, "client = CS.Vorn.NetWorkClient.Builder() client.receiveCall = receive", "=client");
  Vorn::NetWorkClient* client = Vorn::NetWorkClient::cLst.back();
  bool connected = false, ended = false;
  client->SetEventCall([&](int type, int, const std::string&) {
    if (type == 1) connected = true;
    else ended = ended || connected;
  });
  for (auto _ : state) {
    OneShotServer server(stream);
    LuaBind::RunChunk(lua, "received = 0", "=reset");
    connected = false;
    ended = false;
    Vorn::NetWorkClient::Connect(client, "127.0.0.1", server.port());
    while (Received(lua) < static_cast<lua_Integer>(kPackets) && !ended) player.RunFrames(1);
    if (Received(lua) < static_cast<lua_Integer>(kPackets)) state.SkipWithError("short stream");
    Vorn::NetWorkClient::Close(client);
    // The whole stream can pass in the step that first sees it, before that step's events
    // were queued; a step after the close takes what the connection left, so its (1, 0)
    // and its end are not taken for the next connection's.
    player.RunFrames(1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPackets));
}

BENCHMARK(Baseline_RawAsio)->Name("Receive.Baseline_RawAsio")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NetWorkClient)->Name("Receive.NetWorkClient")->UseRealTime()->Unit(benchmark::kMillisecond);
// The packet size as the argument keeps this pair apart from the one above: a member is
// compared with the baseline of the same arguments.
BENCHMARK(Baseline_LuaRawAsio)->Name("Receive.Baseline_LuaRawAsio")->Arg(kBody + 4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LuaReceiveCall)->Name("Receive.LuaReceiveCall")->Arg(kBody + 4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
