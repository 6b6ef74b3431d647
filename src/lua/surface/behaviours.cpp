#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterBehaviours(lua_State*) {}

}  // namespace Vorn::Surface
