#pragma once

namespace Vorn::Host {

// Registers every host component type with the engine's component factory and makes the
// scripting surface part of the Lua environment. The player calls it once, before it builds
// the first scene; tests that need the whole host call it too.
void Install();

}  // namespace Vorn::Host
