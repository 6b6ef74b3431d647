#pragma once
// What has been registered in a state, queryable from C++: every class path, whether it has
// a script constructor, its bases, and every member with where it lives (class table or
// instance), its kind, its access and its C++-derived Lua types. The language-server
// annotations and the surface conformance check are generated from this.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

namespace LuaBind {

enum class MemberKind { Method, Property, Field, Constant };

struct ParamDesc {
  std::string name;  // empty when the registration gave no names
  std::string type;  // "integer", "string?", "Vorn.AudioManager", "fun(string)", ...
};

struct OverloadDesc {
  std::vector<ParamDesc> params;     // what the script passes (out parameters excluded)
  std::vector<std::string> results;  // the function's result, then each out parameter
  std::string ToString() const;      // "(url: string, call: fun(string)) -> boolean, string"
};

struct MemberDesc {
  std::string name;
  bool isStatic = false;               // on the class table; false: on instances
  MemberKind kind = MemberKind::Method;
  bool writable = false;               // properties and fields with a setter
  std::string type;                    // properties, fields and constants: the value's type
  std::vector<OverloadDesc> overloads; // methods: one entry per overload, in registration order
  std::string declaredIn;              // the class that registered it (a base for inherited ones)
};

struct ClassDesc {
  std::string path;      // "Vorn.AudioManager.AudioUnit"; empty for a class with no CS entry
  std::string cppName;   // the demangled C++ type name
  bool hasConstructor = false;
  std::vector<std::string> bases;    // names of the declared bases
  std::vector<MemberDesc> members;   // own members first, then inherited ones not hidden by them
};

// Every class registered in the state, in registration order (classes without a path too).
std::vector<ClassDesc> DescribeClasses(lua_State* L);
// One class by its dotted path.
std::optional<ClassDesc> DescribeClass(lua_State* L, std::string_view path);

const char* ToString(MemberKind kind);  // "method", "property", "field", "constant"

}  // namespace LuaBind
