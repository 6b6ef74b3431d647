#pragma once
// Conversions between C++ values and Lua values, chosen from the C++ type:
//
//   C++                                   Lua
//   bool                                  boolean
//   integers (64-bit exact), enums        integer (a float with an integral value is accepted)
//   float, double                         number
//   std::string, std::string_view,        string
//   const char*
//   std::vector<uint8_t>, ByteSpan        string holding the bytes (embedded NULs kept)
//   std::optional<T>                      the value, or nil
//   std::vector<T>, std::map<K, V>,       table (sequence / key-value)
//   std::unordered_map<K, V>
//   std::function<R(A...)>                function (nil gives an empty function), see Call.h
//   T* / T& / T of a registered class     userdata of T's class (nil for nullptr); T by value
//                                         is copied into a shared_ptr the script owns
//   std::shared_ptr<T>, unique_ptr<T>     userdata owning the object
//   a handle H (HandleTraits<H>)          userdata that reads as nil once the target died
//   LuaBind::Ref                          any value, kept
//   LuaBind::Table                        a table argument, read in place during the call
//
// Reading is strict about Lua types (a number is not a string, nil is not false), so
// overloads can be chosen by argument types. A mismatch names the expected and received
// types: "expected string, got nil".

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "luabind/Error.h"
#include "luabind/Object.h"
#include "luabind/Ref.h"

namespace LuaBind {

// Bytes borrowed from a Lua string for the duration of a call, or bytes to push.
using ByteSpan = std::span<const uint8_t>;

// A table argument read in place; valid only while the bound function runs.
class Table {
 public:
  Table(lua_State* L, int index) : L_(L), index_(lua_absindex(L, index)) {}
  lua_State* state() const { return L_; }
  int index() const { return index_; }
  // Raw field; nullopt when the field is nil, LuaBind::Error when it has another type.
  template <class T>
  std::optional<T> Field(std::string_view key) const;
  bool Has(std::string_view key) const;

 private:
  lua_State* L_;
  int index_;
};

template <class T, class Enable = void>
struct Converter;

namespace detail {

template <class T>
using Decay = std::remove_cv_t<std::remove_reference_t<T>>;

// "nil", "number 3.5", "string", "Vorn.AudioManager", "destroyed Vorn.AudioManager"...
std::string DescribeValue(lua_State* L, int index);
// Throws LuaBind::Error("expected <expected>, got <type of the class>").
[[noreturn]] void ThrowNotRegistered(const char* cppName);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

template <class T>
struct IsStdFunction : std::false_type {};
template <class Sig>
struct IsStdFunction<std::function<Sig>> : std::true_type {};

template <class T>
struct IsSmartPtr : std::false_type {};
template <class T>
struct IsSmartPtr<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsSmartPtr<std::unique_ptr<T, D>> : std::true_type {};

template <class T>
constexpr bool IsStringLike = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                              std::is_same_v<T, const char*> || std::is_same_v<T, char*>;

// Values that a non-const lvalue reference parameter returns as an extra result (an out
// parameter), as opposed to host objects, which a reference parameter receives in place.
template <class T>
constexpr bool IsValueLike = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
                             IsVector<T>::value || IsMap<T>::value || IsOptional<T>::value ||
                             std::is_same_v<T, Ref>;

// A registered host class taken by value, reference or pointer.
template <class T>
constexpr bool IsObjectClass = std::is_class_v<T> && !IsValueLike<T> && !IsStringLike<T> && !IsTuple<T>::value &&
                               !IsStdFunction<T>::value && !IsSmartPtr<T>::value && !IsHandle<T>::value &&
                               !std::is_same_v<T, Table> && !std::is_same_v<T, ByteSpan> &&
                               !std::is_same_v<T, std::string_view>;

inline bool IsNone(lua_State* L, int i) { return lua_type(L, i) <= LUA_TNIL; }

// Converters may offer Mismatch(L, i): the whole text of a mismatch when they can say more
// than their type name ("expected an integer 0..255, got 256"), else the empty string.
template <class C, class = void>
struct HasMismatch : std::false_type {};
template <class C>
struct HasMismatch<C, std::void_t<decltype(C::Mismatch(std::declval<lua_State*>(), 0))>> : std::true_type {};

// "expected string, got nil", or the converter's own text.
template <class C>
std::string MismatchText(lua_State* L, int index) {
  if constexpr (HasMismatch<C>::value) {
    std::string text = C::Mismatch(L, index);
    if (!text.empty()) return text;
  }
  return "expected " + C::Name(L) + ", got " + DescribeValue(L, index);
}

// Converters may offer TryGet(L, i, T&): Check and Get in one step.
template <class C, class T, class = void>
struct HasTryGet : std::false_type {};
template <class C, class T>
struct HasTryGet<C, T, std::void_t<decltype(C::TryGet(std::declval<lua_State*>(), 0, std::declval<T&>()))>>
    : std::true_type {};

}  // namespace detail

// ---- generic entry points --------------------------------------------------------------

// Pushes one C++ value (a std::tuple pushes each element).
template <class T>
void Push(lua_State* L, T&& value) {
  // std::decay_t turns a string literal into const char*.
  Converter<std::decay_t<T>>::Push(L, std::forward<T>(value));
}

// Whether the value at `index` converts to T.
template <class T>
bool Is(lua_State* L, int index) {
  return Converter<detail::Decay<T>>::Check(L, index);
}

// Reads the value at `index` as T; throws LuaBind::Error ("expected X, got Y") on a mismatch.
// Objects of registered classes: Get<T*> gives the pointer, Get<T> a copy.
template <class T>
detail::Decay<T> Get(lua_State* L, int index) {
  using C = Converter<detail::Decay<T>>;
  if (!C::Check(L, index)) throw Error(detail::MismatchText<C>(L, index));
  return C::Get(L, index);
}

// The Lua-side name of T, as used in messages and signatures: "integer", "string?",
// "Vorn.AudioManager", "fun(string): integer".
template <class T>
std::string TypeName(lua_State* L) {
  return Converter<detail::Decay<T>>::Name(L);
}

// ---- scalars ---------------------------------------------------------------------------

template <>
struct Converter<bool> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
  static bool Get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
  static std::string Name(lua_State*) { return "boolean"; }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TNUMBER) return false;
    int ok = 0;
    lua_Integer v = lua_tointegerx(L, i, &ok);
    if (!ok) return false;
    if constexpr (sizeof(T) < sizeof(lua_Integer)) {
      return v >= static_cast<lua_Integer>(std::numeric_limits<T>::min()) &&
             v <= static_cast<lua_Integer>(std::numeric_limits<T>::max());
    } else {
      return true;  // 64-bit: every Lua integer, unsigned ones by their bits
    }
  }
  static T Get(lua_State* L, int i) { return static_cast<T>(lua_tointegerx(L, i, nullptr)); }
  // Check and Get in one look, for the call path: false when the value does not fit.
  static bool TryGet(lua_State* L, int i, T& out) {
    lua_Integer v = 0;
    if (lua_isinteger(L, i)) {  // the common case, which needs no flag and no look at the type
      v = lua_tointegerx(L, i, nullptr);
    } else {
      int ok = 0;
      v = lua_tointegerx(L, i, &ok);
      if (!ok || lua_type(L, i) != LUA_TNUMBER) return false;  // a numeric string converts too
    }
    if constexpr (sizeof(T) < sizeof(lua_Integer)) {
      if (v < static_cast<lua_Integer>(std::numeric_limits<T>::min()) ||
          v > static_cast<lua_Integer>(std::numeric_limits<T>::max()))
        return false;
    }
    out = static_cast<T>(v);
    return true;
  }
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static std::string Name(lua_State*) { return "integer"; }
  // An integer outside T's range: "expected an integer 0..255, got 256".
  static std::string Mismatch(lua_State* L, int i) {
    if constexpr (sizeof(T) < sizeof(lua_Integer)) {
      int ok = 0;
      const lua_Integer v = lua_tointegerx(L, i, &ok);
      if (ok && lua_type(L, i) == LUA_TNUMBER)
        return "expected an integer " + std::to_string(std::numeric_limits<T>::min()) + ".." +
               std::to_string(std::numeric_limits<T>::max()) + ", got " + std::to_string(v);
    }
    return std::string();
  }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_enum_v<T>>> {
  using U = std::underlying_type_t<T>;
  static std::string Mismatch(lua_State* L, int i) { return Converter<U>::Mismatch(L, i); }
  static bool Check(lua_State* L, int i) { return Converter<U>::Check(L, i); }
  static T Get(lua_State* L, int i) { return static_cast<T>(Converter<U>::Get(L, i)); }
  static void Push(lua_State* L, T v) { Converter<U>::Push(L, static_cast<U>(v)); }
  static std::string Name(lua_State*) { return "integer"; }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
  static T Get(lua_State* L, int i) { return static_cast<T>(lua_tonumber(L, i)); }
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static std::string Name(lua_State*) { return "number"; }
};

// ---- strings and bytes -----------------------------------------------------------------

template <>
struct Converter<std::string> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static std::string Get(lua_State* L, int i) {
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return std::string(s, n);
  }
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Name(lua_State*) { return "string"; }
};

template <>
struct Converter<std::string_view> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static std::string_view Get(lua_State* L, int i) {
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return std::string_view(s, n);
  }
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Name(lua_State*) { return "string"; }
};

template <>
struct Converter<const char*> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static const char* Get(lua_State* L, int i) { return lua_tostring(L, i); }
  static void Push(lua_State* L, const char* v) {
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
  static std::string Name(lua_State*) { return "string"; }
};
template <>
struct Converter<char*> : Converter<const char*> {};

template <>
struct Converter<std::vector<uint8_t>> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static std::vector<uint8_t> Get(lua_State* L, int i) {
    size_t n = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(lua_tolstring(L, i, &n));
    return std::vector<uint8_t>(s, s + n);
  }
  static void Push(lua_State* L, const std::vector<uint8_t>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static std::string Name(lua_State*) { return "string"; }
};

template <>
struct Converter<ByteSpan> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static ByteSpan Get(lua_State* L, int i) {
    size_t n = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(lua_tolstring(L, i, &n));
    return ByteSpan(s, n);
  }
  static void Push(lua_State* L, ByteSpan v) { lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size()); }
  static std::string Name(lua_State*) { return "string"; }
};

// ---- containers ------------------------------------------------------------------------

template <class T>
struct Converter<std::optional<T>> {
  using C = Converter<T>;
  static bool Check(lua_State* L, int i) { return detail::IsNone(L, i) || C::Check(L, i); }
  static std::optional<T> Get(lua_State* L, int i) {
    if (detail::IsNone(L, i)) return std::nullopt;
    return std::optional<T>(C::Get(L, i));
  }
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v)
      C::Push(L, *v);
    else
      lua_pushnil(L);
  }
  static std::string Name(lua_State* L) { return C::Name(L) + "?"; }
  static std::string Mismatch(lua_State* L, int i) {
    if constexpr (detail::HasMismatch<C>::value)
      return C::Mismatch(L, i);
    else
      return std::string();
  }
};

template <class T, class A>
struct Converter<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
  using C = Converter<T>;
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static std::vector<T, A> Get(lua_State* L, int i) {
    i = lua_absindex(L, i);
    std::vector<T, A> out;
    const lua_Unsigned n = lua_rawlen(L, i);
    out.reserve(n);
    for (lua_Unsigned k = 1; k <= n; ++k) {
      lua_rawgeti(L, i, static_cast<lua_Integer>(k));
      if (!C::Check(L, -1)) {
        std::string text = detail::MismatchText<C>(L, -1);
        lua_pop(L, 1);
        throw Error("element " + std::to_string(k) + ": " + text);
      }
      out.push_back(C::Get(L, -1));
      lua_pop(L, 1);
    }
    return out;
  }
  static void Push(lua_State* L, const std::vector<T, A>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    lua_Integer k = 0;
    for (const auto& e : v) {
      C::Push(L, e);
      lua_rawseti(L, -2, ++k);
    }
  }
  static std::string Name(lua_State* L) { return C::Name(L) + "[]"; }
};

template <class M>
struct Converter<M, std::enable_if_t<detail::IsMap<M>::value>> {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static M Get(lua_State* L, int i) {
    i = lua_absindex(L, i);
    M out;
    lua_pushnil(L);
    while (lua_next(L, i) != 0) {
      // Strict checks never convert the key in place, so lua_next stays valid.
      if (!Converter<K>::Check(L, -2) || !Converter<V>::Check(L, -1)) {
        std::string got = detail::DescribeValue(L, -2) + " = " + detail::DescribeValue(L, -1);
        // A key or value out of its range says the range.
        std::string range = RangeText<K>(L, -2);
        if (range.empty()) range = RangeText<V>(L, -1);
        lua_pop(L, 2);
        throw Error("entry " + got + ": expected " + Name(L) + (range.empty() ? "" : " (" + range + ")"));
      }
      out.emplace(Converter<K>::Get(L, -2), Converter<V>::Get(L, -1));
      lua_pop(L, 1);
    }
    return out;
  }
  static void Push(lua_State* L, const M& v) {
    lua_createtable(L, 0, static_cast<int>(v.size()));
    for (const auto& [k, e] : v) {
      Converter<K>::Push(L, k);
      Converter<V>::Push(L, e);
      lua_rawset(L, -3);
    }
  }
  static std::string Name(lua_State* L) {
    return "table<" + Converter<K>::Name(L) + ", " + Converter<V>::Name(L) + ">";
  }

 private:
  template <class T>
  static std::string RangeText(lua_State* L, int i) {
    if constexpr (detail::HasMismatch<Converter<T>>::value)
      return Converter<T>::Check(L, i) ? std::string() : Converter<T>::Mismatch(L, i);
    else
      return std::string();
  }
};

template <class... T>
struct Converter<std::tuple<T...>> {
  static constexpr int kCount = sizeof...(T);
  static void Push(lua_State* L, const std::tuple<T...>& v) {
    std::apply([L](const auto&... e) { (LuaBind::Push(L, e), ...); }, v);
  }
  static std::string Name(lua_State* L) {
    std::string out;
    ((out += (out.empty() ? "" : ", ") + Converter<detail::Decay<T>>::Name(L)), ...);
    return out;
  }
};

// ---- Lua values kept or read in place ----------------------------------------------------

template <>
struct Converter<Ref> {
  static bool Check(lua_State*, int) { return true; }
  static Ref Get(lua_State* L, int i) { return Ref::FromStack(L, i); }
  static void Push(lua_State* L, const Ref& v) { v.Push(L); }
  static std::string Name(lua_State*) { return "any"; }
};

template <>
struct Converter<Table> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static Table Get(lua_State* L, int i) { return Table(L, i); }
  static void Push(lua_State* L, const Table& v) { lua_pushvalue(L, v.index()); }
  static std::string Name(lua_State*) { return "table"; }
};

template <class T>
std::optional<T> Table::Field(std::string_view key) const {
  lua_pushlstring(L_, key.data(), key.size());
  lua_rawget(L_, index_);
  if (detail::IsNone(L_, -1)) {
    lua_pop(L_, 1);
    return std::nullopt;
  }
  using C = Converter<detail::Decay<T>>;
  if (!C::Check(L_, -1)) {
    std::string text = detail::MismatchText<C>(L_, -1);
    lua_pop(L_, 1);
    throw Error("field " + std::string(key) + ": " + text);
  }
  std::optional<T> out(C::Get(L_, -1));
  lua_pop(L_, 1);
  return out;
}

inline bool Table::Has(std::string_view key) const {
  lua_pushlstring(L_, key.data(), key.size());
  const bool has = lua_rawget(L_, index_) != LUA_TNIL;
  lua_pop(L_, 1);
  return has;
}

// ---- host objects ----------------------------------------------------------------------

// A registered class by value or reference: Get gives a reference to the held object.
// Pushing a value copies it into an object the script owns.
template <class T>
struct Converter<T, std::enable_if_t<detail::IsObjectClass<T>>> {
  static bool Check(lua_State* L, int i) { return detail::ToObject(L, i, detail::ClassOf<T>(L)) != nullptr; }
  static T& Get(lua_State* L, int i) { return *static_cast<T*>(detail::ToObject(L, i, detail::ClassOf<T>(L))); }
  static void Push(lua_State* L, const T& v) { detail::PushShared(L, std::make_shared<T>(v)); }
  static void Push(lua_State* L, T&& v) { detail::PushShared(L, std::make_shared<T>(std::move(v))); }
  static std::string Name(lua_State* L) { return detail::ClassName(detail::ClassOf<T>(L)); }
};

template <class T>
struct Converter<T*, std::enable_if_t<detail::IsObjectClass<std::remove_cv_t<T>>>> {
  using U = std::remove_cv_t<T>;
  static bool Check(lua_State* L, int i) {
    return detail::IsNone(L, i) || detail::ToObject(L, i, detail::ClassOf<U>(L)) != nullptr;
  }
  static T* Get(lua_State* L, int i) {
    if (detail::IsNone(L, i)) return nullptr;
    return static_cast<T*>(detail::ToObject(L, i, detail::ClassOf<U>(L)));
  }
  static void Push(lua_State* L, T* v) { detail::PushPointer(L, v); }
  static std::string Name(lua_State* L) { return detail::ClassName(detail::ClassOf<U>(L)) + "?"; }
};

template <class T>
struct Converter<std::shared_ptr<T>> {
  using U = std::remove_cv_t<T>;
  static bool Check(lua_State* L, int i) {
    if (detail::IsNone(L, i)) return true;
    if (!detail::ToObject(L, i, detail::ClassOf<U>(L))) return false;
    return detail::ToHolder(L, i)->Owner() != nullptr;
  }
  static std::shared_ptr<T> Get(lua_State* L, int i) {
    if (detail::IsNone(L, i)) return nullptr;
    auto* p = static_cast<T*>(detail::ToObject(L, i, detail::ClassOf<U>(L)));
    return std::shared_ptr<T>(detail::ToHolder(L, i)->Owner(), p);  // shares the holder's ownership
  }
  static void Push(lua_State* L, std::shared_ptr<T> v) { detail::PushShared(L, std::move(v)); }
  static std::string Name(lua_State* L) { return detail::ClassName(detail::ClassOf<U>(L)) + "?"; }
};

template <class T, class D>
struct Converter<std::unique_ptr<T, D>> {
  static void Push(lua_State* L, std::unique_ptr<T, D>&& v) { detail::PushShared(L, std::shared_ptr<T>(std::move(v))); }
  static std::string Name(lua_State* L) { return detail::ClassName(detail::ClassOf<std::remove_cv_t<T>>(L)) + "?"; }
};

template <class H>
struct Converter<H, std::enable_if_t<detail::IsHandle<H>::value>> {
  using Traits = HandleTraits<H>;
  using T = typename Traits::Target;
  static bool Check(lua_State* L, int i) {
    if (detail::IsNone(L, i)) return true;
    if (detail::Holder* h = detail::ToHolder(L, i); h && h->HandleKey() == detail::KeyOf<H>()) return true;
    if constexpr (detail::HandleCanMake<H>::value) {
      return detail::ToObject(L, i, detail::ClassOf<T>(L)) != nullptr;
    } else {
      return false;
    }
  }
  static H Get(lua_State* L, int i) {
    if (detail::IsNone(L, i)) return H{};
    // The handle itself, even when its target died: the host checks liveness as usual.
    if (detail::Holder* h = detail::ToHolder(L, i); h && h->HandleKey() == detail::KeyOf<H>())
      return *static_cast<const H*>(h->Handle());
    if constexpr (detail::HandleCanMake<H>::value) {
      return Traits::Make(static_cast<T*>(detail::ToObject(L, i, detail::ClassOf<T>(L))));
    } else {
      return H{};
    }
  }
  static void Push(lua_State* L, const H& v) { detail::PushHandle(L, v); }
  static std::string Name(lua_State* L) { return detail::ClassName(detail::ClassOf<T>(L)) + "?"; }
};

}  // namespace LuaBind
