#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterMedia(lua_State*) {}

}  // namespace Vorn::Surface
