#pragma once
// The entry components of the first scene. Game (release builds) writes the working model
// Release; Main writes the one set in the scene. Either activates `obj`, the scene object
// that carries GameHelper, when it starts; nothing starts when `obj` is not set.
#include "core/AppMgr.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace Exclude {

class Game : public Engine::Behaviour {
 public:
  Engine::Ref<Engine::GameObject> obj;
  // Pause and resume are reported only once Game has started.
  bool _bUseAppPause = false;

 protected:
  void Awake() override;
  void Start() override;
  void OnApplicationPause(bool paused) override;
};

class Main : public Engine::Behaviour {
 public:
  Vorn::AppMgr::LauncModel model = Vorn::AppMgr::LauncModel::Developer;
  Engine::Ref<Engine::GameObject> obj;

 protected:
  void Awake() override;
  void Start() override;
};

}  // namespace Exclude
