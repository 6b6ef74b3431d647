// The two choke points between Lua and C++ errors.
//
// Lua -> host: every entry point of the binding layer is a plain function with no C++
// objects of its own: it runs its body through Guard, which catches every C++ exception and
// keeps the message in the state's data, and only after Guard has returned (every C++ scope
// left) raises the Lua error. So lua_error's longjmp never crosses a C++ frame.
//
// Host -> Lua: ProtectedCall is the one lua_pcall; its error becomes LuaBind::Error.

#include <algorithm>

#include "Internal.h"

namespace LuaBind::detail {

const std::string& Callable::FullName() const {
  if (fullName.empty() && owner) {
    const std::string& cls = ClassName(*owner);
    fullName.reserve(cls.size() + 1 + member.size());
    fullName.append(cls).append(1, '.').append(member);
  }
  return fullName;
}

void SetPending(lua_State* L, const char* what) noexcept {
  try {
    Data(L).pending = what;
  } catch (...) {
    Data(L).pending.clear();  // no memory for the message: raise an empty one
  }
}

int RaisePending(lua_State* L) {
  StateData& data = Data(L);
  lua_pushlstring(L, data.pending.data(), data.pending.size());
  return lua_error(L);
}

namespace {

std::string Position(const Callable& where, int position) {
  return where.assignment ? std::string("value") : "argument " + std::to_string(position);
}

}  // namespace

void ThrowArgument(lua_State* L, const Callable& where, int position, const std::string& expected, int index) {
  throw Error(where.FullName() + ": " + Position(where, position) + ": expected " + expected + ", got " +
              DescribeValue(L, index));
}

void ThrowArgumentText(const Callable& where, int position, const std::string& text) {
  throw Error(where.FullName() + ": " + Position(where, position) + ": " + text);
}

void ThrowTooMany(const Callable& where, int arity, int given) {
  throw Error(where.FullName() + ": expected " + (arity == 0 ? std::string("no") : "at most " + std::to_string(arity)) +
              " argument" + (arity == 1 ? "" : "s") + ", got " + std::to_string(given));
}

void* SelfOf(lua_State* L, const Callable& c) {
  bool alive = true;
  void* self = ToObject(L, 1, *c.self, &alive);
  if (self) return self;
  if (!alive) throw Error(c.FullName() + ": the " + c.self->name() + " object has been destroyed");
  throw Error(c.FullName() + ": self: expected " + c.self->name() + ", got " + DescribeValue(L, 1) +
              " (call it with ':')");
}

namespace {

// Several overloads: an exact argument count first, then ones whose missing trailing
// arguments may be nil. No match names the argument where the closest overloads failed.
int CallOverloaded(lua_State* L, const Callable& c, void* self, int base) {
  const int given = lua_gettop(L) - base + 1;
  for (const auto& o : c.overloads)
    if (o->arity() == given && o->FirstMismatch(L, base) < 0) return o->Call(L, self, base, c);
  for (const auto& o : c.overloads)
    if (o->arity() > given && o->FirstMismatch(L, base) < 0) return o->Call(L, self, base, c);

  int best = -1;
  int most = 0;
  for (const auto& o : c.overloads) {
    most = std::max(most, o->arity());
    if (o->arity() >= given) best = std::max(best, o->FirstMismatch(L, base));
  }
  if (best < 0) ThrowTooMany(c, most, given);
  std::string expected;
  std::string mismatch;  // the one text every closest overload gives, or empty
  bool same = true;
  for (const auto& o : c.overloads) {
    if (o->arity() < given || o->FirstMismatch(L, base) != best) continue;
    const std::string text = o->MismatchAt(L, best, base + best);
    if (mismatch.empty()) mismatch = text;
    same = same && text == mismatch;
    const std::string one = o->ExpectedAt(L, best);
    if (("|" + expected + "|").find("|" + one + "|") != std::string::npos) continue;
    expected += (expected.empty() ? "" : "|") + one;
  }
  // One expectation, such as a range, says the most; several are joined with "or".
  if (same) ThrowArgumentText(c, best + 1, mismatch);
  std::string text;
  for (std::size_t start = 0; start <= expected.size();) {
    const std::size_t bar = std::min(expected.find('|', start), expected.size());
    text += (text.empty() ? "" : " or ") + expected.substr(start, bar - start);
    start = bar + 1;
  }
  ThrowArgument(L, c, best + 1, text, base + best);
}

// Upvalue 1: the Callable. Instance methods take the object as argument 1. A callable of one
// overload is published with that invoker's own entry instead (PublishMethod).
int CallBody(lua_State* L) {
  const auto& c = *static_cast<const Callable*>(lua_touserdata(L, lua_upvalueindex(1)));
  const int top = lua_gettop(L);
  const Invoker* single = c.overloads.size() == 1 ? c.overloads.front().get() : nullptr;
  if (!c.self) {
    if (single) return single->CallGiven(L, nullptr, 1, top, c);
    return CallOverloaded(L, c, nullptr, 1);
  }
  void* self = ExactSelf(L, c.selfMeta);
  if (self && single && top - 1 >= single->arity()) return single->CallGiven(L, self, 2, top - 1, c);
  lua_settop(L, top);
  if (!self) self = SelfOf(L, c);
  if (single) return single->Call(L, self, 2, c);
  return CallOverloaded(L, c, self, 2);
}

const char kOwnedCallableMeta = 0;

int CollectCallable(lua_State* L) {
  static_cast<Callable*>(lua_touserdata(L, 1))->~Callable();
  return 0;
}

}  // namespace

int CallEntry(lua_State* L) {
  const int n = Guard<&CallBody>(L);
  if (n < 0) return RaisePending(L);
  return n;
}

void PushCallable(lua_State* L, const Callable& callable) {
  lua_pushlightuserdata(L, const_cast<Callable*>(&callable));
  lua_pushcclosure(L, &CallEntry, 1);
}

void PushOwnedCallable(lua_State* L, std::unique_ptr<Callable> callable) {
  void* mem = lua_newuserdatauv(L, sizeof(Callable), 0);
  new (mem) Callable(std::move(*callable));
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kOwnedCallableMeta) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &CollectCallable);
    lua_setfield(L, -2, "__gc");
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kOwnedCallableMeta);
  }
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, &CallEntry, 1);
}

namespace {

std::string ErrorText(lua_State* L, int index) {
  const int t = lua_type(L, index);
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    return std::string(s, n);
  }
  return std::string("(error object is a ") + lua_typename(L, t) + " value)";
}

}  // namespace

void ThrowResult(lua_State* L, int position, std::string text, int pop) {
  text = "result " + std::to_string(position) + ": " + text;
  lua_pop(L, pop);
  throw Error(text);
}

void ThrowCallError(lua_State* L) {
  std::string message = ErrorText(L, -1);
  lua_pop(L, 1);
  throw Error(message);
}

}  // namespace LuaBind::detail
