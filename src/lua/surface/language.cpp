#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterLanguage(lua_State*) {}

}  // namespace Vorn::Surface
