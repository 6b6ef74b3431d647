#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterUtil(lua_State*) {}

}  // namespace Vorn::Surface
