#pragma once
// The host's process-wide state (AppMgr, LuaMgr, the singletons, the bridge's caches) is
// built once and never replaced in the app. Tests that build several apps in one process
// drop it between cases; nothing else may call this. Main thread only.
#include <functional>

namespace Vorn {

// Registers how one piece of process-wide state is dropped. Later registrations are
// dropped first.
void RegisterProcessReset(std::function<void()> reset);

// Drops every registered piece, newest first. Call with no Player running.
void ResetProcessStateForTests();

}  // namespace Vorn
