#pragma once
// Engine time of the current Player, in seconds. Main thread only.
//
// time() advances by the frame's elapsed time, clamped to maximumDeltaTime(); inside
// FixedUpdate and fixed-step hooks, time() is the fixed step's time and deltaTime() is
// fixedDeltaTime(). With the virtual clock, realtimeSinceStartup() is virtual as well.

#include <cstdint>

namespace Engine::Time {

double time();
double deltaTime();
double unscaledDeltaTime();  // the frame's elapsed time before clamping
double fixedTime();
double fixedDeltaTime();     // 0.02
double maximumDeltaTime();   // 1/3: a stalled frame runs at most this much game time
double realtimeSinceStartup();
std::int64_t frameCount();   // frames begun so far; 1 during the first frame

}  // namespace Engine::Time
