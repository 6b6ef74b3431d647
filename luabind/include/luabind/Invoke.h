#pragma once
// The machinery behind every bound function: an Invoker reads the Lua arguments of one C++
// signature, calls it and pushes the results; a Callable is the list of overloads under one
// name. Nothing here raises a Lua error: failures are C++ exceptions, turned into Lua errors
// in one place (Guard, below).

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "luabind/Convert.h"

namespace LuaBind {
namespace detail {

template <class... T>
struct TypeList {};

// ---- signatures of callables -----------------------------------------------------------

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Result = R;
  using Args = TypeList<A...>;
  static constexpr bool kMemberPointer = false;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> {
  using Result = R;
  using Args = TypeList<A...>;
  using Class = C;
  static constexpr bool kMemberPointer = true;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...)> {};

// Function pointers and member function pointers as they are; lambdas and other function
// objects through their (single, non-template) call operator.
template <class F, class = void>
struct CallableTraits {
  using Op = FnTraits<decltype(&F::operator())>;
  using Result = typename Op::Result;
  using Args = typename Op::Args;
  static constexpr bool kMemberPointer = false;
};
template <class F>
struct CallableTraits<F, std::enable_if_t<std::is_pointer_v<F> || std::is_member_function_pointer_v<F>>>
    : FnTraits<F> {};

template <class L>
struct Head;
template <class H, class... T>
struct Head<TypeList<H, T...>> {
  using Type = H;
  using Tail = TypeList<T...>;
};

// ---- the role of each parameter --------------------------------------------------------

template <class A>
struct ArgRole {
  using D = Decay<A>;
  static constexpr bool kInjected = std::is_same_v<D, lua_State*>;  // the calling state
  static constexpr bool kOut = !kInjected && std::is_lvalue_reference_v<A> &&
                               !std::is_const_v<std::remove_reference_t<A>> && IsValueLike<D>;
  static constexpr bool kFromLua = !kInjected && !kOut;
};

template <class A, class = void>
struct ArgStore;

template <class A>
struct ArgStore<A, std::enable_if_t<ArgRole<A>::kInjected>> {
  ArgStore(lua_State* L, int) : L_(L) {}
  lua_State* Pass() { return L_; }
  lua_State* L_;
};

template <class A>
struct ArgStore<A, std::enable_if_t<ArgRole<A>::kOut>> {
  ArgStore(lua_State*, int) {}
  Decay<A>& Pass() { return value; }
  Decay<A> value{};
};

template <class A>
struct ArgStore<A, std::enable_if_t<ArgRole<A>::kFromLua>> {
  using C = Converter<Decay<A>>;
  using G = decltype(C::Get(std::declval<lua_State*>(), 0));
  static constexpr bool kByRef = std::is_lvalue_reference_v<G>;
  using Stored = std::conditional_t<kByRef, std::remove_reference_t<G>*, G>;

  ArgStore(lua_State* L, int i) : value(Fetch(L, i)) {}
  struct Converted {};
  ArgStore(Converted, Stored v) : value(std::move(v)) {}
  static Stored Fetch(lua_State* L, int i) {
    if constexpr (kByRef)
      return &C::Get(L, i);
    else
      return C::Get(L, i);
  }
  decltype(auto) Pass() {
    if constexpr (kByRef) {
      return static_cast<A>(*value);
    } else if constexpr (std::is_reference_v<A>) {
      return static_cast<A>(value);
    } else {
      return static_cast<A>(std::move(value));
    }
  }
  Stored value;
};

// Lua positions (0-based from the first argument) of the parameters that come from Lua; -1
// for out parameters and the injected state.
template <class... A>
constexpr std::array<int, sizeof...(A)> LuaOffsets() {
  std::array<int, sizeof...(A)> out{};
  constexpr bool fromLua[] = {ArgRole<A>::kFromLua..., false};
  int next = 0;
  for (std::size_t i = 0; i < sizeof...(A); ++i) out[i] = fromLua[i] ? next++ : -1;
  return out;
}

template <class... A>
constexpr int LuaArity() {
  return (0 + ... + (ArgRole<A>::kFromLua ? 1 : 0));
}

// Pushes a result; returns the number of Lua values.
template <class R>
int PushResult(lua_State* L, R&& r) {
  using D = Decay<R>;
  if constexpr (std::is_lvalue_reference_v<R> && IsObjectClass<D>) {
    PushPointer(L, &r);  // a reference to a host object is that object, not a copy
    return 1;
  } else if constexpr (IsTuple<D>::value) {
    Converter<D>::Push(L, r);
    return Converter<D>::kCount;
  } else {
    Push(L, std::forward<R>(r));
    return 1;
  }
}

class Invoker;

// The overloads of one name in registration order. Nearly every name has one, kept in place:
// only a second overload makes a heap block for the others.
class OverloadList {
 public:
  using Slot = std::unique_ptr<Invoker>;
  class Iterator {
   public:
    Iterator(const OverloadList* list, std::size_t i) : list_(list), i_(i) {}
    const Slot& operator*() const { return (*list_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return i_ != other.i_; }

   private:
    const OverloadList* list_;
    std::size_t i_;
  };

  std::size_t size() const { return (first_ ? 1 : 0) + rest_.size(); }
  bool empty() const { return !first_; }
  const Slot& front() const { return first_; }
  const Slot& operator[](std::size_t i) const { return i == 0 ? first_ : rest_[i - 1]; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }
  void push_back(Slot invoker) {
    if (!first_)
      first_ = std::move(invoker);
    else
      rest_.push_back(std::move(invoker));
  }

 private:
  Slot first_;
  std::vector<Slot> rest_;
};

// Overloads under one name, chosen by the number and Lua types of the arguments.
struct Callable {
  // "Vorn.NetWorkClient.Connect", for error texts. A member's is made from its class's name
  // and `member` when first asked for: most are never needed.
  const std::string& FullName() const;
  mutable std::string fullName;        // given, or made by FullName
  const ClassInfo* owner = nullptr;    // a member: the class whose name FullName starts with
  std::string_view member;             // a member: its name (kept by the member's record)
  const ClassInfo* self = nullptr;     // a method: argument 1 is an object of this class
  const void* selfMeta = nullptr;      // a method: the metatable of that class's objects
  bool assignment = false;             // a setter: its one argument is the assigned value
  OverloadList overloads;
};

// ---- the one place where C++ exceptions stop -------------------------------------------
//
// Every lua_CFunction of ours runs its body through Guard, which catches every C++
// exception and keeps the message in the state's data; only after Guard has returned (every
// C++ scope left) does the entry point raise the Lua error with RaisePending. So lua_error's
// longjmp never crosses a C++ frame.

// Keeps `what` as the message of the Lua error about to be raised.
void SetPending(lua_State* L, const char* what) noexcept;
// Raises the pending error. Called from entry points that hold no C++ objects.
int RaisePending(lua_State* L);

// Runs Body(L) catching every C++ exception; on one, stores its message as the pending
// error and returns -1. The only try/catch between Lua and the host. A template, so that the
// body is inlined into its entry point.
template <int (*Body)(lua_State*)>
int Guard(lua_State* L) noexcept {
  try {
    return Body(L);
  } catch (const std::exception& e) {
    SetPending(L, e.what());
  } catch (...) {
    SetPending(L, "unknown C++ exception");
  }
  return -1;
}

// The entry point around a body: the Lua error, if any, is raised after Guard returned.
template <int (*Body)(lua_State*)>
int GuardedEntry(lua_State* L) {
  const int n = Guard<Body>(L);
  if (n < 0) return RaisePending(L);
  return n;
}

// The object at 1 when it is a live object whose metatable is `meta` (exactly the method's
// class, the common case), else nullptr. Leaves that metatable, when the value has one, on
// the stack above the arguments: the caller ignores it or restores the top.
inline void* ExactSelf(lua_State* L, const void* meta) {
  if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) return nullptr;
  if (lua_topointer(L, -1) != meta) return nullptr;
  return static_cast<Holder*>(lua_touserdata(L, 1))->Get();
}
// The object at 1 for a method of c, any class deriving from c's; throws naming the method
// when it is no such object or has been destroyed.
void* SelfOf(lua_State* L, const Callable& c);

struct ParamInfo {
  std::string name;  // empty when the registration gave no names
  std::string type;
};
struct Signature {
  std::vector<ParamInfo> params;     // what the script passes
  std::vector<std::string> results;  // the result, then each out parameter
};

class Invoker {
 public:
  explicit Invoker(int arity) : arity_(arity) {}
  virtual ~Invoker() = default;
  int arity() const { return arity_; }
  // The index (0-based) of the first parameter that the arguments at base.. do not fit, or
  // -1 when they all fit. Missing arguments count as nil.
  virtual int FirstMismatch(lua_State* L, int base) const = 0;
  virtual std::string ExpectedAt(lua_State* L, int param) const = 0;
  // The whole mismatch text for the value at `index` as parameter `param`:
  // "expected integer, got string", "expected an integer 0..255, got 256".
  virtual std::string MismatchAt(lua_State* L, int param, int index) const = 0;
  // Converts the arguments, calls, pushes the results (the result, then out parameters) and
  // returns their number. Throws LuaBind::Error naming the argument on a mismatch.
  int Call(lua_State* L, void* self, int base, const Callable& where) const {
    return CallGiven(L, self, base, lua_gettop(L) - base + 1, where);
  }
  // The same with the number of arguments at base.. known. Values above them on the stack
  // are left alone, as long as given >= arity() (a missing argument would read them).
  virtual int CallGiven(lua_State* L, void* self, int base, int given, const Callable& where) const = 0;
  virtual Signature Describe(lua_State* L) const = 0;
  // A lua_CFunction of this signature alone, for a callable whose only overload this is;
  // its upvalue 1 is the invoker.
  virtual lua_CFunction Entry() const = 0;

  std::vector<std::string> names;  // parameter names for the registry, optional
  const Callable* owner = nullptr;  // set when the callable is published

 private:
  int arity_;
};

// The callable an error names, handed down the call path: known (Named), or read from the
// entry's upvalue only once an error needs it (NamedByUpvalue), so that a call which fails
// nothing does not look at the upvalue at all.
struct Named {
  const Callable& c;
  const Callable& operator()() const { return c; }
};
struct NamedByUpvalue {
  lua_State* L;
  // Upvalue 1 of an invoker's own entry is the invoker (Invoker::Entry).
  const Callable& operator()() const {
    return *static_cast<const Invoker*>(lua_touserdata(L, lua_upvalueindex(1)))->owner;
  }
};

// "Vorn.NetWorkClient.Connect: argument 2: expected string, got nil"; for an assignment
// "Vorn.LuaMono.bUpdateState: value: expected boolean, got integer 1".
[[noreturn]] void ThrowArgument(lua_State* L, const Callable& where, int position, const std::string& expected,
                                int index);
[[noreturn]] void ThrowArgumentText(const Callable& where, int position, const std::string& text);

// The mismatch of the value at `index` with what C converts, named as argument `position`.
template <class C>
[[noreturn, gnu::noinline, gnu::cold]] void ThrowArgumentOf(lua_State* L, const Callable& where, int position,
                                                            int index) {
  ThrowArgumentText(where, position, MismatchText<C>(L, index));
}
[[noreturn]] void ThrowTooMany(const Callable& where, int arity, int given);

// How the stored function is called with the object.
enum class SelfMode { None, MemberPointer, FirstReference, FirstPointer };

template <class Self, SelfMode Mode, class Fn, class R, class ArgList>
class InvokerImpl;

// A function object with no state (a lambda without captures, LuaBind::Fn<&f>): every
// object of it is the same function, so an entry makes its own instead of reading the stored
// one, and the call is direct.
template <class Fn>
constexpr bool IsStateless = std::is_empty_v<Fn> && std::is_trivially_default_constructible_v<Fn>;

template <class Self, SelfMode Mode, class Fn, class R, class... A>
class InvokerImpl<Self, Mode, Fn, R, TypeList<A...>> final : public Invoker {
  static constexpr auto kOffsets = LuaOffsets<A...>();
  static constexpr int kArity = LuaArity<A...>();

 public:
  explicit InvokerImpl(Fn f) : Invoker(kArity), fn_(std::move(f)) {}

  int FirstMismatch(lua_State* L, int base) const override {
    return FirstMismatchOf(L, base, std::index_sequence_for<A...>{});
  }

  std::string ExpectedAt(lua_State* L, int param) const override {
    return ExpectedOf(L, param, std::index_sequence_for<A...>{});
  }

  std::string MismatchAt(lua_State* L, int param, int index) const override {
    return MismatchOf(L, param, index, std::index_sequence_for<A...>{});
  }

  int CallGiven(lua_State* L, void* self, int base, int given, const Callable& where) const override {
    if (given > kArity) ThrowTooMany(where, kArity, given);
    return CallWith(L, fn_, self, base, Named{where}, std::index_sequence_for<A...>{});
  }

  lua_CFunction Entry() const override { return &GuardedEntry<&Body>; }

  Signature Describe(lua_State* L) const override {
    Signature s;
    DescribeParams(L, s, std::index_sequence_for<A...>{});
    if constexpr (!std::is_void_v<R>) {
      if constexpr (IsTuple<Decay<R>>::value)
        DescribeTuple<Decay<R>>(L, s, std::make_index_sequence<std::tuple_size_v<Decay<R>>>{});
      else
        s.results.push_back(TypeName<R>(L));
    }
    (
        [&] {
          if constexpr (ArgRole<A>::kOut) s.results.push_back(TypeName<A>(L));
        }(),
        ...);
    return s;
  }

 private:
  template <std::size_t I>
  using ArgAt = std::tuple_element_t<I, std::tuple<A...>>;

  template <std::size_t I>
  static bool Fits(lua_State* L, int base) {
    if constexpr (ArgRole<ArgAt<I>>::kFromLua)
      return Converter<Decay<ArgAt<I>>>::Check(L, base + kOffsets[I]);
    else
      return true;
  }

  template <std::size_t... I>
  static int FirstMismatchOf([[maybe_unused]] lua_State* L, [[maybe_unused]] int base, std::index_sequence<I...>) {
    int bad = -1;
    (void)((Fits<I>(L, base) ? true : (bad = kOffsets[I], false)) && ...);
    return bad;
  }

  // Only parameters from Lua have a Lua type: the injected state and out parameters are
  // left out at compile time (an out parameter's type appears among the results).
  template <std::size_t... I>
  static std::string ExpectedOf([[maybe_unused]] lua_State* L, [[maybe_unused]] int param,
                                std::index_sequence<I...>) {
    std::string out;
    (
        [&] {
          if constexpr (ArgRole<ArgAt<I>>::kFromLua)
            if (kOffsets[I] == param) out = TypeName<ArgAt<I>>(L);
        }(),
        ...);
    return out;
  }

  template <std::size_t... I>
  static std::string MismatchOf([[maybe_unused]] lua_State* L, [[maybe_unused]] int param, [[maybe_unused]] int index,
                                std::index_sequence<I...>) {
    std::string out;
    (
        [&] {
          if constexpr (ArgRole<ArgAt<I>>::kFromLua)
            if (kOffsets[I] == param) out = MismatchText<Converter<Decay<ArgAt<I>>>>(L, index);
        }(),
        ...);
    return out;
  }

  template <std::size_t... I>
  void DescribeParams([[maybe_unused]] lua_State* L, Signature& s, std::index_sequence<I...>) const {
    (
        [&] {
          if constexpr (ArgRole<ArgAt<I>>::kFromLua) {
            const int offset = kOffsets[I];
            std::string name = offset < static_cast<int>(names.size()) ? names[offset] : std::string();
            s.params.push_back({std::move(name), TypeName<ArgAt<I>>(L)});
          }
        }(),
        ...);
  }

  // A tuple result is several Lua results, one entry each.
  template <class Tuple, std::size_t... I>
  static void DescribeTuple(lua_State* L, Signature& s, std::index_sequence<I...>) {
    (s.results.push_back(TypeName<std::tuple_element_t<I, Tuple>>(L)), ...);
  }

  template <std::size_t I, class Where>
  static ArgStore<ArgAt<I>> Store(lua_State* L, int base, const Where& where) {
    using Arg = ArgAt<I>;
    if constexpr (ArgRole<Arg>::kFromLua) {
      const int index = base + kOffsets[I];
      using C = Converter<Decay<Arg>>;
      if constexpr (HasTryGet<C, Decay<Arg>>::value) {
        Decay<Arg> v{};
        if (!C::TryGet(L, index, v)) ThrowArgumentOf<C>(L, where(), kOffsets[I] + 1, index);
        return ArgStore<Arg>(typename ArgStore<Arg>::Converted{}, std::move(v));
      }
      if (!C::Check(L, index)) ThrowArgumentOf<C>(L, where(), kOffsets[I] + 1, index);
      try {
        return ArgStore<Arg>(L, index);
      } catch (const Error& e) {  // a nested mismatch: an element of a table, a field
        ThrowArgumentText(where(), kOffsets[I] + 1, e.what());
      }
    } else {
      return ArgStore<Arg>(L, 0);
    }
  }

  template <class... P>
  static decltype(auto) Apply(const Fn& fn, void* self, P&&... p) {
    if constexpr (Mode == SelfMode::None) {
      return std::invoke(fn, std::forward<P>(p)...);
    } else if constexpr (Mode == SelfMode::MemberPointer) {
      return std::invoke(fn, static_cast<Self*>(self), std::forward<P>(p)...);
    } else if constexpr (Mode == SelfMode::FirstReference) {
      return std::invoke(fn, *static_cast<Self*>(self), std::forward<P>(p)...);
    } else {
      return std::invoke(fn, static_cast<Self*>(self), std::forward<P>(p)...);
    }
  }

  template <class Where, std::size_t... I>
  static int CallWith(lua_State* L, const Fn& fn, void* self, [[maybe_unused]] int base,
                      [[maybe_unused]] const Where& where, std::index_sequence<I...>) {
    std::tuple<ArgStore<A>...> args{Store<I>(L, base, where)...};
    int n = 0;
    if constexpr (std::is_void_v<R>) {
      Apply(fn, self, std::get<I>(args).Pass()...);
    } else {
      decltype(auto) r = Apply(fn, self, std::get<I>(args).Pass()...);
      n = PushResult<R>(L, static_cast<R&&>(r));
    }
    (
        [&] {
          if constexpr (ArgRole<A>::kOut) n += PushResult(L, std::get<I>(args).value);
        }(),
        ...);
    return n;
  }

  // Upvalue 1: the invoker. Instance methods take the object as argument 1.
  static int Body(lua_State* L) {
    if constexpr (Mode == SelfMode::None && IsStateless<Fn>) {
      // The function is known from its type: the invoker is read only to name an error.
      const int top = lua_gettop(L);
      const NamedByUpvalue where{L};
      if (top > kArity) ThrowTooMany(where(), kArity, top);
      return CallWith(L, Fn{}, nullptr, 1, where, std::index_sequence_for<A...>{});
    } else {
      const auto& self = *static_cast<const InvokerImpl*>(lua_touserdata(L, lua_upvalueindex(1)));
      const Callable& c = *self.owner;
      const int top = lua_gettop(L);
      if constexpr (Mode == SelfMode::None) {
        return self.CallGiven(L, nullptr, 1, top, c);
      } else {
        void* object = ExactSelf(L, c.selfMeta);
        if (object && top - 1 >= kArity) return self.CallGiven(L, object, 2, top - 1, c);
        lua_settop(L, top);
        if (!object) object = SelfOf(L, c);
        return self.CallGiven(L, object, 2, top - 1, c);
      }
    }
  }

  Fn fn_;
};

// The invoker for a static function (Self = void) or a method of Self: a member function
// pointer, or a callable whose first parameter is Self& / Self*.
template <class Self, class F>
std::unique_ptr<Invoker> MakeInvoker(F f) {
  using Tr = CallableTraits<F>;
  using R = typename Tr::Result;
  if constexpr (std::is_void_v<Self>) {
    static_assert(!Tr::kMemberPointer, "a static member needs a free function or a callable");
    return std::make_unique<InvokerImpl<void, SelfMode::None, F, R, typename Tr::Args>>(std::move(f));
  } else if constexpr (Tr::kMemberPointer) {
    static_assert(std::is_base_of_v<typename Tr::Class, Self>, "a method of another class");
    return std::make_unique<InvokerImpl<Self, SelfMode::MemberPointer, F, R, typename Tr::Args>>(std::move(f));
  } else {
    using First = typename Head<typename Tr::Args>::Type;
    using Rest = typename Head<typename Tr::Args>::Tail;
    if constexpr (std::is_pointer_v<First>) {
      static_assert(std::is_convertible_v<Self*, First>, "the first parameter must be the object");
      return std::make_unique<InvokerImpl<Self, SelfMode::FirstPointer, F, R, Rest>>(std::move(f));
    } else {
      static_assert(std::is_lvalue_reference_v<First> && std::is_convertible_v<Self&, First>,
                    "the first parameter must be the object (T& or T*)");
      return std::make_unique<InvokerImpl<Self, SelfMode::FirstReference, F, R, Rest>>(std::move(f));
    }
  }
}

// The lua_CFunction of every bound function; upvalue 1 is the Callable (light or full
// userdata).
int CallEntry(lua_State* L);
// Pushes a C closure calling `callable`, which the caller keeps alive as long as the state.
void PushCallable(lua_State* L, const Callable& callable);
// Pushes a closure owning `callable` (collected with the closure).
void PushOwnedCallable(lua_State* L, std::unique_ptr<Callable> callable);

}  // namespace detail

namespace detail {

// The function object behind LuaBind::Fn<P>: calls P, a function or a member function whose
// object comes first.
template <auto P, class R, class ArgList>
struct FreeFn;
template <auto P, class R, class... A>
struct FreeFn<P, R, TypeList<A...>> {
  R operator()(A... a) const { return std::invoke(P, static_cast<A&&>(a)...); }
};
template <auto P, class R, class C, class ArgList>
struct MemberFn;
template <auto P, class R, class C, class... A>
struct MemberFn<P, R, C, TypeList<A...>> {
  R operator()(C& self, A... a) const { return std::invoke(P, self, static_cast<A&&>(a)...); }
};

template <auto P>
constexpr auto MakeFn() {
  using Tr = FnTraits<decltype(P)>;
  if constexpr (Tr::kMemberPointer)
    return MemberFn<P, typename Tr::Result, typename Tr::Class, typename Tr::Args>{};
  else
    return FreeFn<P, typename Tr::Result, typename Tr::Args>{};
}

}  // namespace detail

// A function given at compile time, registered like the pointer itself:
//   .Static("Sum", LuaBind::Fn<&Calc::Sum>)      .Method("Add", LuaBind::Fn<&Calc::Add>)
// Scripts see the same member with the same checks and messages. The entry of a static then
// calls the function directly and looks at nothing but the arguments on a call that fails
// nothing, where a pointer given at run time is first read from the entry's upvalue.
template <auto P>
inline constexpr auto Fn = detail::MakeFn<P>();

// A set of overloads for one registration: .Static("Md5", LuaBind::Overloads(&f1, &f2)).
template <class... F>
struct OverloadSet {
  std::tuple<F...> fns;
};
template <class... F>
OverloadSet<F...> Overloads(F... fns) {
  return OverloadSet<F...>{std::tuple<F...>(std::move(fns)...)};
}

}  // namespace LuaBind
