#pragma once
// An app folder with the Lua environment holding the engine's and the behaviours' scripting
// surface, the behaviour components registered with the factory, and a Player on the
// virtual clock. Scripts count what reached them in globals that the cases read back.
#include <string>
#include <string_view>

#include "../core/TestApp.h"
#include "../lua/LuaChunks.h"
#include "engine/Engine.h"
#include "lua/BehaviourComponents.h"
#include "lua/LuaMgr.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

namespace VornTest {

class BehaviourApp : public LuaChunks {
 public:
  // `frameSeconds` of engine time per frame; 0.1 s gives five physics steps per frame.
  explicit BehaviourApp(double frameSeconds = 0.1) {
    Vorn::LuaMgr::SetEnvironmentInstaller([](lua_State* L) {
      Vorn::Surface::RegisterEngine(L);
      Vorn::Surface::RegisterBehaviours(L);
    });
    Vorn::RegisterBehaviourComponents();
    app.Start().SetFrameDelta(frameSeconds);
  }
  ~BehaviourApp() { Vorn::LuaMgr::SetEnvironmentInstaller(nullptr); }

  Engine::Player& player() { return app.player(); }

  // A text resource, as the scene's "luaAsset" names it.
  void Resource(std::string_view name, std::string_view text) {
    TestApp::Write(app.resources() / (std::string(name) + ".txt"), text);
  }
  // Loads a scene (Awake and OnEnable run now, Start in the next frame).
  void Scene(std::string_view json) { ASSERT_TRUE(Engine::Scene::LoadText(json, "test scene")); }

  TestApp app;
};

}  // namespace VornTest
