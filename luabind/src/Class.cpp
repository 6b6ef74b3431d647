// Class registration and the static side of a class: the class table under CS.
//
// A class table is an empty table whose metatable sends reads to the statics table (static
// methods, constants, nested class tables; one raw lookup) and, through the statics table's
// own metatable, to static properties and inherited statics. Writes go through __newindex,
// so read-only members and constants stay read-only.

#include "Internal.h"

namespace LuaBind::detail {

// Builds the class tables under CS and records the members of each class. ClassFor creates a
// ClassInfo with its registry tables, RegisterClass gives it a path and places its table, and the
// functions that add members store C++ records or closures in those tables. At run time the
// metatable closures take the ClassInfo from an upvalue, search its tables and then go on to its
// bases. Lua holds ClassInfo and MemberRecord as light userdata, so both must keep their address
// for as long as the state can reach them.
void MakeInstanceSide(lua_State* L, ClassInfo& cls);

namespace {

// The address of this constant is the key, not its value, so no string field of a metatable can
// collide with it.
const char kClassTableKey = 0;  // metatable field (rawgetp) of a class table: its ClassInfo*

// Looks up key (at 2) among the statics of cls and its bases; pushes the value.
bool FindStatic(lua_State* L, const ClassInfo& cls, bool own) {
  if (!own) {  // the class's own statics table was already looked at by Lua
    PushRef(L, cls.statics);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, -2) != LUA_TNIL) {
      lua_remove(L, -2);
      return true;
    }
    lua_pop(L, 2);
  }
  if (const MemberRecord* rec = FindAccessor(L, cls.staticAccessors)) {
    const Callable& g = *rec->getter;
    const int top = lua_gettop(L);
    g.overloads.front()->Call(L, nullptr, top + 1, g);
    lua_settop(L, top + 1);
    return true;
  }
  for (const BaseLink& b : cls.bases)
    if (FindStatic(L, *b.base, false)) return true;
  return false;
}

// statics[key] missed (1 = statics table, 2 = key). Upvalue 1: the ClassInfo.
int StaticIndexBody(lua_State* L) {
  lua_settop(L, 2);
  const auto& cls = *static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (!FindStatic(L, cls, true)) lua_pushnil(L);
  return 1;
}

int StaticIndexEntry(lua_State* L) {
  const int n = Guard<&StaticIndexBody>(L);
  // A negative count means the body failed. The error is raised out here, once the body and its
  // C++ locals are gone, because a Lua error may jump past destructors.
  if (n < 0) return RaisePending(L);
  return n;
}

// Class.key = value (1 = class table, 2, 3). Upvalue 1: the ClassInfo.
int StaticNewIndexBody(lua_State* L) {
  lua_settop(L, 3);
  const auto& cls = *static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  bool known = false;
  const MemberRecord* rec = FindSetter(L, cls, kStaticSide, known);
  // lua_tostring is kept to real strings because it would convert a number key in place. Other
  // keys are described, so Class[5] = 1 reports 'integer 5'.
  const std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : DescribeValue(L, 2);
  if (!rec) {
    // FindSetter sets known when the key is found among the getters or statics, so a constant or a
    // getter without a setter gives this message and an unknown name gives the next one.
    if (known) throw Error(cls.name() + "." + key + " is read-only");
    throw Error(cls.name() + " has no static member '" + key + "'");
  }
  const Callable& s = *rec->setter;
  // The value to assign is the argument at index 3. A static member has no object, hence the null
  // self.
  s.overloads.front()->Call(L, nullptr, 3, s);
  return 0;
}

int StaticNewIndexEntry(lua_State* L) {
  const int n = Guard<&StaticNewIndexBody>(L);
  if (n < 0) return RaisePending(L);
  return n;
}

// Class(...) (1 = class table). Upvalue 1: the ClassInfo.
int ConstructBody(lua_State* L) {
  const auto& cls = *static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (!cls.constructor) throw Error(cls.name() + " does not have a constructor!");
  // __call passes the class table itself as argument 1, so a top above 1 means the script gave
  // arguments. SetConstructor accepts only factories of arity 0.
  if (lua_gettop(L) > 1) throw Error("invalid arguments to " + cls.name() + " constructor!");
  const Callable& c = *cls.constructor;
  return c.overloads.front()->Call(L, nullptr, 2, c);
}

int ConstructEntry(lua_State* L) {
  const int n = Guard<&ConstructBody>(L);
  if (n < 0) return RaisePending(L);
  return n;
}

int ClassToString(lua_State* L) {
  const auto& cls = *static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  lua_pushfstring(L, "class %s", cls.name().c_str());
  return 1;
}

// The statics table starts without a metatable: a miss there is nil until the class has a
// static property or a base to search (UseStaticIndexFunction).
void MakeStaticSide(lua_State* L, ClassInfo& cls) {
  lua_createtable(L, 0, 0);
  cls.statics = MakeRef(L);
}

void UseStaticIndexFunction(lua_State* L, ClassInfo& cls) {
  if (cls.staticIndexFunction) return;
  PushRef(L, cls.statics);
  lua_createtable(L, 0, 1);
  lua_pushlightuserdata(L, &cls);
  lua_pushcclosure(L, &StaticIndexEntry, 1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  cls.staticIndexFunction = true;
}

// The ClassInfo of a class table at index, or nullptr for any other value.
ClassInfo* ClassOfTable(lua_State* L, int index) {
  // lua_getmetatable pushes nothing when there is no metatable, so the early return leaves the
  // stack as it was.
  if (lua_type(L, index) != LUA_TTABLE || !lua_getmetatable(L, index)) return nullptr;
  lua_rawgetp(L, -1, &kClassTableKey);
  auto* cls = static_cast<ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return cls;
}

// Pushes the table entries of `container` go into: a class table's statics, else itself.
void PushContents(lua_State* L, int container) {
  if (ClassInfo* cls = ClassOfTable(L, container))
    PushRef(L, cls->statics);
  else
    lua_pushvalue(L, container);
}

// Pushes the global CS table, made on first use.
void PushRoot(lua_State* L) {
  lua_pushglobaltable(L);
  // Anything at CS that is not a table, nil included, is replaced by a new table.
  if (lua_getfield(L, -1, "CS") != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 4);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "CS");
  }
  lua_remove(L, -2);
}

// Throws unless every dotted part of path is non-empty.
void CheckPath(std::string_view path) {
  if (path.empty() || path.front() == '.' || path.back() == '.' || path.find("..") != std::string_view::npos)
    throw Error("class path \"" + std::string(path) + "\" has an empty part");
}

// Makes CS.<path> the class table of cls. Namespaces on the way are plain tables; a plain
// table already at the path (made for a nested class registered first) becomes the class
// table, its entries moving to the statics.
// `named`: the objects' metatable already has the path as its __name (a class made with it).
void PlaceClassTable(lua_State* L, ClassInfo& cls, bool named) {
  const std::string_view path = cls.path;
  CheckPath(path);
  PushRoot(L);
  std::size_t start = 0;
  for (std::size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.', start)) {
    const std::string_view part = path.substr(start, dot - start);
    start = dot + 1;
    PushContents(L, -1);
    lua_remove(L, -2);
    lua_pushlstring(L, part.data(), part.size());
    if (lua_rawget(L, -2) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_createtable(L, 0, 4);
      lua_pushlstring(L, part.data(), part.size());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    lua_remove(L, -2);
  }
  PushContents(L, -1);
  lua_remove(L, -2);  // the container
  const std::string_view leaf = path.substr(start);
  lua_pushlstring(L, leaf.data(), leaf.size());
  const bool existing = lua_rawget(L, -2) == LUA_TTABLE;
  if (existing && ClassOfTable(L, -1)) throw Error("class path \"" + cls.path + "\" is taken by another class");
  if (existing) {
    PushRef(L, cls.statics);  // container, table, statics
    lua_pushnil(L);
    while (lua_next(L, -3) != 0) {
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, -4);
    }
    lua_pop(L, 1);
    // Clear the moved entries; keys are collected first so lua_next stays valid.
    for (;;) {
      lua_pushnil(L);
      if (lua_next(L, -2) == 0) break;
      lua_pop(L, 1);
      lua_pushnil(L);
      lua_rawset(L, -3);
    }
  } else {
    lua_pop(L, 1);
    lua_createtable(L, 0, 0);
    lua_pushlstring(L, leaf.data(), leaf.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  // container, class table
  lua_createtable(L, 0, 6);
  PushRef(L, cls.statics);
  lua_setfield(L, -2, "__index");
  lua_pushlightuserdata(L, &cls);
  lua_pushcclosure(L, &StaticNewIndexEntry, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pushlightuserdata(L, &cls);
  lua_pushcclosure(L, &ConstructEntry, 1);
  lua_setfield(L, -2, "__call");
  lua_pushlightuserdata(L, &cls);
  lua_pushcclosure(L, &ClassToString, 1);
  lua_setfield(L, -2, "__tostring");
  lua_pushlightuserdata(L, &cls);
  lua_rawsetp(L, -2, &kClassTableKey);
  lua_setmetatable(L, -2);
  cls.classTable = MakeRef(L);
  lua_pop(L, 1);

  if (named) return;
  PushRef(L, cls.instanceMeta);
  lua_pushstring(L, cls.path.c_str());
  lua_setfield(L, -2, "__name");
  lua_pop(L, 1);
}

// The member of cls under name on that side, or nullptr.
MemberRecord* FindMember(const ClassInfo& cls, std::string_view name, bool isStatic) {
  for (MemberRecord* m : cls.members)
    if (m->name == name && m->isStatic == isStatic) return m;
  return nullptr;
}

// A new member record; `checked`: the caller has looked for the name already.
MemberRecord& NewRecord(ClassInfo& cls, std::string_view name, bool isStatic, MemberKind kind, bool checked = false) {
  if (!checked && FindMember(cls, name, isStatic))
    throw Error(cls.name() + "." + std::string(name) + " is registered twice");
  MemberRecord& rec = cls.records->New();
  rec.name = cls.texts->Keep(name);
  rec.isStatic = isStatic;
  rec.kind = kind;
  cls.members.push_back(&rec);
  return rec;
}

// The callable of member `name` of cls, its full name made when first asked for.
void NameMember(Callable& c, const ClassInfo& cls, const MemberRecord& rec) {
  c.owner = &cls;
  c.member = rec.name;
}

void MakeMember(Callable& c, const ClassInfo& cls, const MemberRecord& rec, std::unique_ptr<Invoker> invoker) {
  NameMember(c, cls, rec);
  c.self = rec.isStatic ? nullptr : &cls;
  c.overloads.push_back(std::move(invoker));
}

}  // namespace

const ClassInfo* FindClass(lua_State* L, TypeKey key) {
  StateData& data = Data(L);
  auto it = data.classes.find(key);
  return it == data.classes.end() ? nullptr : it->second.get();
}

namespace {

// A new class; `path` (may be empty) is set before its tables are made, so the objects'
// metatable is named by it from the start and the C++ name needs no demangling.
ClassInfo& NewClass(lua_State* L, StateData& data, TypeKey key, const char* cppName, std::string_view path) {
  auto cls = std::make_unique<ClassInfo>();
  cls->key = key;
  cls->texts = &data.texts;
  cls->records = &data.records;
  cls->mangledName = cppName;
  cls->path = std::string(path);
  // Room for a typical class's members at once, rather than a regrowth at each power of two.
  cls->members.reserve(16);
  MakeInstanceSide(L, *cls);
  MakeStaticSide(L, *cls);
  ClassInfo& out = *cls;
  data.order.push_back(&out);
  data.classes.emplace(key, std::move(cls));
  return out;
}

}  // namespace

ClassInfo& ClassFor(lua_State* L, TypeKey key, const char* cppName) {
  StateData& data = Data(L);
  auto it = data.classes.find(key);
  if (it != data.classes.end()) return *it->second;
  return NewClass(L, data, key, cppName, {});
}

ClassInfo& RegisterClass(lua_State* L, TypeKey key, const char* cppName, std::string_view path) {
  StateData& data = Data(L);
  auto it = data.classes.find(key);
  if (it == data.classes.end()) {
    ClassInfo& cls = NewClass(L, data, key, cppName, path);
    if (!path.empty()) PlaceClassTable(L, cls, true);
    return cls;
  }
  ClassInfo& cls = *it->second;
  if (path.empty() || cls.path == path) return cls;
  if (!cls.path.empty())
    throw Error("class " + cls.cppName() + " is registered as " + cls.path + ", not " + std::string(path));
  // Members registered before the class had a path keep the name they were registered under.
  for (MemberRecord* m : cls.members) {
    m->callable.FullName();
    if (m->writer) m->writer->FullName();
  }
  cls.path = std::string(path);
  PlaceClassTable(L, cls, false);
  return cls;
}

void AddBase(lua_State* L, ClassInfo& cls, ClassInfo& base, void* (*upcast)(void*)) {
  for (const BaseLink& b : cls.bases)
    if (b.base == &base) return;
  if (Derives(base, cls)) throw Error(cls.name() + ": " + base.name() + " cannot be its base");
  cls.bases.push_back({&base, upcast});
  UseIndexFunction(L, cls);
  UseStaticIndexFunction(L, cls);
}

Callable& AddMethod(lua_State* L, ClassInfo& cls, std::string_view name, bool isStatic) {
  if (MemberRecord* m = FindMember(cls, name, isStatic)) {
    if (m->kind != MemberKind::Method) throw Error(cls.name() + "." + std::string(name) + " is registered twice");
    cls.lastRegistered = m;
    return *m->method;
  }
  MemberRecord& rec = NewRecord(cls, name, isStatic, MemberKind::Method, true);
  cls.lastRegistered = &rec;
  Callable& c = rec.callable;
  NameMember(c, cls, rec);
  c.self = isStatic ? nullptr : &cls;
  c.selfMeta = isStatic ? nullptr : cls.instanceMetaPtr;
  rec.method = &c;
  // No table entry yet: PublishMethod puts the function once the overloads are in.
  return c;
}

void PublishMethod(lua_State* L, ClassInfo& cls, std::string_view name, bool isStatic, Callable& c) {
  // A closure made below may hold only the invoker, and owner is its way back to the Callable.
  for (const auto& o : c.overloads) o->owner = &c;
  PushRef(L, isStatic ? cls.statics : cls.methods);
  lua_pushlstring(L, name.data(), name.size());
  // The number of overloads at this moment picks the closure: one gets its invoker's own entry,
  // more go through PushCallable. Publish again after adding an overload, or the name keeps the
  // closure made for the earlier set.
  if (c.overloads.size() == 1) {
    lua_pushlightuserdata(L, c.overloads.front().get());
    lua_pushcclosure(L, c.overloads.front()->Entry(), 1);
  } else {
    PushCallable(L, c);
  }
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void AddAccessor(lua_State* L, ClassInfo& cls, std::string_view name, bool isStatic, MemberKind kind,
                 std::unique_ptr<Invoker> getter, std::unique_ptr<Invoker> setter) {
  if (getter->arity() != 0) throw Error(cls.name() + "." + std::string(name) + ": a getter takes no arguments");
  if (setter && setter->arity() != 1)
    throw Error(cls.name() + "." + std::string(name) + ": a setter takes one value");
  MemberRecord& rec = NewRecord(cls, name, isStatic, kind);
  cls.lastRegistered = &rec;
  MakeMember(rec.callable, cls, rec, std::move(getter));
  rec.getter = &rec.callable;
  if (setter) {
    rec.writer = std::make_unique<Callable>();
    MakeMember(*rec.writer, cls, rec, std::move(setter));
    rec.writer->assignment = true;
    rec.setter = rec.writer.get();
  }
  if (isStatic)
    UseStaticIndexFunction(L, cls);
  else
    UseIndexFunction(L, cls);
  int& accessors = isStatic ? cls.staticAccessors : cls.accessors;
  if (accessors == LUA_NOREF) {
    lua_createtable(L, 0, 4);  // room for a typical class's properties
    accessors = MakeRef(L);
  }
  PushRef(L, accessors);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushlightuserdata(L, &rec);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void AddConstant(lua_State* L, ClassInfo& cls, std::string_view name, std::string type) {
  MemberRecord& rec = NewRecord(cls, name, true, MemberKind::Constant);
  cls.lastRegistered = &rec;
  rec.constantType = std::move(type);
  PushRef(L, cls.statics);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

void DescribeLast(ClassInfo& cls, std::string_view text) {
  if (!cls.lastRegistered) throw Error(cls.name() + ": Doc before any member was registered");
  if (text.empty() || text.find('\n') != std::string_view::npos)
    throw Error(cls.name() + "." + std::string(cls.lastRegistered->name) + ": a description is one line, not empty");
  cls.lastRegistered->description = cls.texts->Keep(text);
}

// A later call replaces the earlier constructor. ConstructBody passes no arguments, hence the
// arity check.
void SetConstructor(lua_State* L, ClassInfo& cls, std::unique_ptr<Invoker> factory) {
  if (factory->arity() != 0) throw Error(cls.name() + ": a script constructor takes no arguments");
  auto c = std::make_unique<Callable>();
  c->fullName = cls.name() + " constructor";
  c->overloads.push_back(std::move(factory));
  cls.constructor = std::move(c);
}

}  // namespace LuaBind::detail

namespace LuaBind {

std::string ClassPathOfTable(lua_State* L, int index) {
  const detail::ClassInfo* cls = detail::ClassOfTable(L, index);
  return cls ? cls->path : std::string();
}

}  // namespace LuaBind
