#pragma once
// Class registration: one declarative list per class.
//
//   LuaBind::Class<NetWorkClient>(L, "Vorn.NetWorkClient")
//       .Static("Builder", &NetWorkClient::Builder)
//       .Static("Connect", LuaBind::Overloads(&ConnectAddress, &ConnectIpPort))
//       .Property("receiveCall", &NetWorkClient::receiveCall, &NetWorkClient::SetReceiveCall);
//
// The class table is CS.<path> (nested classes follow their declaring class). Static members
// are entries of the class table; instance members are reached on objects, through one
// metatable per class. Reading an unknown member gives nil; writing a read-only or unknown
// member raises "Vorn.X.Name is read-only" / "Vorn.X has no member 'Name'".

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <lua.hpp>

#include "luabind/Call.h"
#include "luabind/Convert.h"
#include "luabind/Invoke.h"
#include "luabind/Registry.h"

namespace LuaBind {

// Optional parameter names of a method, for the registry: .Static("Builder", &F, {"url", "path"}).
// With LuaBind::Overloads(...) the names apply by position to each overload; overloads whose
// parameters differ in meaning are registered one by one under the same name instead.
using Params = std::initializer_list<const char*>;

namespace detail {

// Registers (or reopens) the class of a C++ type; an empty path keeps it off CS.
ClassInfo& RegisterClass(lua_State* L, TypeKey key, const char* cppName, std::string_view path);
void AddBase(lua_State* L, ClassInfo& cls, ClassInfo& base, void* (*upcast)(void*));
// The callable under `name` (created on first use); overloads are appended to it.
Callable& AddMethod(lua_State* L, ClassInfo& cls, std::string_view name, bool isStatic);
// Puts the function under `name` once its overloads are in: the invoker's own entry for a
// single overload, the overload choice for several.
void PublishMethod(lua_State* L, ClassInfo& cls, std::string_view name, bool isStatic, Callable& c);
void AddAccessor(lua_State* L, ClassInfo& cls, std::string_view name, bool isStatic, MemberKind kind,
                 std::unique_ptr<Invoker> getter, std::unique_ptr<Invoker> setter);
// The value on top of the stack becomes the constant (popped).
void AddConstant(lua_State* L, ClassInfo& cls, std::string_view name, std::string type);
void SetConstructor(lua_State* L, ClassInfo& cls, std::unique_ptr<Invoker> factory);
// The one-line description of the member registered last (Error when there is none, or
// for an empty text or one of several lines).
void DescribeLast(ClassInfo& cls, std::string_view text);

template <class T>
struct IsOverloadSet : std::false_type {};
template <class... F>
struct IsOverloadSet<OverloadSet<F...>> : std::true_type {};

}  // namespace detail

template <class T>
class Class {
 public:
  // The class at CS.<dottedPath>; registering the same type again adds to it.
  Class(lua_State* L, std::string_view dottedPath)
      : L_(L), cls_(&detail::RegisterClass(L, detail::KeyOf<T>(), typeid(T).name(), dottedPath)) {}
  // A class with no entry under CS, e.g. a generic base whose members its derived classes
  // show (Singleton<T>), or a type scripts only hold.
  explicit Class(lua_State* L) : Class(L, std::string_view()) {}

  // Members of B resolve on T's class table and objects; T objects pass where B is expected.
  template <class B>
  Class& Base() {
    static_assert(std::is_base_of_v<B, T>, "Base<B>: B must be a base of T");
    detail::AddBase(L_, *cls_, const_cast<detail::ClassInfo&>(detail::ClassOf<B>(L_)),
                    [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
    return *this;
  }

  // A script constructor taking no arguments: T() owned by the script.
  Class& Constructor() {
    static_assert(std::is_default_constructible_v<T>, "Constructor(): T has no default constructor");
    return Constructor([]() { return std::make_shared<T>(); });
  }
  // A script constructor through a factory R() returning T*, shared_ptr<T>, a handle or T.
  template <class F>
  Class& Constructor(F factory) {
    detail::SetConstructor(L_, *cls_, detail::MakeInvoker<void>(std::move(factory)));
    return *this;
  }

  // A static method: a function pointer, a callable, or LuaBind::Overloads(...). Registering
  // the same name again adds an overload.
  template <class F>
  Class& Static(std::string_view name, F f, Params names = {}) {
    AddOverloads<void>(name, true, std::move(f), names);
    return *this;
  }
  // An instance method: a member function pointer, a callable whose first parameter is T& or
  // T*, or LuaBind::Overloads(...).
  template <class F>
  Class& Method(std::string_view name, F f, Params names = {}) {
    AddOverloads<T>(name, false, std::move(f), names);
    return *this;
  }

  // Instance property through a getter (R (T::*)() const, or R(T&)) and optional setter
  // (void (T::*)(V), or void(T&, V)).
  template <class G>
  Class& Property(std::string_view name, G getter) {
    detail::AddAccessor(L_, *cls_, name, false, MemberKind::Property, detail::MakeInvoker<T>(std::move(getter)),
                        nullptr);
    return *this;
  }
  template <class G, class S>
  Class& Property(std::string_view name, G getter, S setter) {
    detail::AddAccessor(L_, *cls_, name, false, MemberKind::Property, detail::MakeInvoker<T>(std::move(getter)),
                        detail::MakeInvoker<T>(std::move(setter)));
    return *this;
  }
  // Instance data member, read/write.
  template <class M, class C>
  Class& Field(std::string_view name, M C::*field) {
    static_assert(std::is_base_of_v<C, T>, "Field: a member of another class");
    detail::AddAccessor(L_, *cls_, name, false, MemberKind::Field, FieldGetter(field), FieldSetter(field));
    return *this;
  }
  // Instance data member or getter, read-only.
  template <class X>
  Class& ReadOnly(std::string_view name, X member) {
    if constexpr (std::is_member_object_pointer_v<X>) {
      detail::AddAccessor(L_, *cls_, name, false, MemberKind::Field, FieldGetter(member), nullptr);
    } else {
      Property(name, std::move(member));
    }
    return *this;
  }

  // Static property through a getter R() and optional setter void(V).
  template <class G>
  Class& StaticProperty(std::string_view name, G getter) {
    detail::AddAccessor(L_, *cls_, name, true, MemberKind::Property, detail::MakeInvoker<void>(std::move(getter)),
                        nullptr);
    return *this;
  }
  template <class G, class S>
  Class& StaticProperty(std::string_view name, G getter, S setter) {
    detail::AddAccessor(L_, *cls_, name, true, MemberKind::Property, detail::MakeInvoker<void>(std::move(getter)),
                        detail::MakeInvoker<void>(std::move(setter)));
    return *this;
  }
  // Static variable, read/write.
  template <class V>
  Class& StaticField(std::string_view name, V* variable) {
    detail::AddAccessor(L_, *cls_, name, true, MemberKind::Field,
                        detail::MakeInvoker<void>([variable]() -> V& { return *variable; }),
                        detail::MakeInvoker<void>([variable](V v) { *variable = std::move(v); }));
    return *this;
  }
  // Static variable or getter R(), read-only.
  template <class X>
  Class& StaticReadOnly(std::string_view name, X member) {
    if constexpr (std::is_pointer_v<X> && !std::is_function_v<std::remove_pointer_t<X>>) {
      detail::AddAccessor(L_, *cls_, name, true, MemberKind::Field,
                          detail::MakeInvoker<void>([member]() -> decltype(auto) { return *member; }), nullptr);
    } else {
      StaticProperty(name, std::move(member));
    }
    return *this;
  }

  // A constant entry of the class table.
  template <class V>
  Class& Constant(std::string_view name, V&& value) {
    LuaBind::Push(L_, std::forward<V>(value));
    detail::AddConstant(L_, *cls_, name, TypeName<std::decay_t<V>>(L_));
    return *this;
  }

  // What the member registered just before does, in one line for script authors:
  //   .Method("Play", &Unit::Play).Doc("plays the unit's clip from its start")
  // The annotations and the member tables of the scripting docs show it. Describing a name
  // registered again (another overload) replaces the earlier text.
  Class& Doc(std::string_view text) {
    detail::DescribeLast(*cls_, text);
    return *this;
  }

  lua_State* state() const { return L_; }

 private:
  template <class Self, class F>
  void AddOverloads(std::string_view name, bool isStatic, F f, Params names) {
    detail::Callable& c = detail::AddMethod(L_, *cls_, name, isStatic);
    if constexpr (detail::IsOverloadSet<F>::value) {
      // Names given with a set apply by position to every overload of it.
      std::apply(
          [&](auto&... fn) {
            (c.overloads.push_back(detail::MakeInvoker<Self>(std::move(fn))), ...);
          },
          f.fns);
      for (std::size_t i = c.overloads.size() - std::tuple_size_v<decltype(f.fns)>; i < c.overloads.size(); ++i) {
        c.overloads[i]->names.reserve(names.size());
        for (const char* n : names) c.overloads[i]->names.emplace_back(n);
      }
    } else {
      auto inv = detail::MakeInvoker<Self>(std::move(f));
      inv->names.reserve(names.size());
      for (const char* n : names) inv->names.emplace_back(n);
      c.overloads.push_back(std::move(inv));
    }
    detail::PublishMethod(L_, *cls_, name, isStatic, c);
  }

  template <class M, class C>
  static std::unique_ptr<detail::Invoker> FieldGetter(M C::*field) {
    return detail::MakeInvoker<T>([field](T& self) -> M& { return self.*field; });
  }
  template <class M, class C>
  static std::unique_ptr<detail::Invoker> FieldSetter(M C::*field) {
    return detail::MakeInvoker<T>([field](T& self, M v) { self.*field = std::move(v); });
  }

  lua_State* L_;
  detail::ClassInfo* cls_;
};

}  // namespace LuaBind
