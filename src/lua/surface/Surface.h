#pragma once
// The registration of everything scripts reach under "CS". Each group of classes has one
// file in this folder and one function here; RegisterAll calls them in order.
struct lua_State;

namespace Vorn::Surface {

void RegisterCore(lua_State* L);        // AppMgr, LuaMgr, Const, Zephal.Interpreter(.InterKey)
void RegisterEngine(lua_State* L);      // CS.Engine.*: Debug, GameObject, Application, Time, ...
void RegisterBehaviours(lua_State* L);  // LuaMono
void RegisterUtil(lua_State* L);        // Vorn.Tools, Zephal.Association, Zephal.Tools, Zephal.Vision
void RegisterLanguage(lua_State* L);    // LanguageManager
void RegisterMedia(lua_State* L);       // AudioManager, AudioManager.AudioUnit
void RegisterHotUpdate(lua_State* L);   // HotUpdateController, DownloadController(.DownNode)
void RegisterResources(lua_State* L);   // ResourcesManager
void RegisterNet(lua_State* L);         // NetWork, NetWorkClient, ReferencePool
void RegisterBridge(lua_State* L);      // SDKManager
void RegisterDiag(lua_State* L);        // LogTools, UserStatisticMgr and its records

// Callback parameter names and never-nil members for the registry's description (what the
// annotations read), made just before the state's registry is first described; call after
// the groups. RegisterAll does.
void NoteForAnnotations(lua_State* L);

void RegisterAll(lua_State* L);

}  // namespace Vorn::Surface
