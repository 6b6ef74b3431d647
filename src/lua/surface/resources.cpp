#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterResources(lua_State*) {}

}  // namespace Vorn::Surface
