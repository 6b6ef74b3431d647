// The cost of the binding layer against hand-written Lua C API code doing the same work,
// measured in the same run: a static call and an instance method call from Lua (1000 calls
// per iteration, the same Lua loop on both sides), and a host-to-Lua call of a cached function.
//
// The bound static is registered with its function known at compile time (LuaBind::Fn);
// Call.BoundStaticByPointer is the same static registered with a function pointer, which
// its entry reads from an upvalue on every call.
//
// Two further figures show where the floor is:
// - Call.RawCFunctionOnReadOnlyTable: the hand-written function reached the way a class table
//   reaches its statics (an empty table whose metatable's __index is the table holding it, so
//   that writes reach __newindex and read-only members stay read-only). What this costs over
//   the baseline is Lua's own lookup, which no binding code can take away.
// - Call.RawCFunctionWithChecksOnReadOnlyTable: a hand-written function doing the checks a
//   bound static keeps (no more arguments than it takes, each an integer and not a numeric
//   string), reached the same way: the floor of the bound static with those checks.
// - Method.BoundMethodWithProperty: the method of a class that also has a property, whose
//   objects need an __index function to reach the getter with the object.
// - Callback.RawPcallWithChecks: the hand-written call doing the checks a callback keeps
//   (called on the state's own thread, room on the stack, an integer result that is a
//   number and not a numeric string), without the binding's std::function and reference.

#include <benchmark/benchmark.h>

#include <functional>

#include "luabind/LuaBind.h"

namespace {

constexpr int kCalls = 1000;

struct Calc {
  lua_Integer total = 0;
  lua_Integer Add(lua_Integer d) { return total += d; }
  static lua_Integer Sum(lua_Integer a, lua_Integer b) { return a + b; }
};

struct Summer {};

struct Meter {
  lua_Integer total = 0;
  lua_Integer Add(lua_Integer d) { return total += d; }
};

int RawSum(lua_State* L) {
  const lua_Integer a = luaL_checkinteger(L, 1);
  const lua_Integer b = luaL_checkinteger(L, 2);
  lua_pushinteger(L, a + b);
  return 1;
}

lua_Integer CheckedInteger(lua_State* L, int i) {
  int isnum = 0;
  const lua_Integer v = lua_tointegerx(L, i, &isnum);
  if (!isnum || lua_type(L, i) != LUA_TNUMBER) luaL_error(L, "argument %d: expected integer", i);
  return v;
}

int CheckedSum(lua_State* L) {
  if (lua_gettop(L) > 2) return luaL_error(L, "expected at most 2 arguments");
  const lua_Integer a = CheckedInteger(L, 1);
  const lua_Integer b = CheckedInteger(L, 2);
  lua_pushinteger(L, a + b);
  return 1;
}

int RawAdd(lua_State* L) {
  auto* c = *static_cast<Calc**>(luaL_checkudata(L, 1, "RawCalc"));
  lua_pushinteger(L, c->Add(luaL_checkinteger(L, 2)));
  return 1;
}

// A state with both the bound class and its hand-written twin.
struct Fixture {
  Fixture() {
    LuaBind::Class<Calc>(L, "Bench.Calc").Static("Sum", LuaBind::Fn<&Calc::Sum>).Method("Add", &Calc::Add);
    LuaBind::Class<Summer>(L, "Bench.Summer").Static("Sum", &Calc::Sum);
    LuaBind::SetGlobal(L, "calc", &calc);
    LuaBind::Class<Meter>(L, "Bench.Meter").Method("Add", &Meter::Add).ReadOnly("total", &Meter::total);
    LuaBind::SetGlobal(L, "meter", &meter);

    lua_createtable(L, 0, 1);  // RawCalc.Sum
    lua_pushcfunction(L, &RawSum);
    lua_setfield(L, -2, "Sum");
    lua_pushcfunction(L, &CheckedSum);
    lua_setfield(L, -2, "CheckedSum");
    lua_setglobal(L, "RawCalc");
    *static_cast<Calc**>(lua_newuserdatauv(L, sizeof(Calc*), 0)) = &calc;
    luaL_newmetatable(L, "RawCalc");
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &RawAdd);
    lua_setfield(L, -2, "Add");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "rawcalc");

    LuaBind::RunChunk(L, R"(
      local Calc, Summer, RawCalc, calc, rawcalc, meter = CS.Bench.Calc, CS.Bench.Summer, RawCalc, calc, rawcalc, meter
      local ReadOnly = setmetatable({}, {__index = {Sum = RawCalc.Sum}, __newindex = function() error("read-only") end})
      function raw_static(n) local s = 0 for i = 1, n do s = RawCalc.Sum(s, 1) end return s end
      function bound_static(n) local s = 0 for i = 1, n do s = Calc.Sum(s, 1) end return s end
      function pointer_static(n) local s = 0 for i = 1, n do s = Summer.Sum(s, 1) end return s end
      local Checked = setmetatable({}, {__index = {Sum = RawCalc.CheckedSum}, __newindex = function() error("read-only") end})
      function checked_static(n) local s = 0 for i = 1, n do s = Checked.Sum(s, 1) end return s end
      function readonly_static(n) local s = 0 for i = 1, n do s = ReadOnly.Sum(s, 1) end return s end
      function raw_method(n) for i = 1, n do rawcalc:Add(1) end end
      function bound_method(n) for i = 1, n do calc:Add(1) end end
      function bound_method_property(n) for i = 1, n do meter:Add(1) end end
      function inc(x) return x + 1 end
    )", "=bench");
  }

  void RunLoop(benchmark::State& state, const char* name) {
    lua_getglobal(L, name);
    const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
      lua_pushinteger(L, kCalls);
      if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        break;
      }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
  }

  LuaBind::State L;
  Calc calc;
  Meter meter;
};

void Call_Baseline_RawCFunction(benchmark::State& state) { Fixture().RunLoop(state, "raw_static"); }
void Call_BoundStatic(benchmark::State& state) { Fixture().RunLoop(state, "bound_static"); }
void Call_BoundStaticByPointer(benchmark::State& state) { Fixture().RunLoop(state, "pointer_static"); }
void Call_RawCFunctionOnReadOnlyTable(benchmark::State& state) { Fixture().RunLoop(state, "readonly_static"); }
void Call_RawCFunctionWithChecksOnReadOnlyTable(benchmark::State& state) { Fixture().RunLoop(state, "checked_static"); }
void Method_Baseline_RawCFunction(benchmark::State& state) { Fixture().RunLoop(state, "raw_method"); }
void Method_BoundMethod(benchmark::State& state) { Fixture().RunLoop(state, "bound_method"); }
void Method_BoundMethodWithProperty(benchmark::State& state) { Fixture().RunLoop(state, "bound_method_property"); }

void Callback_Baseline_RawPcall(benchmark::State& state) {
  Fixture f;
  lua_State* L = f.L;
  lua_getglobal(L, "inc");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_Integer x = 0;
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, x);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
      state.SkipWithError("pcall failed");
      break;
    }
    x = lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
  benchmark::DoNotOptimize(x);
}

void Callback_RawPcallWithChecks(benchmark::State& state) {
  Fixture f;
  lua_State* L = f.L;
  lua_getglobal(L, "inc");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  const auto owner = LuaBind::detail::CurrentThread();  // the cheapest thread check here
  lua_Integer x = 0;
  for (auto _ : state) {
    if (LuaBind::detail::CurrentThread() != owner) {
      state.SkipWithError("off the state's thread");
      break;
    }
    if (lua_gettop(L) + 3 > LUA_MINSTACK && !lua_checkstack(L, 3)) {
      state.SkipWithError("no stack");
      break;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, x);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
      state.SkipWithError("pcall failed");
      break;
    }
    int isnum = 0;
    x = lua_tointegerx(L, -1, &isnum);
    if (!isnum || lua_type(L, -1) != LUA_TNUMBER) {
      state.SkipWithError("not an integer");
      break;
    }
    lua_pop(L, 1);
  }
  benchmark::DoNotOptimize(x);
}

void Callback_BoundFunction(benchmark::State& state) {
  Fixture f;
  auto inc = LuaBind::GetGlobal<std::function<lua_Integer(lua_Integer)>>(f.L, "inc");
  lua_Integer x = 0;
  for (auto _ : state) x = inc(x);
  benchmark::DoNotOptimize(x);
}

}  // namespace

BENCHMARK(Call_Baseline_RawCFunction)->Name("Call.Baseline_RawCFunction");
BENCHMARK(Call_BoundStatic)->Name("Call.BoundStatic");
BENCHMARK(Call_BoundStaticByPointer)->Name("Call.BoundStaticByPointer");
BENCHMARK(Call_RawCFunctionOnReadOnlyTable)->Name("Call.RawCFunctionOnReadOnlyTable");
BENCHMARK(Call_RawCFunctionWithChecksOnReadOnlyTable)->Name("Call.RawCFunctionWithChecksOnReadOnlyTable");
BENCHMARK(Method_Baseline_RawCFunction)->Name("Method.Baseline_RawCFunction");
BENCHMARK(Method_BoundMethod)->Name("Method.BoundMethod");
BENCHMARK(Method_BoundMethodWithProperty)->Name("Method.BoundMethodWithProperty");
BENCHMARK(Callback_Baseline_RawPcall)->Name("Callback.Baseline_RawPcall");
BENCHMARK(Callback_RawPcallWithChecks)->Name("Callback.RawPcallWithChecks");
BENCHMARK(Callback_BoundFunction)->Name("Callback.BoundFunction");
BENCHMARK_MAIN();
