#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterDiag(lua_State*) {}

}  // namespace Vorn::Surface
