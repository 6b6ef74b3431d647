#pragma once
// TableMono: a plain behaviour that names a group of injected scene objects. A LuaMono
// that lists it builds a table `tableName` in its unit from it: "this" is this component's
// scene object, then one entry per usable injection. Both fields come from the scene.
#include <string>
#include <vector>

#include "engine/Behaviour.h"
#include "lua/Injection.h"

namespace Vorn::Exclude {

class TableMono final : public Engine::Behaviour {
 public:
  std::string tableName;
  std::vector<Injection> InjArray;
};

}  // namespace Vorn::Exclude
