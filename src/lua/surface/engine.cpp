#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterEngine(lua_State*) {}

}  // namespace Vorn::Surface
