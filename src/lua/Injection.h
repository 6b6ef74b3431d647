#pragma once
// Injection: one name / scene object pair laid out in the scene. A behaviour's chunk finds
// the object under `name` in the table the pair belongs to. Main thread only.
#include <string>

#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace Vorn::Exclude {

struct Injection {
  std::string name;
  // Held through a handle: an object destroyed before the chunk loads reads as unset.
  Engine::Ref<Engine::GameObject> value;
};

}  // namespace Vorn::Exclude
