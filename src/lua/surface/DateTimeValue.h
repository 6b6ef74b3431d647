#pragma once
// A date-time crosses to and from scripts as a table shaped like os.date("*t"): year,
// month, day, hour, min, sec (and, going out, wday, yday, isdst). As with os.time, hour
// defaults to 12 and min and sec to 0; sec may carry a fraction. Any surface file that binds
// a Vorn::DateTime parameter or result includes this header.
#include <cmath>
#include <limits>
#include <string>

#include "luabind/LuaBind.h"
#include "util/DateTime.h"

namespace LuaBind {

template <>
struct Converter<Vorn::DateTime> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }

  static Vorn::DateTime Get(lua_State* L, int i) {
    const Table t(L, i);
    auto whole = [&](const char* key, std::optional<lua_Integer> fallback) -> int {
      const std::optional<lua_Integer> v = t.Field<lua_Integer>(key);
      if (!v && !fallback) throw Error(std::string("date table: field '") + key + "' missing");
      const lua_Integer value = v ? *v : *fallback;
      if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw Error(std::string("date table: field '") + key + "' is out of range");
      }
      return static_cast<int>(value);
    };
    Vorn::DateTime dt;
    dt.year = whole("year", std::nullopt);
    dt.month = whole("month", std::nullopt);
    dt.day = whole("day", std::nullopt);
    dt.hour = whole("hour", 12);
    dt.minute = whole("min", 0);
    const double sec = t.Field<double>("sec").value_or(0.0);
    if (!(sec >= 0 && sec < 60)) throw Error("date table: field 'sec' " + std::to_string(sec) + " is outside 0..59");
    dt.SetSeconds(sec);  // the fraction is kept; rounding is the caller's last step
    return dt;
  }

  static void Push(lua_State* L, const Vorn::DateTime& v) {
    lua_createtable(L, 0, 9);
    auto set = [&](const char* key, lua_Integer value) {
      lua_pushinteger(L, value);
      lua_setfield(L, -2, key);
    };
    set("year", v.year);
    set("month", v.month);
    set("day", v.day);
    set("hour", v.hour);
    set("min", v.minute);
    set("sec", v.second);
    set("wday", v.IsoWeekday() % 7 + 1);  // 1 is Sunday
    set("yday", v.DayOfYear());
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "isdst");
  }

  static std::string Name(lua_State*) { return "osdate"; }
};

}  // namespace LuaBind
