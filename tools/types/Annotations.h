#pragma once
// Lua language-server annotations from the binding layer's description of a state.
//
// Every class with a CS path gives two annotated types: "<path>" for its objects (instance
// members, methods called with ':') and "CS.<path>" for its class table (static members,
// constants, nested classes, and the call that constructs when it has a script
// constructor). Namespaces become "CS.<ns>" types whose fields are their classes. Types the
// registry names by their C++ name (classes with no CS entry) read as userdata.
#include <map>
#include <string>
#include <vector>

#include "luabind/Registry.h"

namespace VornTypes {

// File name -> contents: "CS.lua" (the root and the namespaces) and one file per top-level
// namespace ("Vorn.lua", "Zephal.lua", ...). The same description always gives the same text.
std::map<std::string, std::string> Generate(const std::vector<LuaBind::ClassDesc>& classes);

// A registry type as an annotation type: C++ names become "userdata".
std::string AnnotationType(const std::string& registryType);

}  // namespace VornTypes
