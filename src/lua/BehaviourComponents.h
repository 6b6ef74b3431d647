#pragma once
// Registers the Lua behaviour component types with the engine's component factory, so a
// scene file (and AddComponent by name, from scripts too) can create them. Fields in
// scene.json:
//
//   { "type": "Vorn.LuaMono", "fields": {
//       "luaAsset": { "text": "Login" },         // text resource; its name is the global name
//       "bAwake": false, "bStart": true, "bDisable": false,
//       "bUpdateState": true, "bFixedUpdateState": false, "bLatedUpdateState": false,
//       "sLaunchFuncName": "Launch",
//       "injectionArray": [ { "name": "btnOk", "object": "OkButton" } ],   // "self".btnOk
//       "tableArray": [ { "object": "Panel", "component": "Vorn.Exclude.TableMono" } ] } }
//
//   { "type": "Vorn.Exclude.TableMono", "fields": {
//       "tableName": "panel",
//       "InjArray": [ { "name": "title", "object": "PanelTitle" } ] } }
//
// An injection is a reference with a name: {"name": ..., "object": id or name}; without
// "object" its value is unset. A tableArray entry may name just the object, meaning its
// first TableMono. Call once, on the main thread, before the first scene; repeated calls
// change nothing.
namespace Vorn {

void RegisterBehaviourComponents();

}  // namespace Vorn
