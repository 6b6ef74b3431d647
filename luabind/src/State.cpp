// The state, its per-state data and the registry references.

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

#include "Internal.h"

namespace LuaBind {
namespace detail {

namespace {

// Only the address of this constant matters. It is the registry key as a light userdata, so it
// cannot clash with string or integer keys.
const char kDataKey = 0;

// The per-state data lives in a userdata made before anything else of ours, so its
// finalizer runs after every other one when the state closes (Lua finalizes in reverse
// order of creation): objects and callbacks still find it while they are released.
int CloseData(lua_State* L) {
  auto** slot = static_cast<StateData**>(lua_touserdata(L, 1));
  StateData* data = *slot;
  if (!data) return 0;
  *slot = nullptr;
  {
    // The mutex settles the race with a RefSlot dying on another thread: either its slot is
    // already queued and cleared here, or it then sees alive false and queues nothing. The inner
    // block ends the lock before the data goes, because the mutex belongs to Life.
    std::lock_guard<std::mutex> lock(data->life->mutex);
    data->life->alive = false;
    data->life->deferred.clear();
  }
  delete data;
  return 0;
}

StateData& CreateData(lua_State* L) {
  auto** slot = static_cast<StateData**>(lua_newuserdatauv(L, sizeof(StateData*), 0));
  *slot = nullptr;
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, &CloseData);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kDataKey);

  auto data = std::make_unique<StateData>();
  data->life = std::make_shared<Life>();
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  data->life->L = lua_tothread(L, -1);
  lua_pop(L, 1);
  data->life->owner = std::this_thread::get_id();
  data->life->ownerKey = CurrentThread();

  lua_createtable(L, 0, 0);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  data->cache = MakeRef(L);

  lua_rawgetp(L, LUA_REGISTRYINDEX, &kDataKey);
  *static_cast<StateData**>(lua_touserdata(L, -1)) = data.get();
  lua_pop(L, 1);
  return *data.release();
}

}  // namespace

std::string_view TextStore::Keep(std::string_view text) {
  constexpr std::size_t kBlock = 4096;
  if (text.empty()) return {};
  if (text.size() > left_) {
    // A text longer than a quarter block gets a block of its own; the current one stays open.
    if (text.size() > kBlock / 4) {
      blocks_.push_back(std::make_unique<char[]>(text.size()));
      std::memcpy(blocks_.back().get(), text.data(), text.size());
      return {blocks_.back().get(), text.size()};
    }
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    free_ = blocks_.back().get();
    left_ = kBlock;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view kept(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return kept;
}

MemberRecord& RecordStore::New() {
  if (used_ == kBlock) {
    blocks_.push_back(std::make_unique<MemberRecord[]>(kBlock));
    used_ = 0;
  }
  return blocks_.back()[used_++];
}

// On the first call the registry holds nil, lua_touserdata gives null and the data is created. The
// slot stays valid after the pop because the registry keeps the userdata.
StateData& Data(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kDataKey);
  auto** slot = static_cast<StateData**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (slot && *slot) return **slot;
  return CreateData(L);
}

// Must run on the owner thread, since luaL_unref touches the Lua state. The list is swapped out
// under the lock and released outside it, so other threads can keep queueing meanwhile.
void ReleaseDeferred(Life& life) {
  std::vector<int> slots;
  {
    std::lock_guard<std::mutex> lock(life.mutex);
    slots.swap(life.deferred);
    life.hasDeferred.store(false, std::memory_order_relaxed);
  }
  for (int ref : slots) luaL_unref(life.L, LUA_REGISTRYINDEX, ref);
}

void ReleaseRegistrySlot(Life& life, int ref) {
  if (std::this_thread::get_id() == life.owner) {
    if (life.alive) {
      luaL_unref(life.L, LUA_REGISTRYINDEX, ref);
      if (life.hasDeferred.load(std::memory_order_relaxed)) ReleaseDeferred(life);
    }
    return;
  }
  std::lock_guard<std::mutex> lock(life.mutex);
  if (!life.alive) return;
  life.deferred.push_back(ref);
  life.hasDeferred.store(true, std::memory_order_relaxed);
}

RefSlot::~RefSlot() { ReleaseRegistrySlot(*life, ref); }

std::string Demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && out ? out : name;
  std::free(out);
  // Test and helper types live in unnamed namespaces; the qualifier only adds noise.
  static const std::string anonymous = "(anonymous namespace)::";
  // Removes every occurrence, so "Box<(anonymous namespace)::A>" becomes "Box<A>".
  for (std::size_t at; (at = text.find(anonymous)) != std::string::npos;) text.erase(at, anonymous.size());
  return text;
}

// PushForCall's checks without the push.
lua_State* BeginCall(const Ref& ref, int slots) {
  // An empty reference or a closed state yields null, while a wrong thread or a full stack throws.
  if (!ref.slot_) return nullptr;
  const Life& life = *ref.slot_->life;
  if (!life.alive) return nullptr;
  lua_State* L = life.L;
  if (std::this_thread::get_id() != life.owner) ThrowOffMainThread();
  if (!lua_checkstack(L, slots)) ThrowNoStack();
  return L;
}

void ThrowOffMainThread() { throw Error("Lua function called off the main thread"); }
void ThrowNoStack() { throw Error("Lua stack overflow calling a Lua function"); }

}  // namespace detail

// ---- State ------------------------------------------------------------------------------

State::State() : L_(luaL_newstate()) {
  if (!L_) throw Error("cannot create a Lua state (out of memory)");
  luaL_openlibs(L_);
  detail::Data(L_);
}

State::~State() { lua_close(L_); }

void State::Collect() {
  // Queued slots still hold their values in the registry, so they must go first for this
  // collection to free those values.
  ReleaseDeferredRefs(L_);
  lua_gc(L_, LUA_GCCOLLECT);
}

void ReleaseDeferredRefs(lua_State* L) {
  detail::Life& life = *detail::Data(L).life;
  if (std::this_thread::get_id() == life.owner) detail::ReleaseDeferred(life);
}

// ---- Ref --------------------------------------------------------------------------------

Ref Ref::FromStack(lua_State* L, int index) {
  // LUA_TNONE is -1 and LUA_TNIL is 0, so an index past the top also gives an empty Ref.
  if (lua_type(L, index) <= LUA_TNIL) return Ref();
  detail::StateData& data = detail::Data(L);
  if (data.life->hasDeferred.load(std::memory_order_relaxed)) detail::ReleaseDeferred(*data.life);
  lua_pushvalue(L, index);
  const int id = detail::MakeRef(L);
  Ref out;
  out.slot_ = std::make_shared<detail::RefSlot>(data.life, id);
  return out;
}

Ref Ref::Pop(lua_State* L) {
  Ref out = FromStack(L, -1);
  lua_pop(L, 1);
  return out;
}

Ref::operator bool() const { return state() != nullptr; }

int Ref::id() const { return slot_ ? slot_->ref : LUA_NOREF; }

int Ref::type() const {
  lua_State* L = state();
  if (!L) return LUA_TNIL;
  const int t = lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  lua_pop(L, 1);
  return t;
}

// Pushes exactly one value in either case, which callers can rely on when popping. L must belong
// to the state that made the reference, because the slot number means nothing in another registry.
void Ref::Push(lua_State* L) const {
  if (slot_ && slot_->life->alive)
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  else
    lua_pushnil(L);
}

bool Ref::RawEquals(const Ref& other) const {
  lua_State* L = state();
  // Empty references equal nothing, not even each other.
  if (!L || other.state() != L) return false;
  Push(L);
  other.Push(L);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

}  // namespace LuaBind
