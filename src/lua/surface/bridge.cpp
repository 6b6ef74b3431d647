#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterBridge(lua_State*) {}

}  // namespace Vorn::Surface
