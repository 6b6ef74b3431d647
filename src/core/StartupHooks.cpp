/*
 * Holds the one hook table, built on the first Startup() call, and words the skip line.
 */
#include "core/StartupHooks.h"

#include <string>

#include "engine/Debug.h"

namespace Vorn {

StartupHooks& Startup() {
  static StartupHooks hooks;
  return hooks;
}

void LogSkippedStartupStep(std::string_view what) {
  Engine::Debug::Log("start-up: " + std::string(what) + " not built yet, skipped");
}

}  // namespace Vorn
