#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterHotUpdate(lua_State*) {}

}  // namespace Vorn::Surface
