// What the registry tells the annotations beyond the C++ types of the registered members:
// the parameter names of every callback scripts hand over, the members that never give
// nil although their C++ type could, and the methods whose result has the type a parameter
// names. A class that is not registered in the state (a test
// that registers one group) is passed over; a member that is not there is an error, so a
// rename in a registration list shows as soon as the registry is described (the annotations
// tests, vorn-types). Only a description reads the notes, so they are made just before the
// first one: the player never pays for them.
#include <string>
#include <string_view>
#include <vector>

#include "lua/surface/Surface.h"
#include "luabind/Registry.h"

namespace Vorn::Surface {
namespace {

struct CallbackNames {
  const char* member;  // "field", or "Method.param"
  std::vector<std::string> names;
};

struct ClassNotes {
  const char* path;
  std::vector<const char*> neverNil;
  std::vector<CallbackNames> callbacks;
};

// Inst makes the manager on first use and Builder the one controller or client: scripts
// never see nil from them while the app runs. rootTran is the manager's own scene object.
const std::vector<ClassNotes>& Notes() {
  static const std::vector<ClassNotes> notes = {
      {"Vorn.AppMgr", {"Inst"}, {}},
      {"Vorn.LuaMgr", {"Inst"}, {}},
      {"Vorn.AudioManager",
       {"Inst", "rootTran"},
       {{"loadAuido", {"unit"}},
        {"playAudioEnd", {"unit"}},
        {"error", {"unit", "message"}},
        {"LoadSound.call", {"unit"}},
        {"LoadMusic.call", {"unit"}}}},
      {"Vorn.LanguageManager", {"Inst", "rootTran"}, {}},
      {"Vorn.ResourcesManager", {"Inst", "rootTran"}, {{"LoadABAsync.callback", {"bundle"}}}},
      {"Vorn.UserStatisticMgr", {"Inst", "rootTran"}, {}},
      {"Vorn.SDKManager",
       {"Inst", "rootTran"},
       {{"sdkInit.successsCall", {}},
        {"sdkInit.failedCall", {"reason"}},
        {"sdkLogin.successsCall", {"result"}},
        {"sdkLogin.failedCall", {"reason"}}}},
      {"Vorn.HotUpdateController",
       {"Builder"},
       {{"checkCall", {"stage", "finished", "count", "text"}},
        {"StartCheckForceUpdate.finishCall", {"mustUpdate"}}}},
      {"Vorn.DownloadController.DownNode", {}, {{"Download.call", {"state"}}}},
      {"Vorn.NetWorkClient", {"Builder"}, {{"receiveCall", {"packet"}}, {"eventCall", {"type", "event", "text"}}}},
      {"Vorn.LogTools", {}, {{"customMsgReceived", {"condition", "stackTrace", "type"}}}},
  };
  return notes;
}

void NoteNow(lua_State* L) {
  // A component type given by name or class table: the result is a component of that type.
  if (LuaBind::HasClass(L, "Engine.GameObject")) {
    LuaBind::NoteTypeParam(L, "Engine.GameObject", "AddComponent", "typeName");
    LuaBind::NoteTypeParam(L, "Engine.GameObject", "GetComponent", "typeName");
  }
  for (const ClassNotes& c : Notes()) {
    if (!LuaBind::HasClass(L, c.path)) continue;
    for (const char* member : c.neverNil) LuaBind::NoteNeverNil(L, c.path, member);
    for (const CallbackNames& cb : c.callbacks) LuaBind::NoteCallbackParams(L, c.path, cb.member, cb.names);
  }
}

}  // namespace

void NoteForAnnotations(lua_State* L) { LuaBind::NoteBeforeDescribing(L, &NoteNow); }

}  // namespace Vorn::Surface
