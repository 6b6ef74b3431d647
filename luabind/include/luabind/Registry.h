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
  std::string description;             // one line for script authors; empty when none was given
  // Methods whose parameter of this name gives the class of the result, by its path or its
  // class table (AddComponent("Vorn.LuaMono") gives a Vorn.LuaMono); empty otherwise.
  std::string typeParam;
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

// What the description should say that the C++ types cannot, noted on a member already
// registered under a class path, its own or inherited (for the annotations; calls are not
// affected). LuaBind::Error names the class and the member when either is unknown, or when
// the names do not fit.
//   NoteNeverNil: the member's value (property, field) or every overload's result (method)
//     is never nil, so its type loses the "?".
//   NoteCallbackParams: the names of the parameters of the function a field or property
//     holds ("checkCall"), or of the function a method's parameter takes, written
//     "Method.param" ("StartCheckForceUpdate.finishCall"); one name per parameter.
void NoteNeverNil(lua_State* L, std::string_view classPath, std::string_view member);
void NoteCallbackParams(lua_State* L, std::string_view classPath, std::string_view member,
                        std::vector<std::string> names);
//   NoteTypeParam: the method's parameter `param` names a class, by its dotted path or its
//     class table, and the method's result is an object of that class.
void NoteTypeParam(lua_State* L, std::string_view classPath, std::string_view method, std::string_view param);
// Runs `notes` (which makes Note* calls) once, just before the registry is first described
// (DescribeClasses, DescribeClass), rather than now: a state that is never described, such as
// a player's, does not pay for its annotation notes. An Error it raises reaches the caller
// of that first description.
void NoteBeforeDescribing(lua_State* L, void (*notes)(lua_State*));
// The dotted path of the class table at `index`, or "" for any other value.
std::string ClassPathOfTable(lua_State* L, int index);
// True when a class is registered under the dotted path.
bool HasClass(lua_State* L, std::string_view classPath);

}  // namespace LuaBind
