#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterNet(lua_State*) {}

}  // namespace Vorn::Surface
