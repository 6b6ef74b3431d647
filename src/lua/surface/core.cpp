#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterCore(lua_State*) {}

}  // namespace Vorn::Surface
