#pragma once
// The per-state data behind the binding layer. Private to luabind/src.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "luabind/LuaBind.h"

namespace LuaBind::detail {

void ReleaseDeferred(Life& life);

// Texts that live as long as the state (member names, descriptions), copied into large
// blocks instead of one heap block each: registration keeps hundreds of them.
class TextStore {
 public:
  std::string_view Keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unused end of the last block
  std::size_t left_ = 0;
};

struct MemberRecord {
  std::string_view name;  // kept by the state's TextStore
  bool isStatic = false;
  MemberKind kind = MemberKind::Method;
  // The method, or the getter of a property or field, lives in the record: the record never
  // moves (RecordStore), and the closures of a method hold it (or its one invoker) as a light
  // upvalue.
  Callable callable;
  std::unique_ptr<Callable> writer;   // the setter's storage
  Callable* method = nullptr;         // methods: &callable
  Callable* getter = nullptr;         // properties and fields: &callable
  Callable* setter = nullptr;         // null when read-only
  std::string constantType;
  // Notes for the registry that the C++ types cannot carry (see NoteNeverNil and
  // NoteCallbackParams): the value or result is never nil; the parameter names of the
  // function the value is; those of the function each named method parameter takes.
  bool neverNil = false;
  std::string_view description;  // one line for script authors (Class::Doc); in the TextStore
  std::string typeParam;    // the method parameter that names the class of its result
  std::vector<std::string> valueParams;
  std::vector<std::pair<std::string, std::vector<std::string>>> paramParams;
};

// The member records of a state, made in blocks of sixteen instead of a heap block each: a
// record never moves, and lives as long as the state.
class RecordStore {
 public:
  MemberRecord& New();

 private:
  static constexpr std::size_t kBlock = 16;
  std::vector<std::unique_ptr<MemberRecord[]>> blocks_;
  std::size_t used_ = kBlock;  // records handed out from the last block
};

struct BaseLink {
  ClassInfo* base;
  void* (*upcast)(void*);
};

std::string Demangle(const char* name);

struct ClassInfo {
  TypeKey key = nullptr;
  TextStore* texts = nullptr;         // the state's
  RecordStore* records = nullptr;     // the state's
  const char* mangledName = nullptr;  // the type's own name (static storage)
  std::string path;                   // dotted, empty while the class has no CS entry
  // Demangled when first asked for (messages, the registry): registration rarely needs it.
  const std::string& cppName() const {
    if (demangled.empty()) demangled = Demangle(mangledName);
    return demangled;
  }
  const std::string& name() const { return path.empty() ? cppName() : path; }

  std::unique_ptr<Callable> constructor;
  std::vector<BaseLink> bases;
  std::vector<MemberRecord*> members;  // registration order; kept by the state's RecordStore
  MemberRecord* lastRegistered = nullptr;              // the member Class::Doc describes

  // Registry references of the Lua side.
  int instanceMeta = LUA_NOREF;   // metatable of the objects
  const void* instanceMetaPtr = nullptr;
  bool indexFunction = false;     // the metatable's __index is IndexEntry, not the methods table
  int methods = LUA_NOREF;        // instance methods: name -> closure
  // Instance properties/fields: name -> MemberRecord* (its setter is null when read-only).
  // Made with the first one: most classes have none.
  int accessors = LUA_NOREF;
  int statics = LUA_NOREF;        // class table contents: static methods, constants, nested classes
  int staticAccessors = LUA_NOREF;  // static properties/fields, as accessors; made with the first
  bool staticIndexFunction = false;  // the statics table has a metatable whose __index searches
                                     // static properties and bases (made with the first of them)
  int classTable = LUA_NOREF;     // CS.<path>; LUA_NOREF while the class has no path

 private:
  mutable std::string demangled;
};

struct StateData {
  std::shared_ptr<Life> life;
  TextStore texts;
  RecordStore records;
  std::unordered_map<TypeKey, std::unique_ptr<ClassInfo>> classes;
  std::vector<ClassInfo*> order;
  int cache = LUA_NOREF;  // weak-valued: object address -> userdata
  std::string pending;    // the message of the Lua error about to be raised
  std::vector<void (*)(lua_State*)> notesBeforeDescribing;  // NoteBeforeDescribing, not yet run
};

StateData& Data(lua_State* L);

// The registry tables of one side of a class, instance or static, that an assignment reads.
struct MemberSide {
  int ClassInfo::*accessors;  // LUA_NOREF while the side has no property or field
  int ClassInfo::*others;     // methods, or the class table's static contents
};
inline constexpr MemberSide kInstanceSide{&ClassInfo::accessors, &ClassInfo::methods};
inline constexpr MemberSide kStaticSide{&ClassInfo::staticAccessors, &ClassInfo::statics};

// The MemberRecord under the key at stack index 2 in the accessor table `ref`, or nullptr
// (also when the table has not been made).
const MemberRecord* FindAccessor(lua_State* L, int ref);

// The setter of the key at stack index 2 on `side` of `cls` or of its bases, or nullptr;
// `known` becomes true when the key names a member of that side that cannot be set.
const MemberRecord* FindSetter(lua_State* L, const ClassInfo& cls, const MemberSide& side, bool& known);

// Makes the objects' __index the function that also finds properties and inherited members.
void UseIndexFunction(lua_State* L, ClassInfo& cls);

void* Upcast(const ClassInfo& from, const ClassInfo& want, void* ptr);

// Pushes the registry value `ref`.
inline void PushRef(lua_State* L, int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }
// Pops the top value into a new registry reference.
inline int MakeRef(lua_State* L) { return luaL_ref(L, LUA_REGISTRYINDEX); }

extern const char kClassKey;  // metatable field (rawgetp) holding the ClassInfo*

}  // namespace LuaBind::detail
