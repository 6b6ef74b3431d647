#pragma once

namespace Vorn {

// Registers the start-up's component types with the engine's component factory, so a
// scene file can name them: "Exclude.Game" (field "obj": an object reference),
// "Exclude.Main" (fields "obj" and "model": 0 / 1 or "Developer" / "Release"),
// "Vorn.Exclude.GameHelper" and "Vorn.Exclude.ToolBar". Call once, on the main thread,
// before the first scene; repeated calls change nothing.
void RegisterCoreComponents();

}  // namespace Vorn
