// Callbacks dropped on another thread (an I/O completion holding the last copy) release
// their registry slot on the main thread later, without touching the state off-thread.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "luabind/LuaBind.h"

namespace {

struct Holder {
  std::function<void()> call;
};

TEST(LuaBindThreads, CallbackDroppedOffTheMainThreadIsReleasedOnIt) {
  LuaBind::State L;
  Holder h;
  LuaBind::Class<Holder>(L, "Test.Holder").Field("call", &Holder::call);
  LuaBind::SetGlobal(L, "h", &h);
  LuaBind::RunChunk(L, "weak = setmetatable({}, {__mode = 'v'}) local f = function() end weak[1] = f h.call = f", "=t");

  std::function<void()> moved = std::move(h.call);
  std::thread worker([f = std::move(moved)]() mutable {
    EXPECT_THROW(f(), LuaBind::Error);  // calling off the main thread is refused
    f = nullptr;
  });
  worker.join();

  L.Collect();
  lua_gc(L, LUA_GCCOLLECT);
  lua_getglobal(L, "weak");
  lua_rawgeti(L, -1, 1);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_settop(L, 0);
}

// The main thread of a state is the one that made it, whichever that is.
TEST(LuaBindThreads, CallbacksRunOnTheThreadThatMadeTheState) {
  std::unique_ptr<LuaBind::State> state;
  std::function<int()> seven;
  std::thread maker([&] {
    state = std::make_unique<LuaBind::State>();
    LuaBind::RunChunk(*state, "function seven() return 7 end", "=t");
    seven = LuaBind::GetGlobal<std::function<int()>>(*state, "seven");
    EXPECT_EQ(seven(), 7);
    std::thread([&] { EXPECT_THROW(seven(), LuaBind::Error); }).join();
  });
  maker.join();
  try {
    seven();
    ADD_FAILURE() << "called off the state's thread";
  } catch (const LuaBind::Error& e) {
    EXPECT_STREQ(e.what(), "Lua function called off the main thread");
  }
  seven = nullptr;
  state.reset();
}

TEST(LuaBindThreads, CallbackDroppedOffTheMainThreadAfterCloseIsHarmless) {
  std::function<void()> kept;
  {
    LuaBind::State L;
    Holder h;
    LuaBind::Class<Holder>(L, "Test.Holder").Field("call", &Holder::call);
    LuaBind::SetGlobal(L, "h", &h);
    LuaBind::RunChunk(L, "h.call = function() end", "=t");
    kept = h.call;
  }
  std::thread([f = std::move(kept)]() mutable { f = nullptr; }).join();
}

}  // namespace
