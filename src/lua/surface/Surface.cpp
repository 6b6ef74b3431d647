/*
 * Fills one Lua state with the script classes, group by group, and adds the annotation notes after
 * the last group.
 */
#include "lua/surface/Surface.h"

namespace Vorn::Surface {

void RegisterAll(lua_State* L) {
  RegisterEngine(L);
  RegisterCore(L);
  RegisterBehaviours(L);
  RegisterUtil(L);
  RegisterLanguage(L);
  RegisterMedia(L);
  RegisterHotUpdate(L);
  RegisterResources(L);
  RegisterNet(L);
  RegisterBridge(L);
  RegisterDiag(L);
  NoteForAnnotations(L);
}

}  // namespace Vorn::Surface
