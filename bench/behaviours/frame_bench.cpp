// One frame with 1,000 Lua behaviours that each have OnUpdate, against a raw loop of
// lua_pcall over the same 1,000 functions, measured in the same run. Then what 10,000 idle
// Lua behaviours hold: host memory beside what Lua itself holds for them.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/Engine.h"
#include "lua/BehaviourComponents.h"
#include "lua/LuaMgr.h"
#include "lua/LuaMono.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"
#include "Memory.h"

namespace {

constexpr int kBehaviours = 1000;

constexpr const char* kChunk = R"(
  local count = 0
  function OnUpdate() count = count + 1 end
)";

// A player with kBehaviours loaded behaviours, shared by the benchmarks (the Lua
// environment and its surface are made once per process). The first frames (Start) run here.
struct Scene {
  Scene() {
    root = std::filesystem::temp_directory_path() / ("vorn-behaviours-bench-" + std::to_string(::getpid()));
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
    player = std::make_unique<Engine::Player>();
    for (int i = 0; i < kBehaviours; ++i) {
      const std::string name = fmt::format("B{}", i);
      auto* mono = Engine::GameObject::Create(name)->AddComponent<Vorn::LuaMono>();
      mono->bUpdateState = true;
      mono->LoadLua(name, kChunk);
      monos.push_back(mono);
    }
    player->RunFrames(2);
  }
  ~Scene() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  static Scene& Shared() {
    static Scene scene;
    return scene;
  }
  lua_State* L() { return Vorn::LuaMgr::Inst().luaEnv(); }

  std::filesystem::path root;
  std::unique_ptr<Engine::Player> player;
  std::vector<Vorn::LuaMono*> monos;
};

void Frame_BaselineRawPcall(benchmark::State& state) {
  Scene& scene = Scene::Shared();
  lua_State* L = scene.L();
  // The same functions, by registry reference, called as a hand-written loop would.
  std::vector<int> refs;
  for (Vorn::LuaMono* mono : scene.monos) {
    mono->LuaUpdate().Push(L);
    refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
  }
  for (auto _ : state) {
    for (int ref : refs) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
  }
  for (int ref : refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(Frame_BaselineRawPcall)->Name("Frame.BaselineRawPcall");

void Frame_LuaMonoUpdate(benchmark::State& state) {
  Scene& scene = Scene::Shared();
  // One fixed step every frame (0.02 s frames), so the physics-step pass is part of it.
  for (auto _ : state) scene.player->Frame(0.02);
  state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(Frame_LuaMonoUpdate)->Name("Frame.LuaMonoUpdate");

// The same frame with every forwarding switched off: what the engine's passes over 1,000
// behaviours cost by themselves, to read the two above against.
void Frame_EngineOnly(benchmark::State& state) {
  Scene& scene = Scene::Shared();
  for (Vorn::LuaMono* mono : scene.monos) mono->bUpdateState = false;
  for (auto _ : state) scene.player->Frame(0.02);
  for (Vorn::LuaMono* mono : scene.monos) mono->bUpdateState = true;
  state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(Frame_EngineOnly)->Name("Frame.EngineOnly");

// A Lua behaviour with no per-frame function: it costs the frame nothing, so what it costs
// is memory. Each one is a game object of its own with a loaded chunk, as a game makes them.
constexpr const char* kIdleChunk = R"(
  local state = 0
  function Poke() state = state + 1 end
)";

// Lua's allocations as the heap holds them: each block's usable size and the allocator's
// header beside it, net over the time it is installed. The heap figure counts Lua's blocks
// that way, so taking this from it leaves the host's alone.
class LuaHeapCount {
 public:
  explicit LuaHeapCount(lua_State* L) : L_(L) {
    inner_ = lua_getallocf(L, &innerData_);
    lua_setallocf(L, &LuaHeapCount::Allocate, this);
  }
  ~LuaHeapCount() { lua_setallocf(L_, inner_, innerData_); }
  LuaHeapCount(const LuaHeapCount&) = delete;
  LuaHeapCount& operator=(const LuaHeapCount&) = delete;

  double bytes() const { return static_cast<double>(bytes_); }

 private:
  static std::int64_t HeapSize(void* block) {
    return block ? static_cast<std::int64_t>(::malloc_usable_size(block) + sizeof(std::size_t)) : 0;
  }
  static void* Allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize) {
    auto& count = *static_cast<LuaHeapCount*>(self);
    // Lua passes a type tag, not a size, as oldSize when block is null.
    const std::int64_t before = block ? HeapSize(block) : 0;
    void* result = count.inner_(count.innerData_, block, oldSize, newSize);
    if (newSize == 0) {
      count.bytes_ -= before;
    } else if (result) {
      count.bytes_ += HeapSize(result) - before;
    }
    return result;
  }

  lua_State* L_;
  lua_Alloc inner_;
  void* innerData_ = nullptr;
  std::int64_t bytes_ = 0;
};

std::size_t LuaBytes(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT);
  return static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT)) * 1024 + static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB));
}

void Behaviours_IdleLuaMonos(benchmark::State& state) {
  Scene& scene = Scene::Shared();
  lua_State* L = scene.L();
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<Engine::GameObject*> objects;
  objects.reserve(count);
  std::vector<std::string> names;
  names.reserve(count);
  Vorn::Bench::ReturnFreedMemory();
  const double heapAtStart = static_cast<double>(Vorn::Bench::HeapBytes());
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back(fmt::format("Idle{}", i));
    objects.push_back(Engine::GameObject::Create(names.back()));
  }
  // The objects are the game's either way; what follows is the behaviours' alone.
  Vorn::Bench::ReturnFreedMemory();
  const double heapBefore = static_cast<double>(Vorn::Bench::HeapBytes());
  const double objectBytes = heapBefore - heapAtStart;
  const double luaBefore = static_cast<double>(LuaBytes(L));
  double luaHeapBytes = 0;
  {
    LuaHeapCount luaHeap(L);
    for (std::size_t i = 0; i < count; ++i) objects[i]->AddComponent<Vorn::LuaMono>()->LoadLua(names[i], kIdleChunk);
    scene.player->RunFrames(2);
    LuaBytes(L);  // a full collection, so Lua's garbage is gone from both figures
    luaHeapBytes = luaHeap.bytes();
  }
  const double luaBytes = static_cast<double>(LuaBytes(L)) - luaBefore;
  Vorn::Bench::ReturnFreedMemory();
  const double heapBytes = static_cast<double>(Vorn::Bench::HeapBytes()) - heapBefore;
  for (auto _ : state) scene.player->Frame(0.02);
  // The heap figure holds Lua's own allocations too (it allocates through malloc): Lua's
  // blocks, headers included, are taken out of it; lua_bytes is what Lua itself counts.
  const double n = static_cast<double>(count);
  state.counters["host_bytes_per_behaviour"] = (heapBytes - luaHeapBytes) / n;
  state.counters["heap_bytes_per_behaviour"] = heapBytes / n;
  state.counters["lua_heap_bytes_per_behaviour"] = luaHeapBytes / n;
  state.counters["lua_bytes_per_behaviour"] = luaBytes / n;
  state.counters["object_bytes"] = objectBytes / n;
  for (Engine::GameObject* object : objects) Engine::DestroyImmediate(object);
  scene.player->RunFrames(1);
}
// Fixed iterations: it runs once, so the window sees no earlier run's objects being freed.
BENCHMARK(Behaviours_IdleLuaMonos)->Name("Behaviours.IdleLuaMonos")->Arg(10000)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
