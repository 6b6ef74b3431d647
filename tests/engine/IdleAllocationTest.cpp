// An idle frame allocates nothing: this executable counts every global operator new.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/Engine.h"

namespace {
std::atomic<long> allocations{0};
}

// Counts each request, array forms included since they call this one. malloc(0) may return null,
// which would be mistaken here for exhausted memory, so size 0 asks for one byte.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Memory comes from malloc above, so each delete form has to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace Engine;

namespace {

struct Idle : Behaviour {
  void Update() override { ++ticks; }
  void FixedUpdate() override { ++ticks; }
  void LateUpdate() override { ++ticks; }
  long ticks = 0;
};

TEST(IdleFrame, AllocatesNothing) {
  Player player;
  player.SetFrameDelta(0.05);  // two or three fixed steps per frame
  for (int i = 0; i < 100; ++i) GameObject::Create("Idle" + std::to_string(i))->AddComponent<Idle>();
  int hookCalls = 0;
  player.AddFixedStepHook([&] { ++hookCalls; });
  player.AddFrameHook([&] { ++hookCalls; });
  Input::SetKeySource([](KeyCode) { return false; });
  player.RunFrames(3);  // Start and first-use growth happen here

  // Both readings enclose the 200 frames alone, so the names, components and hooks set up earlier
  // stay out of the difference.
  const long before = allocations.load();
  player.RunFrames(200);
  const long during = allocations.load() - before;
  EXPECT_EQ(during, 0);
  EXPECT_GT(hookCalls, 200);
  Input::SetKeySource(nullptr);
}

// Guards the zero above: if these operators did not replace the default ones, the count would
// never move and AllocatesNothing would pass whatever a frame did.
TEST(IdleFrame, CountingWorks) {
  const long before = allocations.load();
  auto* p = new int(3);
  delete p;
  EXPECT_EQ(allocations.load() - before, 1);
}

}  // namespace
