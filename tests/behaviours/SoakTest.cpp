// Ten thousand behaviours for an hour of engine time: Lua memory and the host's live
// allocations stay flat between the end of the first tenth and the end of the run, while
// the lifecycle functions run every frame and a behaviour is created and deleted every
// virtual minute.
//
// Frames are 1/3 s long, the most engine time one frame may advance, so the hour is 10,800
// frames; with a quarter of the behaviours forwarding each frame it runs in about a
// minute of a debug build. This executable counts every global operator new and delete;
// frames that only forward to Lua allocate nothing on the host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include <fmt/format.h>

#include "engine/Engine.h"
#include "lua/BehaviourComponents.h"
#include "lua/LuaMgr.h"
#include "lua/LuaMono.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

namespace {
std::atomic<long> liveAllocations{0};
std::atomic<long> allocationsMade{0};
}

namespace {
void* Allocate(std::size_t size) {
  liveAllocations.fetch_add(1, std::memory_order_relaxed);
  allocationsMade.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void Release(void* p) noexcept {
  if (p) liveAllocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

// Every form of new and delete goes through the one pair above, so the optimiser never sees
// one form's pointer reach another form's delete.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

constexpr int kBehaviours = 10000;
constexpr double kFrameSeconds = 1.0 / 3.0;
constexpr int kFrames = 3600 * 3;
constexpr int kFramesPerMinute = 60 * 3;

constexpr const char* kChunk = R"(
  local count = 0
  function OnUpdate() count = count + 1 end
  function OnLatedUpdate() local scratch = { count } end
  function OnFixedUpdate() count = count + 1 end
)";

constexpr const char* kChurn = R"(
  local holder = CS.Engine.GameObject.Create('Churn')
  local mono = holder:AddComponent('Vorn.LuaMono')
  mono.bUpdateState = true
  mono:LoadLua('Churn', 'function OnUpdate() _G.churned = (churned or 0) + 1 end')
  mono:Delete()
)";

struct Sample {
  long luaBytes;
  long hostAllocations;
};

Sample Measure(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT);
  lua_gc(L, LUA_GCCOLLECT);
  const long bytes = static_cast<long>(lua_gc(L, LUA_GCCOUNT)) * 1024 + lua_gc(L, LUA_GCCOUNTB);
  return {bytes, liveAllocations.load()};
}

TEST(LuaMonoSoak, TenThousandBehavioursForAnHourKeepMemoryFlat) {
  const auto root = std::filesystem::temp_directory_path() / ("vorn-soak-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "app" / "Data" / "Resources");
  Engine::AppFolders folders;
  folders.appDir = root / "app";
  folders.persistentDir = root / "persistent";
  folders.cacheDir = root / "cache";
  Engine::Application::Configure(folders);
  Engine::Debug::SetConsoleEcho(false);
  Vorn::LuaMgr::SetEnvironmentInstaller([](lua_State* L) {
    Vorn::Surface::RegisterEngine(L);
    Vorn::Surface::RegisterBehaviours(L);
  });
  Vorn::RegisterBehaviourComponents();
  {
    Engine::Player player;
    player.SetFrameDelta(kFrameSeconds);
    lua_State* L = Vorn::LuaMgr::Inst().luaEnv();
    for (int i = 0; i < kBehaviours; ++i) {
      const std::string name = fmt::format("B{}", i);
      auto* mono = Engine::GameObject::Create(name)->AddComponent<Vorn::LuaMono>();
      // Every behaviour is loaded and called by the engine each frame; a quarter forward the
      // frame to Lua, fewer the late and physics-step calls (16 or 17 steps a frame).
      mono->bUpdateState = i % 4 == 0;
      mono->bLatedUpdateState = i % 20 == 0;
      mono->bFixedUpdateState = i % 100 == 0;
      mono->LoadLua(name, kChunk);
    }

    Sample first{};
    // A stretch of frames between two churns: forwarding allocates nothing on the host.
    constexpr int kQuietFrom = kFrames / 10 + 20;
    constexpr int kQuietTo = kQuietFrom + 100;
    long quietAllocations = -1;
    long madeBefore = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
      if (frame % kFramesPerMinute == 1) LuaBind::RunChunk(L, kChurn, "=churn");
      if (frame == kQuietFrom) madeBefore = allocationsMade.load();
      player.Frame(kFrameSeconds);
      if (frame == kQuietTo) quietAllocations = allocationsMade.load() - madeBefore;
      if (frame == kFrames / 10) first = Measure(L);
    }
    EXPECT_EQ(quietAllocations, 0) << "host allocations in 100 frames of forwarding";
    const Sample last = Measure(L);
    EXPECT_NEAR(Engine::Time::time(), 3600.0, 1.0);
    EXPECT_EQ(LuaBind::GetGlobal<int>(L, "churned"), (kFrames / kFramesPerMinute) * 2);  // two frames each
    EXPECT_LE(last.luaBytes - first.luaBytes, 16 * 1024) << "Lua memory grew from " << first.luaBytes << " bytes";
    EXPECT_LE(last.hostAllocations - first.hostAllocations, 0)
        << "live host allocations grew from " << first.hostAllocations;
  }
  Vorn::LuaMgr::SetEnvironmentInstaller(nullptr);
  Engine::Debug::SetConsoleEcho(true);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
