// Values crossing between C++ and Lua, both ways, chosen from the C++ signature.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "LuaTest.h"

namespace {

// The last value each function received, so the C++ side can check what arrived.
struct Seen {
  int64_t i64 = 0;
  uint64_t u64 = 0;
  std::string str;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> span;
  std::optional<int> opt;
  std::vector<std::string> list;
  std::map<std::string, int> map;
};
// Captureless lambdas can write to this because it has static storage, and the test bodies read it
// once the Lua call has returned.
Seen seen;

struct Echo {};

class ConvertTest : public LuaTest {
 protected:
  void SetUp() override {
    // The record outlives each fixture, so without this reset a value stored by one test could
    // satisfy a check in the next.
    seen = Seen{};
    // The C++ signature of each lambda picks the conversion under test. Where the body is an
    // assignment to seen, the deduced return type is a plain value, so a single call both records
    // what arrived and echoes it back to Lua.
    LuaBind::Class<Echo>(L, "Test.Echo")
        .Static("I64", [](int64_t v) { return seen.i64 = v; })
        .Static("U64", [](uint64_t v) { return seen.u64 = v; })
        .Static("I32", [](int32_t v) { return v; })
        .Static("U8", [](uint8_t v) { return v; })
        .Static("Dbl", [](double v) { return v; })
        .Static("Flt", [](float v) { return v; })
        .Static("Flag", [](bool v) { return !v; })
        .Static("Str", [](const std::string& v) { return seen.str = v; })
        .Static("View", [](std::string_view v) { return std::string(v) + "!"; })
        .Static("CStr", [](const char* v) { return std::string(v).size(); })
        .Static("Bytes", [](std::vector<uint8_t> v) { return seen.bytes = v; })
        .Static("Span", [](LuaBind::ByteSpan v) {
          // The bytes are copied into a vector that seen owns, so a check made after the call does
          // not depend on what the span points at.
          seen.span.assign(v.begin(), v.end());
          return v;
        })
        .Static("Opt", [](std::optional<int> v) {
          // Recorded before the doubling: Opt(4) leaves 4 in seen.opt while Lua gets 8. An empty
          // optional goes back as nil.
          seen.opt = v;
          return v ? std::optional<int>(*v * 2) : std::nullopt;
        })
        .Static("List", [](std::vector<std::string> v) { return seen.list = v; })
        .Static("Map", [](std::map<std::string, int> v) { return seen.map = v; })
        .Static("Nested", []() { return std::vector<std::vector<int>>{{1, 2}, {3}}; })
        .Static("Pair", []() { return std::tuple<int, std::string>(7, "seven"); })
        .Static("Date", [](LuaBind::Table t) {
          // Packs the fields into one decimal number: 2024, 2 and 29 give 20240000 + 200 + 29 =
          // 20240229. An absent field counts as 0, while a field of the wrong type raises an error
          // before value_or can apply.
          return t.Field<int>("year").value_or(0) * 10000 + t.Field<int>("month").value_or(0) * 100 +
                 t.Field<int>("day").value_or(0);
        })
        .Static("Any", [](LuaBind::Ref v) { return v; });
  }
};

TEST_F(ConvertTest, ValuesRoundTripUnchanged) {
  struct Case {
    const char* check;  // a Lua expression that must be true
  };
  // Lua holds 3 == 3.0 to be true, so equality alone would miss an integer that came back as a
  // float; the math.type cases catch that. Flt uses 0.5 because it is exact in binary, whereas 0.1
  // would change when narrowed to float. The date of time 0 is 19700101 or, west of Greenwich,
  // 19691231, and both exceed 19000000.
  const Case cases[] = {
      {"CS.Test.Echo.I64(math.maxinteger) == math.maxinteger"},
      {"CS.Test.Echo.I64(math.mininteger) == math.mininteger"},
      {"math.type(CS.Test.Echo.I64(5)) == 'integer'"},
      {"CS.Test.Echo.I64(3.0) == 3 and math.type(CS.Test.Echo.I64(3.0)) == 'integer'"},
      {"CS.Test.Echo.U64(-1) == -1"},  // all 64 bits, through the Lua integer's bits
      {"CS.Test.Echo.I32(-2147483648) == -2147483648"},
      {"CS.Test.Echo.U8(255) == 255"},
      {"CS.Test.Echo.Dbl(0.1) == 0.1"},
      {"CS.Test.Echo.Flt(0.5) == 0.5"},
      {"CS.Test.Echo.Flag(false) == true"},
      {"CS.Test.Echo.Str('a\\0b') == 'a\\0b'"},
      {"CS.Test.Echo.Str('') == ''"},
      {"CS.Test.Echo.View('x\\0y') == 'x\\0y!'"},
      {"CS.Test.Echo.CStr('abc') == 3"},
      {"CS.Test.Echo.Bytes('\\0\\1\\255\\0') == '\\0\\1\\255\\0'"},
      {"CS.Test.Echo.Span('\\0z\\0') == '\\0z\\0'"},
      {"CS.Test.Echo.Opt(nil) == nil"},
      {"CS.Test.Echo.Opt() == nil"},
      {"CS.Test.Echo.Opt(4) == 8"},
      {"table.concat(CS.Test.Echo.List({'a', 'b', 'c'}), ',') == 'a,b,c'"},
      {"#CS.Test.Echo.List({}) == 0"},
      {"CS.Test.Echo.Map({x = 1, y = 2}).y == 2"},
      {"CS.Test.Echo.Nested()[1][2] == 2 and CS.Test.Echo.Nested()[2][1] == 3"},
      {"select('#', CS.Test.Echo.Pair()) == 2 and select(2, CS.Test.Echo.Pair()) == 'seven'"},
      {"CS.Test.Echo.Date(os.date('*t', 0)) > 19000000"},
      {"CS.Test.Echo.Date({year = 2024, month = 2, day = 29}) == 20240229"},
      {"CS.Test.Echo.Any(print) == print"},
  };
  for (const Case& c : cases) {
    // The cases share this one assertion, so the streamed expression is what tells which of them
    // failed.
    EXPECT_TRUE(Run<bool>(std::string("return ") + c.check)) << c.check;
  }
}

// A round trip could still pass if the two directions made opposite mistakes, so this test looks
// at the values as C++ received them.
TEST_F(ConvertTest, HostSeesExactBytesAndExtremes) {
  // Each call writes a different member of seen, so one chunk can make several calls before
  // anything is checked.
  Do("CS.Test.Echo.Bytes('\\0\\1\\255\\0') CS.Test.Echo.Span('a\\0') CS.Test.Echo.Str('n\\0l')");
  EXPECT_EQ(seen.bytes, (std::vector<uint8_t>{0, 1, 255, 0}));
  EXPECT_EQ(seen.span, (std::vector<uint8_t>{'a', 0}));
  // The length is given because building the string from the bare literal would stop at the
  // embedded zero and compare only "n".
  EXPECT_EQ(seen.str, std::string("n\0l", 3));

  Do("CS.Test.Echo.I64(math.mininteger) CS.Test.Echo.U64(-1)");
  // U64 receives the Lua integer -1 as the same 64 bits read unsigned, which is 2^64 - 1, the
  // maximum checked on the next line.
  EXPECT_EQ(seen.i64, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(seen.u64, std::numeric_limits<uint64_t>::max());

  Do("CS.Test.Echo.Opt(nil) CS.Test.Echo.List({'p', 'q'}) CS.Test.Echo.Map({k = 3})");
  EXPECT_FALSE(seen.opt.has_value());
  EXPECT_EQ(seen.list, (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(seen.map, (std::map<std::string, int>{{"k", 3}}));
}

TEST_F(ConvertTest, MismatchesNameTheArgumentAndBothTypes) {
  struct Case {
    const char* call;
    const char* message;
  };
  // A missing argument reads as nil, so Flag() fails on its type, while a surplus argument is an
  // error about the count. Numbers are quoted with their value, strings and tables by type alone.
  // 1 << 40 is 1099511627776, a valid Lua integer that does not fit in int32_t, so the message
  // gives the range instead of a type.
  const Case cases[] = {
      {"CS.Test.Echo.I32('5')", "Test.Echo.I32: argument 1: expected integer, got string"},
      {"CS.Test.Echo.I32(1.5)", "Test.Echo.I32: argument 1: expected integer, got number 1.5"},
      {"CS.Test.Echo.I32(1 << 40)", "Test.Echo.I32: argument 1: expected an integer -2147483648..2147483647, got 1099511627776"},
      {"CS.Test.Echo.U8(-1)", "Test.Echo.U8: argument 1: expected an integer 0..255, got -1"},
      {"CS.Test.Echo.Str(nil)", "Test.Echo.Str: argument 1: expected string, got nil"},
      {"CS.Test.Echo.Str(5)", "Test.Echo.Str: argument 1: expected string, got integer 5"},
      {"CS.Test.Echo.Flag(0)", "Test.Echo.Flag: argument 1: expected boolean, got integer 0"},
      {"CS.Test.Echo.Flag()", "Test.Echo.Flag: argument 1: expected boolean, got nil"},
      {"CS.Test.Echo.Dbl({})", "Test.Echo.Dbl: argument 1: expected number, got table"},
      {"CS.Test.Echo.List({'a', 2})", "Test.Echo.List: argument 1: element 2: expected string, got integer 2"},
      // A table read inside the member reports from there, like any host error.
      {"CS.Test.Echo.Date({year = 'x'})", "field year: expected integer, got string"},
      {"CS.Test.Echo.I32(1, 2)", "Test.Echo.I32: expected at most 1 argument, got 2"},
      {"CS.Test.Echo.Pair(1)", "Test.Echo.Pair: expected no arguments, got 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fails(c.call), c.message) << c.call;
}

// An integer outside the range of the C++ type says the range wherever it is read: arguments,
// assigned values, elements, optional values, table fields, overloads and callback results.
TEST_F(ConvertTest, IntegersOutOfRangeSayTheRange) {
  struct Holder {
    uint8_t level = 0;
  };
  // Lua is handed the address of this object, and static storage keeps that address valid after
  // the test body returns, when the fixture is torn down.
  static Holder holder;
  // Being static, this can be assigned inside the Call lambda without a capture. It holds a copy
  // of the Lua callback beyond the call, so it has to be cleared by hand at the end of the test.
  static std::function<uint8_t()> level;
  LuaBind::Class<Holder>(L, "Test.Holder").Field("level", &Holder::level);
  LuaBind::SetGlobal(L, "holder", &holder);
  LuaBind::Class<Echo>(L, "Test.Echo")
      .Static("Levels", [](std::vector<uint16_t> v) { return v.size(); })
      .Static("Volumes", [](std::map<std::string, uint8_t> v) { return v.size(); })
      .Static("MaybeShort", [](std::optional<int16_t> v) { return v.value_or(0); })
      .Static("Day", [](LuaBind::Table t) { return t.Field<uint8_t>("day").value_or(0); })
      .Static("Shift", LuaBind::Overloads([](std::string_view s, uint8_t by) { return std::string(s) + std::to_string(by); },
                                          [](std::string_view s, uint8_t by, bool) { return std::string(s) + std::to_string(by); }))
      .Static("Pick", LuaBind::Overloads([](uint8_t v) { return int(v); }, [](std::string_view s) { return int(s.size()); }))
      .Static("Call", [](std::function<uint8_t()> f) {
        // The copy is taken before the call because f() throws when the result does not fit, as
        // with -1, and the assignment would then never run.
        level = f;
        return f();
      });
  struct Case {
    const char* code;
    const char* message;
  };
  // The two Shift overloads differ in argument count, so the count settles which one is meant and
  // the message can give the range of argument 2. Both Pick overloads take one argument, so 256
  // fits neither and the message lists the two accepted types. 256.0 has an integral value and is
  // judged by range, while 2.5 is rejected by type.
  const Case cases[] = {
      {"holder.level = 300", "Test.Holder.level: value: expected an integer 0..255, got 300"},
      {"CS.Test.Echo.Levels({1, 70000})", "Test.Echo.Levels: argument 1: element 2: expected an integer 0..65535, got 70000"},
      {"CS.Test.Echo.Volumes({music = 300})",
       "Test.Echo.Volumes: argument 1: entry string = integer 300: expected table<string, integer> (expected an integer "
       "0..255, got 300)"},
      {"CS.Test.Echo.MaybeShort(40000)", "Test.Echo.MaybeShort: argument 1: expected an integer -32768..32767, got 40000"},
      {"CS.Test.Echo.Day({day = 256})", "field day: expected an integer 0..255, got 256"},
      {"CS.Test.Echo.Shift('s', 256)", "Test.Echo.Shift: argument 2: expected an integer 0..255, got 256"},
      {"CS.Test.Echo.Shift('s', 256.0, true)", "Test.Echo.Shift: argument 2: expected an integer 0..255, got 256"},
      {"CS.Test.Echo.Pick(256)", "Test.Echo.Pick: argument 1: expected integer or string, got integer 256"},
      {"CS.Test.Echo.Call(function() return -1 end)", "result 1: expected an integer 0..255, got -1"},
      // Not an integer at all: the type, as before.
      {"holder.level = 'x'", "Test.Holder.level: value: expected integer, got string"},
      {"CS.Test.Echo.Shift('s', 2.5)", "Test.Echo.Shift: argument 2: expected integer, got number 2.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fails(c.code), c.message) << c.code;
  // Reads a value straight from the stack, outside any bound member, so the message has no member
  // name or argument number in front of the range.
  lua_pushinteger(L, 1000);
  try {
    LuaBind::Get<uint8_t>(L, -1);
    // Reached only if Get returns normally; without it a missing exception would let the test
    // pass.
    ADD_FAILURE() << "no error";
  } catch (const LuaBind::Error& e) {
    EXPECT_STREQ(e.what(), "expected an integer 0..255, got 1000");
  }
  lua_pop(L, 1);
  // 255 is the upper bound itself, so this shows that the range is inclusive and that the field
  // still accepts values after the rejected assignments.
  EXPECT_EQ(Run<int>("holder.level = 255 return holder.level"), 255);
  // Drops the callback copy while the Lua state it came from is still open; the static would
  // otherwise carry it past the end of the test.
  level = nullptr;
}

TEST_F(ConvertTest, GenericPushAndGet) {
  // Each Push leaves its value on top of the stack, where index -1 finds it. The values pile up
  // until the lua_settop further down.
  LuaBind::Push(L, std::string("a\0b", 3));
  EXPECT_EQ(LuaBind::Get<std::string>(L, -1), std::string("a\0b", 3));
  LuaBind::Push(L, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(LuaBind::Get<int64_t>(L, -1), std::numeric_limits<int64_t>::max());
  LuaBind::Push(L, "literal");
  // The view is compared while its string is still on the Lua stack, which keeps the characters
  // alive.
  EXPECT_EQ(LuaBind::Get<std::string_view>(L, -1), "literal");
  LuaBind::Push(L, std::optional<int>());
  EXPECT_TRUE(lua_isnil(L, -1));
  // Is answers false for a mismatch without throwing, whereas Get on the same nil throws.
  EXPECT_FALSE(LuaBind::Is<int>(L, -1));
  try {
    LuaBind::Get<int>(L, -1);
    ADD_FAILURE() << "no mismatch";
  } catch (const LuaBind::Error& e) {
    EXPECT_STREQ(e.what(), "expected integer, got nil");
  }
  // Removes the four values pushed above, so the final lua_gettop check measures only whether
  // SetGlobal and GetGlobal leave the stack balanced.
  lua_settop(L, 0);

  LuaBind::SetGlobal(L, "answer", 42);
  EXPECT_EQ(LuaBind::GetGlobal<int>(L, "answer"), 42);
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
