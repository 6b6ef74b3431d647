#pragma once
// Calls from the host into Lua. Every one is a protected call (detail::ProtectedCall, the
// only place that calls lua_pcall) whose Lua error becomes LuaBind::Error with the Lua
// message.
//
// Lua functions become typed host callbacks: a std::function<R(A...)> parameter, field or
// property is made from a Lua function (nil gives an empty std::function). The function's
// registry reference is shared by every copy of the std::function and released when the last
// copy is destroyed. Calling it converts the arguments, calls the Lua function protected and
// converts the result (nil reads as R{}); a Lua error throws LuaBind::Error. Callbacks are
// called on the main thread; once the state is closed, calling one does nothing and returns R{}.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <lua.hpp>

#include "luabind/Convert.h"
#include "luabind/Invoke.h"
#include "luabind/Ref.h"

namespace LuaBind {
namespace detail {

// Pops the error value of a failed lua_pcall and throws LuaBind::Error with its message.
[[noreturn]] void ThrowCallError(lua_State* L);

// lua_pcall with the function and its nargs arguments on top; on error pops the error value
// and throws LuaBind::Error with its message.
inline void ProtectedCall(lua_State* L, int nargs, int nresults) {
  if (lua_pcall(L, nargs, nresults, 0) != LUA_OK) ThrowCallError(L);
}

// Restores the stack top when a host-side call leaves, normally or by exception.
class StackGuard {
 public:
  explicit StackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  StackGuard(lua_State* L, int top) : L_(L), top_(top) {}
  ~StackGuard() { lua_settop(L_, top_); }
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

 private:
  lua_State* L_;
  int top_;
};

// The state's main thread to call `ref` on, or nullptr when the Ref is empty or its state is
// closed. Throws LuaBind::Error when called off the main thread or when the stack cannot grow
// by `slots`.
lua_State* BeginCall(const Ref& ref, int slots);
[[noreturn]] void ThrowOffMainThread();
[[noreturn]] void ThrowNoStack();

// What a host-to-Lua call reads of a Ref: its state's life and registry slot (null and
// LUA_NOREF for an empty Ref). Both stay the same while the Ref lives.
struct CallTarget {
  const Life* life = nullptr;
  int ref = LUA_NOREF;
};
inline CallTarget TargetOf(const Ref& ref) {
  const RefSlot* slot = SlotOf(ref);
  return slot ? CallTarget{slot->life.get(), slot->ref} : CallTarget{};
}

// BeginCall that also pushes the referenced value; *top (when given) becomes the stack top
// before the push. On the path of every host-to-Lua call: the owner comes from the Ref's own
// slot, not from a lookup of the state's data in the registry.
inline lua_State* PushForCall(CallTarget target, int slots, int* top) {
  if (!target.life || !target.life->alive) return nullptr;
  const Life& life = *target.life;
  lua_State* L = life.L;
  if (CurrentThread() != life.ownerKey) ThrowOffMainThread();
  // Lua gives every frame, the outermost one and each C function's, room for LUA_MINSTACK
  // values above its base and keeps it allocated; only a call that could come within one
  // slot of its end (the margin lua_checkstack leaves) asks the stack to grow.
  const int used = lua_gettop(L);
  if (used + slots >= LUA_MINSTACK && !lua_checkstack(L, slots)) ThrowNoStack();
  if (top) *top = used;
  lua_rawgeti(L, LUA_REGISTRYINDEX, target.ref);
  return L;
}

template <class R>
constexpr int ResultCount() {
  if constexpr (std::is_void_v<R>)
    return 0;
  else if constexpr (IsTuple<R>::value)
    return static_cast<int>(std::tuple_size_v<R>);
  else
    return 1;
}

// Throws LuaBind::Error("result <position>: <text>"), popping `pop` values first.
[[noreturn]] void ThrowResult(lua_State* L, int position, std::string text, int pop);

template <class C>
[[noreturn, gnu::noinline, gnu::cold]] void ThrowResultOf(lua_State* L, int position, int index, int pop) {
  ThrowResult(L, position, MismatchText<C>(L, index), pop);
}

// Reads result number `position` at `index`: nil gives R{}, another type than R throws, after
// popping `pop` values.
template <class R>
R ReadResult(lua_State* L, int index, int position, int pop) {
  using C = Converter<Decay<R>>;
  // The value of the expected type first: the common case costs no look at nil.
  if constexpr (HasTryGet<C, Decay<R>>::value) {
    Decay<R> v{};
    if (C::TryGet(L, index, v)) return v;
  } else {
    if (C::Check(L, index)) return C::Get(L, index);
  }
  if constexpr (std::is_default_constructible_v<R>) {
    if (IsNone(L, index)) return R{};
  }
  ThrowResultOf<C>(L, position, index, pop);
}

// The results from `first` on.
template <class R>
R ReadResults(lua_State* L, int first, int pop) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (IsTuple<R>::value) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return R{ReadResult<std::tuple_element_t<I, R>>(L, first + static_cast<int>(I), static_cast<int>(I) + 1, pop)...};
    }(std::make_index_sequence<std::tuple_size_v<R>>{});
  } else {
    return ReadResult<R>(L, first, 1, pop);
  }
}

// Values whose push and read raise no C++ exception, so a call with only these needs no
// guard of the stack top: a failed call leaves the stack as it was, and results are popped
// before any mismatch is thrown.
template <class T>
constexpr bool IsPlainArgument = std::is_arithmetic_v<Decay<T>> || std::is_enum_v<Decay<T>> ||
                                 IsStringLike<Decay<T>> || std::is_same_v<Decay<T>, ByteSpan>;
template <class R>
constexpr bool IsPlainResult = std::is_void_v<R> || std::is_arithmetic_v<Decay<R>> || std::is_enum_v<Decay<R>>;

// Calls the value of `fn` (given as its CallTarget) with the arguments; R as in Ref::Call.
// Inlined, so that a callback's std::function calls Lua from its own body.
template <class R, class... A>
[[gnu::always_inline]] inline R CallTargetWith(CallTarget fn, A&&... args) {
  constexpr int kArgs = static_cast<int>(sizeof...(A));
  constexpr int kResults = ResultCount<R>();
  constexpr bool kPlain = IsPlainResult<R> && (IsPlainArgument<A> && ...);
  int top = 0;
  lua_State* L = PushForCall(fn, kArgs + kResults + 1, kPlain ? nullptr : &top);
  if (!L) {
    if constexpr (!std::is_void_v<R>) return R{};
    else return;
  }
  if constexpr (kPlain) {
    (LuaBind::Push(L, std::forward<A>(args)), ...);
    ProtectedCall(L, kArgs, kResults);
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      R r = ReadResult<R>(L, -1, 1, 1);
      lua_pop(L, 1);
      return r;
    }
  } else {
    StackGuard guard(L, top);
    (LuaBind::Push(L, std::forward<A>(args)), ...);
    ProtectedCall(L, kArgs, kResults);
    return ReadResults<R>(L, top + 1, 0);  // the results stand where the function stood
  }
}

template <class R, class... A>
R CallRef(const Ref& fn, A&&... args) {
  return CallTargetWith<R>(TargetOf(fn), std::forward<A>(args)...);
}

// The host-side face of a Lua function. It keeps its state's life beside the Ref, so that
// a call reaches the state in two steps (one pointer more than the Ref).
template <class R, class... A>
class LuaFunction {
 public:
  explicit LuaFunction(Ref fn) : fn_(std::move(fn)), life_(TargetOf(fn_).life) {}
  R operator()(A... args) const {
    const CallTarget target = life_ ? CallTarget{life_, SlotOf(fn_)->ref} : CallTarget{};
    return CallTargetWith<R>(target, std::forward<A>(args)...);
  }
  const Ref& ref() const { return fn_; }

 private:
  Ref fn_;                     // keeps the function, and with it the life
  const Life* life_ = nullptr;  // null for an empty Ref
};

}  // namespace detail

template <class R, class... A>
struct Converter<std::function<R(A...)>> {
  using F = std::function<R(A...)>;
  static bool Check(lua_State* L, int i) { return detail::IsNone(L, i) || lua_type(L, i) == LUA_TFUNCTION; }
  static F Get(lua_State* L, int i) {
    if (detail::IsNone(L, i)) return F{};
    return F(detail::LuaFunction<R, A...>(Ref::FromStack(L, i)));
  }
  // A std::function made from a Lua function pushes that function again; any other becomes
  // a host function (a C closure that owns a copy).
  static void Push(lua_State* L, const F& f) {
    if (!f) {
      lua_pushnil(L);
    } else if (const auto* lf = f.template target<detail::LuaFunction<R, A...>>()) {
      lf->ref().Push(L);
    } else {
      auto c = std::make_unique<detail::Callable>();
      c->fullName = "host function";
      c->overloads.push_back(detail::MakeInvoker<void>(f));
      detail::PushOwnedCallable(L, std::move(c));
    }
  }
  static std::string Name(lua_State* L) {
    std::string out = "fun(";
    bool first = true;
    ((out += (first ? "" : ", ") + TypeName<A>(L), first = false), ...);
    out += ")";
    if constexpr (!std::is_void_v<R>) out += ": " + TypeName<R>(L);
    return out;
  }
};

// The Lua function a callback was made from (empty Ref for any other std::function).
template <class R, class... A>
Ref RefOf(const std::function<R(A...)>& f) {
  if (const auto* lf = f.template target<detail::LuaFunction<R, A...>>()) return lf->ref();
  return Ref();
}

// ---- Ref members that convert values ---------------------------------------------------

template <class T>
T Ref::Get(std::string_view key) const {
  lua_State* L = state();
  if (!L) throw Error("Get " + std::string(key) + ": the reference is empty");
  detail::StackGuard guard(L);
  Push(L);
  if (!lua_istable(L, -1)) throw Error("Get " + std::string(key) + ": not a table");
  lua_pushlstring(L, key.data(), key.size());
  lua_rawget(L, -2);
  try {
    return LuaBind::Get<T>(L, -1);
  } catch (const Error& e) {
    throw Error("field " + std::string(key) + ": " + e.what());
  }
}

template <class T>
void Ref::Set(std::string_view key, T&& value) const {
  lua_State* L = state();
  if (!L) throw Error("Set " + std::string(key) + ": the reference is empty");
  detail::StackGuard guard(L);
  Push(L);
  if (!lua_istable(L, -1)) throw Error("Set " + std::string(key) + ": not a table");
  lua_pushlstring(L, key.data(), key.size());
  LuaBind::Push(L, std::forward<T>(value));
  lua_rawset(L, -3);
}

template <class R, class... A>
R Ref::Call(A&&... args) const {
  return detail::CallRef<R>(*this, std::forward<A>(args)...);
}

// ---- calling by name -------------------------------------------------------------------

// Calls table[name](args...) when that field is a function and returns true; returns false
// and calls nothing otherwise. The field is read raw.
template <class... A>
bool CallField(const Ref& table, std::string_view name, A&&... args) {
  Ref fn = table.type() == LUA_TTABLE ? table.Get<Ref>(name) : Ref();
  if (fn.type() != LUA_TFUNCTION) return false;
  detail::CallRef<void>(fn, std::forward<A>(args)...);
  return true;
}

// Calls table[name](args...) and reads its results as R (one value or a std::tuple);
// nullopt when the field is no function.
template <class R, class... A>
std::optional<R> CallFieldFor(const Ref& table, std::string_view name, A&&... args) {
  Ref fn = table.type() == LUA_TTABLE ? table.Get<Ref>(name) : Ref();
  if (fn.type() != LUA_TFUNCTION) return std::nullopt;
  return detail::CallRef<R>(fn, std::forward<A>(args)...);
}

}  // namespace LuaBind
