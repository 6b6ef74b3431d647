// A member behaves the same whichever way its function is given: a pointer (read from the
// entry's upvalue on each call), LuaBind::Fn<&f> (known at compile time) or a lambda without
// captures (known from its type). Same results, same checks, same messages.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "LuaTest.h"

namespace {

struct Shop {
  int64_t stock = 0;
  int64_t Add(int64_t n) { return stock += n; }
  int64_t Stock() const { return stock; }
  bool Find(const std::string& key, std::string& out) const {
    if (key != "a") return false;
    out = "A";
    return true;
  }
};

int64_t Sum(int64_t a, int64_t b) { return a + b; }
int Level(uint8_t v) { return v; }
std::string Name(std::optional<std::string> s) { return s.value_or("none"); }
double Half(double v) { return v / 2; }
bool Split(const std::string& s, std::string& head) {
  head = s.substr(0, 1);
  return !s.empty();
}
int Top(lua_State* L, int64_t) { return lua_gettop(L); }
int Fail(int64_t n) { throw std::runtime_error("Fail: " + std::to_string(n)); }
void Nothing() {}

struct ByPointer {};
struct ByFn {};
struct ByLambda {};

class FunctionFormsTest : public LuaTest {
 protected:
  void SetUp() override {
    LuaBind::Class<ByPointer>(L, "Forms.ByPointer")
        .Static("Sum", &Sum)
        .Static("Level", &Level)
        .Static("Name", &Name)
        .Static("Half", &Half)
        .Static("Split", &Split)
        .Static("Top", &Top)
        .Static("Fail", &Fail)
        .Static("Nothing", &Nothing);
    LuaBind::Class<ByFn>(L, "Forms.ByFn")
        .Static("Sum", LuaBind::Fn<&Sum>)
        .Static("Level", LuaBind::Fn<&Level>)
        .Static("Name", LuaBind::Fn<&Name>)
        .Static("Half", LuaBind::Fn<&Half>)
        .Static("Split", LuaBind::Fn<&Split>)
        .Static("Top", LuaBind::Fn<&Top>)
        .Static("Fail", LuaBind::Fn<&Fail>)
        .Static("Nothing", LuaBind::Fn<&Nothing>);
    LuaBind::Class<ByLambda>(L, "Forms.ByLambda")
        .Static("Sum", [](int64_t a, int64_t b) { return Sum(a, b); })
        .Static("Level", [](uint8_t v) { return Level(v); })
        .Static("Name", [](std::optional<std::string> s) { return Name(std::move(s)); })
        .Static("Half", [](double v) { return Half(v); })
        .Static("Split", [](const std::string& s, std::string& head) { return Split(s, head); })
        .Static("Top", [](lua_State* L, int64_t n) { return Top(L, n); })
        .Static("Fail", [](int64_t n) { return Fail(n); })
        .Static("Nothing", [] { Nothing(); });
    LuaBind::Class<Shop>(L, "Forms.Shop")
        .Method("AddByPointer", &Shop::Add)
        .Method("AddByFn", LuaBind::Fn<&Shop::Add>)
        .Method("StockByFn", LuaBind::Fn<&Shop::Stock>)
        .Method("FindByFn", LuaBind::Fn<&Shop::Find>)
        .ReadOnly("stock", LuaBind::Fn<&Shop::Stock>);
    LuaBind::SetGlobal(L, "shop", &shop);
  }

  Shop shop;
};

// Each call is made on every form, with the form's class in place of C.
TEST_F(FunctionFormsTest, StaticsGiveTheSameResultsAndErrors) {
  struct Case {
    const char* call;     // C stands for the class table
    const char* outcome;  // tostring of the results joined by ',', or the error text with C. in it
  };
  const Case cases[] = {
      {"C.Sum(2, 3)", "5"},
      {"C.Sum(2.0, 3)", "5"},  // a float with an integral value is an integer
      {"math.type(C.Sum(2.0, 3))", "integer"},
      {"C.Sum(math.mininteger, 0)", "-9223372036854775808"},
      {"C.Sum('2', 3)", "C.Sum: argument 1: expected integer, got string"},
      {"C.Sum(2, 3.5)", "C.Sum: argument 2: expected integer, got number 3.5"},
      {"C.Sum(2)", "C.Sum: argument 2: expected integer, got nil"},
      {"C.Sum()", "C.Sum: argument 1: expected integer, got nil"},
      {"C.Sum(2, 3, 4)", "C.Sum: expected at most 2 arguments, got 3"},
      {"C.Sum(2, nil, 4)", "C.Sum: expected at most 2 arguments, got 3"},
      {"C.Level(255)", "255"},
      {"C.Level(256)", "C.Level: argument 1: expected an integer 0..255, got 256"},
      {"C.Name()", "none"},
      {"C.Name(nil)", "none"},
      {"C.Name('x')", "x"},
      {"C.Name(1)", "C.Name: argument 1: expected string?, got integer 1"},
      {"C.Half(3)", "1.5"},
      {"C.Half('3')", "C.Half: argument 1: expected number, got string"},
      {"C.Split('abc')", "true,a"},
      {"C.Split('')", "false,"},
      {"C.Split('a', 'b')", "C.Split: expected at most 1 argument, got 2"},
      {"C.Top(7)", "1"},
      {"C.Fail(4)", "Fail: 4"},
      {"C.Nothing()", ""},
      {"C.Nothing(1)", "C.Nothing: expected no arguments, got 1"},
      {"select('#', C.Nothing())", "0"},
  };
  const std::string forms[] = {"Forms.ByPointer", "Forms.ByFn", "Forms.ByLambda"};
  for (const std::string& form : forms) {
    for (const Case& c : cases) {
      std::string call = c.call;
      std::string expected = c.outcome;
      for (std::size_t at; (at = call.find("C.")) != std::string::npos;) call.replace(at, 2, "CS." + form + ".");
      for (std::size_t at; (at = expected.find("C.")) != std::string::npos;) expected.replace(at, 2, form + ".");
      const std::string outcome = Run<std::string>(R"(
        local ok, a, b = pcall(function() return )" + call + R"( end)
        if not ok then return a end
        if a == nil then return '' end
        if b == nil then return tostring(a) end
        return tostring(a) .. ',' .. tostring(b))");
      EXPECT_EQ(outcome, expected) << call;
    }
  }
}

// One function registered under several names: each names itself in its errors, also when
// the error is raised inside a coroutine.
TEST_F(FunctionFormsTest, ErrorsNameTheMemberTheScriptCalled) {
  struct Other {};
  LuaBind::Class<Other>(L, "Forms.Other").Static("Plus", LuaBind::Fn<&Sum>).Static("Add", LuaBind::Fn<&Sum>);
  EXPECT_EQ(Fails("CS.Forms.Other.Plus(1, 'x')"), "Forms.Other.Plus: argument 2: expected integer, got string");
  EXPECT_EQ(Fails("CS.Forms.Other.Add(1, 2, 3)"), "Forms.Other.Add: expected at most 2 arguments, got 3");
  EXPECT_EQ(Fails("CS.Forms.ByFn.Sum(true, 1)"), "Forms.ByFn.Sum: argument 1: expected integer, got boolean");
  EXPECT_TRUE(Run<bool>(R"(
    local co = coroutine.create(function() return CS.Forms.Other.Plus(1, {}) end)
    local ok, e = coroutine.resume(co)
    return ok == false and e == "Forms.Other.Plus: argument 2: expected integer, got table")"));
  EXPECT_EQ(Run<int64_t>("return CS.Forms.Other.Plus(1, 2) + CS.Forms.Other.Add(3, 4)"), 10);
}

TEST_F(FunctionFormsTest, MethodsGivenAtCompileTimeCheckTheirObject) {
  EXPECT_EQ(Run<int64_t>("shop:AddByFn(2) shop:AddByPointer(3) return shop:StockByFn()"), 5);
  EXPECT_EQ(shop.stock, 5);
  EXPECT_EQ(Run<int64_t>("return shop.stock"), 5);
  EXPECT_TRUE(Run<bool>("local ok, v = shop:FindByFn('a') return ok == true and v == 'A'"));
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"shop.AddByFn(1)", "Forms.Shop.AddByFn: self: expected Forms.Shop, got integer 1 (call it with ':')"},
      {"shop:AddByFn('1')", "Forms.Shop.AddByFn: argument 1: expected integer, got string"},
      {"shop:AddByFn(1, 2)", "Forms.Shop.AddByFn: expected at most 1 argument, got 2"},
      {"shop.stock = 1", "Forms.Shop.stock is read-only"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fails(c.code), c.message) << c.code;
  EXPECT_EQ(shop.stock, 5);
}

}  // namespace
