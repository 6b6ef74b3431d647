// Host objects in userdata: identity, liveness, casts to bases, and the instance side of a
// class (member lookup on objects).

#include <cstdio>

#include "Internal.h"

namespace LuaBind::detail {

const char kClassKey = 0;

const std::string& ClassName(const ClassInfo& cls) { return cls.name(); }

namespace {

const ClassInfo* ClassOfMetatable(lua_State* L, int index) {
  if (!lua_getmetatable(L, index)) return nullptr;
  lua_rawgetp(L, -1, &kClassKey);
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return cls;
}

}  // namespace

Holder* ToHolder(lua_State* L, int index) {
  void* ud = lua_touserdata(L, index);
  if (!ud || lua_islightuserdata(L, index)) return nullptr;
  return ClassOfMetatable(L, index) ? static_cast<Holder*>(ud) : nullptr;
}

bool Derives(const ClassInfo& from, const ClassInfo& want) {
  if (&from == &want) return true;
  for (const BaseLink& b : from.bases)
    if (Derives(*b.base, want)) return true;
  return false;
}

void* Upcast(const ClassInfo& from, const ClassInfo& want, void* ptr) {
  if (&from == &want) return ptr;
  for (const BaseLink& b : from.bases)
    if (void* p = Upcast(*b.base, want, b.upcast(ptr))) return p;
  return nullptr;
}

void* ToObject(lua_State* L, int index, const ClassInfo& want, bool* alive) {
  if (alive) *alive = true;
  if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
  void* ud = lua_touserdata(L, index);
  if (!lua_getmetatable(L, index)) return nullptr;
  // The common case first: an object of exactly the wanted class.
  if (lua_topointer(L, -1) == want.instanceMetaPtr) {
    lua_pop(L, 1);
    void* p = static_cast<Holder*>(ud)->Get();
    if (!p && alive) *alive = false;
    return p;
  }
  lua_rawgetp(L, -1, &kClassKey);
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  if (!cls || !Derives(*cls, want)) return nullptr;
  void* p = static_cast<Holder*>(ud)->Get();
  if (!p) {
    if (alive) *alive = false;
    return nullptr;
  }
  return Upcast(*cls, want, p);
}

bool PushCached(lua_State* L, const ClassInfo& cls, void* ptr, TypeKey kind) {
  PushRef(L, Data(L).cache);
  if (lua_rawgetp(L, -1, ptr) == LUA_TUSERDATA) {
    Holder* h = ToHolder(L, -1);
    if (h && h->cls == &cls && h->HandleKey() == kind && h->Get() == ptr) {
      lua_remove(L, -2);
      return true;
    }
  }
  lua_pop(L, 2);
  return false;
}

void* NewObjectMemory(lua_State* L, std::size_t size) { return lua_newuserdatauv(L, size, 0); }

void FinishObject(lua_State* L, const ClassInfo& cls, void* ptr) {
  PushRef(L, cls.instanceMeta);
  lua_setmetatable(L, -2);
  PushRef(L, Data(L).cache);
  lua_pushvalue(L, -2);
  lua_rawsetp(L, -2, ptr);
  lua_pop(L, 1);
}

std::string DescribeValue(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return "nil";
    case LUA_TNUMBER: {
      char buf[64];
      if (lua_isinteger(L, index))
        std::snprintf(buf, sizeof buf, "integer %lld", static_cast<long long>(lua_tointeger(L, index)));
      else
        std::snprintf(buf, sizeof buf, "number %.14g", static_cast<double>(lua_tonumber(L, index)));
      return buf;
    }
    case LUA_TUSERDATA:
      if (Holder* h = ToHolder(L, index)) return (h->Get() ? "" : "destroyed ") + h->cls->name();
      return "userdata";
    default:
      return lua_typename(L, lua_type(L, index));
  }
}

void ThrowNotRegistered(const char* cppName) {
  throw Error("class " + Demangle(cppName) + " is not registered");
}

// ---- the instance side -----------------------------------------------------------------

const MemberRecord* FindAccessor(lua_State* L, int ref) {
  if (ref == LUA_NOREF) return nullptr;
  PushRef(L, ref);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  const auto* rec = static_cast<const MemberRecord*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return rec;
}

const MemberRecord* FindSetter(lua_State* L, const ClassInfo& cls, const MemberSide& side, bool& known) {
  if (const MemberRecord* rec = FindAccessor(L, cls.*side.accessors)) {
    if (rec->setter) return rec;
    known = true;
  } else {
    PushRef(L, cls.*side.others);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, -2) != LUA_TNIL) known = true;
    lua_pop(L, 2);
  }
  for (const BaseLink& b : cls.bases)
    if (const MemberRecord* r = FindSetter(L, *b.base, side, known)) return r;
  return nullptr;
}

namespace {

// The object at 1 as a pointer to the member's class, or an error naming the member.
void* SelfFor(lua_State* L, const Callable& member) {
  bool alive = true;
  void* self = ToObject(L, 1, *member.self, &alive);
  if (self) return self;
  if (!alive) throw Error(member.FullName() + ": the " + member.self->name() + " object has been destroyed");
  throw Error(member.FullName() + ": self: expected " + member.self->name() + ", got " + DescribeValue(L, 1));
}

// Looks up key (at 2) among the instance members of cls and its bases; pushes the value.
bool FindInstance(lua_State* L, const ClassInfo& cls) {
  PushRef(L, cls.methods);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, -2) != LUA_TNIL) {
    lua_remove(L, -2);
    return true;
  }
  lua_pop(L, 2);
  if (const MemberRecord* rec = FindAccessor(L, cls.accessors)) {
    const Callable& g = *rec->getter;
    void* self = SelfFor(L, g);
    const int top = lua_gettop(L);
    g.overloads.front()->Call(L, self, top + 1, g);
    lua_settop(L, top + 1);
    return true;
  }
  for (const BaseLink& b : cls.bases)
    if (FindInstance(L, *b.base)) return true;
  return false;
}

// Properties, then inherited members. Upvalue 2: the ClassInfo.
int IndexBody(lua_State* L) {
  lua_settop(L, 2);
  const auto& cls = *static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  if (!FindInstance(L, cls)) lua_pushnil(L);
  return 1;
}

// Upvalue 1: the class's instance methods. Methods, the common case, are one raw lookup,
// which raises nothing, so it needs no guard.
int IndexEntry(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  const int n = Guard<&IndexBody>(L);
  if (n < 0) return RaisePending(L);
  return n;
}

// obj.key = value (1, 2, 3). Upvalue 1: the ClassInfo.
int NewIndexBody(lua_State* L) {
  lua_settop(L, 3);
  const auto& cls = *static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  bool known = false;
  const MemberRecord* rec = FindSetter(L, cls, kInstanceSide, known);
  const std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : DescribeValue(L, 2);
  if (!rec) {
    if (known) throw Error(cls.name() + "." + key + " is read-only");
    throw Error(cls.name() + " has no member '" + key + "'");
  }
  const Callable& s = *rec->setter;
  void* self = SelfFor(L, s);
  s.overloads.front()->Call(L, self, 3, s);
  return 0;
}

int NewIndexEntry(lua_State* L) {
  const int n = Guard<&NewIndexBody>(L);
  if (n < 0) return RaisePending(L);
  return n;
}

// Destroys the holder once; the userdata loses its metatable, so a resurrected one reads as
// a plain userdata instead of a freed object.
int GcEntry(lua_State* L) {
  if (Holder* h = ToHolder(L, 1)) {
    h->~Holder();
    lua_pushnil(L);
    lua_setmetatable(L, 1);
  }
  return 0;
}

int ToStringEntry(lua_State* L) {
  Holder* h = ToHolder(L, 1);
  if (!h) return 0;
  if (void* p = h->Get())
    lua_pushfstring(L, "%s: %p", h->cls->name().c_str(), p);
  else
    lua_pushfstring(L, "%s: destroyed", h->cls->name().c_str());
  return 1;
}

// Two userdata for one host object (held differently, or seen through a base) are equal.
int EqEntry(lua_State* L) {
  Holder* a = ToHolder(L, 1);
  Holder* b = ToHolder(L, 2);
  bool same = false;
  if (a && b) {
    void* pa = a->Get();
    void* pb = b->Get();
    if (pa && pb) {
      if (Derives(*a->cls, *b->cls))
        same = Upcast(*a->cls, *b->cls, pa) == pb;
      else if (Derives(*b->cls, *a->cls))
        same = Upcast(*b->cls, *a->cls, pb) == pa;
    }
  }
  lua_pushboolean(L, same);
  return 1;
}

}  // namespace

// Objects of a class whose instances have only methods of their own find them through the
// methods table as the metatable's __index, a lookup Lua does itself. Once the class has an
// instance property or field, or a base, __index becomes IndexEntry, which can reach a getter
// with the object and search the bases.
void UseIndexFunction(lua_State* L, ClassInfo& cls) {
  if (cls.indexFunction) return;
  PushRef(L, cls.instanceMeta);
  PushRef(L, cls.methods);
  lua_pushlightuserdata(L, &cls);
  lua_pushcclosure(L, &IndexEntry, 2);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  cls.indexFunction = true;
}

// Builds the instance metatable and methods table of a new class.
// The methods table starts with room for a typical class (eight methods), so it does not
// rehash at every power of two while its members come in; it is only looked up by name.
// The accessor table is made with the first property (AddAccessor).
void MakeInstanceSide(lua_State* L, ClassInfo& cls) {
  lua_createtable(L, 0, 8);
  lua_pushvalue(L, -1);
  cls.methods = MakeRef(L);

  lua_createtable(L, 0, 8);  // the metatable; the methods table is below it
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "__index");  // methods only, until a property or a base comes
  lua_pushlightuserdata(L, &cls);
  lua_pushcclosure(L, &NewIndexEntry, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, &GcEntry);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, &ToStringEntry);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, &EqEntry);
  lua_setfield(L, -2, "__eq");
  lua_pushstring(L, cls.name().c_str());
  lua_setfield(L, -2, "__name");
  lua_pushlightuserdata(L, &cls);
  lua_rawsetp(L, -2, &kClassKey);
  cls.instanceMetaPtr = lua_topointer(L, -1);
  cls.instanceMeta = MakeRef(L);
  lua_pop(L, 1);
}

}  // namespace LuaBind::detail
