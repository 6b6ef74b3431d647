// Lua functions as host callbacks (std::function) and host functions as Lua values.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LuaTest.h"

namespace {

// One callback field for each kind of conversion under test: no arguments, text, a result,
// integers, raw bytes and several results at once. In `loader` the tuple stands for multiple Lua
// results, and the optionals let each of them be nil.
struct Client {
  std::function<void()> onDone;
  std::function<void(std::string)> onText;
  std::function<std::string(std::string)> translate;
  std::function<void(int, int)> onEvent;
  std::function<void(std::vector<uint8_t>)> onPacket;
  std::function<std::tuple<std::optional<std::string>, std::optional<std::string>>(std::string)> loader;
};

class CallbackTest : public LuaTest {
 protected:
  // Lua gets a pointer to the fixture's own `client`, so an assignment such as `client.onDone = f`
  // in a script changes the C++ member that the test then calls directly.
  void SetUp() override {
    LuaBind::Class<Client>(L, "Vorn.Client")
        .Field("onDone", &Client::onDone)
        .Field("onText", &Client::onText)
        .Field("translate", &Client::translate)
        .Field("onEvent", &Client::onEvent)
        .Field("onPacket", &Client::onPacket)
        .Field("loader", &Client::loader)
        .Method("Fire", [](Client& c) {
          // Calling an empty std::function throws std::bad_function_call, hence the check.
          if (c.onText) c.onText("fired");
        });
    LuaBind::SetGlobal(L, "client", &client);
  }

  // Whether the Lua function stored in the global weak table `weak` is still alive.
  bool WeakAlive() {
    // A full collection can run finalizers that release further objects; the second one collects
    // those before the weak table is examined.
    lua_gc(L, LUA_GCCOLLECT);
    lua_gc(L, LUA_GCCOLLECT);
    return Run<bool>("return weak[1] ~= nil");
  }

  // Being a member of the derived fixture, this is destroyed before the Lua state in the base
  // class, so its callbacks release their registry slots while the state is still open.
  Client client;
};

TEST_F(CallbackTest, LuaFunctionsBecomeTypedCallbacks) {
  Do(R"(
    log = {}
    client.onDone = function() log[#log + 1] = 'done' end
    client.onText = function(s) log[#log + 1] = s end
    client.translate = function(s) return s:upper() end
    client.onEvent = function(a, b) log[#log + 1] = a .. '/' .. b end
    client.onPacket = function(bytes) log[#log + 1] = #bytes .. ':' .. bytes:byte(2) end
    client.loader = function(name) return 'chunk of ' .. name, name .. '.lua' end
  )");
  client.onDone();
  client.onText("hi");
  client.onEvent(1, 2);
  // The script logs the length and the second byte, giving \"3:0\". A conversion that stopped at
  // the zero byte would have delivered one byte.
  client.onPacket({9, 0, 7});
  EXPECT_EQ(client.translate("abc"), "ABC");
  auto [bytes, name] = client.loader("ui.login");
  EXPECT_EQ(bytes, "chunk of ui.login");
  EXPECT_EQ(name, "ui.login.lua");
  EXPECT_EQ(Run<std::string>("return table.concat(log, ',')"), "done,hi,1/2,3:0");
  // Host calls into Lua must leave nothing behind on the stack.
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CallbackTest, NilMakesAnEmptyCallbackAndResultsDefault) {
  Do("client.onDone = function() end client.onDone = nil client.translate = function() end");
  EXPECT_FALSE(client.onDone);
  EXPECT_EQ(client.translate("x"), "");  // nil result reads as the empty value
  // Lua would turn 5 into a string by itself in a concatenation, but the result conversion is
  // strict and refuses it.
  Do("client.translate = function() return 5 end");
  EXPECT_THROW(client.translate("x"), LuaBind::Error);
  // The single nil fills the first optional, and the result that was not returned counts as nil
  // for the second.
  Do("client.loader = function() return nil end");
  auto [bytes, name] = client.loader("m");
  EXPECT_FALSE(bytes.has_value());
  EXPECT_FALSE(name.has_value());
}

// Results of the wrong type are refused by position, and the stack is left as it was, whether
// the callback was called from the host or from inside a bound function with values on the stack.
TEST_F(CallbackTest, ResultsOfTheWrongTypeAreRefusedAndTheStackStaysBalanced) {
  // Both methods store their callback here, so it can be tried later from the host as well as
  // inside the bound call. They capture these variables by reference and must not be called after
  // this test ends.
  std::function<int(int)> twice;
  std::function<std::tuple<int, std::string>()> pair;
  // Registering the class under the same name again adds to it; the fields from SetUp remain.
  LuaBind::Class<Client>(L, "Vorn.Client")
      .Method("Twice", [&](Client&, std::function<int(int)> f, int x) {
        twice = f;
        return f(x);
      })
      .Method("Pair", [&](Client&, std::function<std::tuple<int, std::string>()> f) {
        pair = f;
        return std::get<1>(f());
      });
  EXPECT_EQ(Run<int>("return client:Twice(function(x) return x * 2 end, 21)"), 42);
  EXPECT_EQ(Run<std::string>("return client:Pair(function() return 1, 'one' end)"), "one");
  struct Case {
    const char* code;
    const char* message;
  };
  // No coercion takes place: '5' is not an integer, and neither is 1.5. In the Pair case the first
  // result is fine, so the message has to count to result 2.
  const Case cases[] = {
      {"client:Twice(function(x) return '5' end, 1)", "result 1: expected integer, got string"},
      {"client:Twice(function(x) return 1.5 end, 1)", "result 1: expected integer, got number 1.5"},
      {"client:Pair(function() return 1, 2 end)", "result 2: expected string, got integer 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fails(c.code), c.message) << c.code;
  Do("t = function(x) return {} end p = function() return 'x', 'y' end");
  twice = LuaBind::GetGlobal<std::function<int(int)>>(L, "t");
  pair = LuaBind::GetGlobal<std::function<std::tuple<int, std::string>()>>(L, "p");
  // With 7 at index 1, a failed call that left its result behind would raise the top to 2, and one
  // that popped too much would remove the 7.
  lua_pushinteger(L, 7);  // a value of the caller's below the call
  EXPECT_THROW(twice(1), LuaBind::Error);
  EXPECT_THROW(pair(), LuaBind::Error);
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_EQ(lua_tointeger(L, 1), 7);
  lua_pop(L, 1);
}

// std::function<int64_t(int64_t, ... N times)>, and a call of it with 1..N.
template <class Seq>
struct Repeat;
template <std::size_t... I>
struct Repeat<std::index_sequence<I...>> {
  using Fn = std::function<int64_t(decltype(I, int64_t())...)>;
  static int64_t Call(const Fn& f) { return f(static_cast<int64_t>(I + 1)...); }
};
using ManyArguments = Repeat<std::make_index_sequence<LUA_MINSTACK + 4>>;

// A callback finds room for its function, arguments and results whatever the caller holds on
// the stack: nothing, up to what every frame is given, more; with more arguments than that
// room. When the stack cannot grow any more the call fails with an error, leaving the stack
// as it was, and works again once there is room.
TEST_F(CallbackTest, CallbacksFindRoomOnTheStackOrFail) {
  Do("function last(...) return (select(select('#', ...), ...)) end");
  auto one = LuaBind::GetGlobal<std::function<int64_t(int64_t)>>(L, "last");
  auto many = LuaBind::GetGlobal<ManyArguments::Fn>(L, "last");
  for (const int held : {0, 1, LUA_MINSTACK - 3, LUA_MINSTACK - 2, LUA_MINSTACK, 3 * LUA_MINSTACK}) {
    if (held > LUA_MINSTACK) {
      ASSERT_TRUE(lua_checkstack(L, held));  // the caller's own room
    }
    for (int i = 0; i < held; ++i) lua_pushinteger(L, 1000 + i);
    EXPECT_EQ(one(5), 5) << held;
    EXPECT_EQ(ManyArguments::Call(many), LUA_MINSTACK + 4) << held;
    ASSERT_EQ(lua_gettop(L), held);
    for (int i = 0; i < held; ++i) EXPECT_EQ(lua_tointeger(L, i + 1), 1000 + i) << held;
    lua_settop(L, 0);
  }

  while (lua_checkstack(L, 1)) lua_pushnil(L);
  const int full = lua_gettop(L);
  ASSERT_GT(full, LUAI_MAXSTACK / 2);
  for (auto call : {std::function<void()>([&] { one(5); }), std::function<void()>([&] { ManyArguments::Call(many); })}) {
    try {
      call();
      ADD_FAILURE() << "no error on a full stack";
    } catch (const LuaBind::Error& e) {
      EXPECT_STREQ(e.what(), "Lua stack overflow calling a Lua function");
    }
    EXPECT_EQ(lua_gettop(L), full);
  }
  lua_settop(L, 0);
  EXPECT_EQ(one(6), 6);
}

TEST_F(CallbackTest, ReadingACallbackGivesTheSameLuaFunction) {
  Do("f = function() end client.onDone = f");
  // Reading the field gives back the original Lua function and not a wrapper around the callback,
  // so equality holds.
  EXPECT_TRUE(Run<bool>("return client.onDone == f"));
  client.onText = [](std::string) {};  // a host function reads as a callable Lua value
  EXPECT_TRUE(Run<bool>("return type(client.onText) == 'function'"));
}

TEST_F(CallbackTest, RegistrySlotIsReleasedWithTheLastCopy) {
  // `f` is local and the table holds its values weakly, so once the chunk ends the callback is the
  // one strong reference to the function.
  Do("weak = setmetatable({}, {__mode = 'v'}) local f = function() end weak[1] = f client.onDone = f");
  // The slot number has to be taken now, while a callback still holds it, to look into the slot
  // after release.
  const int slot = LuaBind::RefOf(client.onDone).id();
  ASSERT_NE(slot, LUA_NOREF);
  // Copies share one registry slot, so clearing the first callback must not free it.
  std::function<void()> copy = client.onDone;
  client.onDone = nullptr;
  EXPECT_TRUE(WeakAlive());  // the copy still holds it
  copy = nullptr;
  EXPECT_FALSE(WeakAlive());
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
  // A freed slot need not be nil, since Lua's reference system keeps its free list in such slots.
  // The check is therefore that the function is gone.
  EXPECT_FALSE(lua_isfunction(L, -1));
  lua_pop(L, 1);
}

TEST_F(CallbackTest, ReplacingACallbackFromLuaReleasesTheOldOne) {
  Do("weak = setmetatable({}, {__mode = 'v'}) local f = function() end weak[1] = f client.onDone = f");
  // The assignment comes from Lua this time; overwriting the field has to drop the old reference
  // just as clearing it in C++ does.
  Do("client.onDone = function() end");
  EXPECT_FALSE(WeakAlive());
}

TEST_F(CallbackTest, LuaErrorInACallbackReachesTheHostWithItsMessage) {
  Do("client.onText = function(s) error('bad text: ' .. s) end");
  try {
    client.onText("q");
    ADD_FAILURE() << "no error";
  } catch (const LuaBind::Error& e) {
    // The chunk name \"=test\" appears in messages without its first character, followed by the
    // line number.
    EXPECT_STREQ(e.what(), "test:1: bad text: q");
  }
  Do("client.onText = function(s) error({code = 1}) end");
  try {
    client.onText("q");
    ADD_FAILURE() << "no error";
  } catch (const LuaBind::Error& e) {
    // A table without a __tostring metamethod has no text to show, so the message names its type
    // instead.
    EXPECT_STREQ(e.what(), "(error object is a table value)");
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CallbackTest, LuaErrorInACallbackInsideABoundMethodIsCatchableInLua) {
  // Level 0 keeps error() from adding a position, so the text can be compared exactly.
  Do("client.onText = function(s) error('inner ' .. s, 0) end");
  // The error travels from the Lua callback through the C++ body of Fire and back to pcall, and
  // its text must survive both crossings. Since pcall takes a plain function, the object is passed
  // by hand.
  EXPECT_TRUE(Run<bool>("local ok, e = pcall(client.Fire, client) return not ok and e == 'inner fired'"));
}

TEST_F(CallbackTest, CallingAfterTheStateIsGoneDoesNothing) {
  // A separate state is used because the fixture's own must stay open for teardown.
  auto state = std::make_unique<LuaBind::State>();
  Client c;
  LuaBind::Class<Client>(*state, "Vorn.Client").Field("translate", &Client::translate).Field("onDone", &Client::onDone);
  LuaBind::SetGlobal(*state, "c", &c);
  LuaBind::RunChunk(*state, "c.translate = function(s) return s .. s end c.onDone = function() end", "=t");
  // This copy is compared before and after the close: \"abab\" while the state lives, then the
  // empty value of the result type.
  auto translate = c.translate;
  EXPECT_EQ(translate("ab"), "abab");
  state.reset();
  EXPECT_EQ(translate("ab"), "");
  c.onDone();
  c = Client{};  // dropping callbacks of a closed state is safe too
}

TEST_F(CallbackTest, HostFunctionsPushedToLuaAreCalledWithConversions) {
  std::function<int(int, int)> add = [](int a, int b) { return a + b; };
  LuaBind::SetGlobal(L, "add", add);
  EXPECT_EQ(Run<int>("return add(2, 3)"), 5);
  // A function pushed on its own has no class or member name, so the message calls it \"host
  // function\".
  EXPECT_EQ(Fails("add(2, 'x')"), "host function: argument 2: expected integer, got string");
}

TEST_F(CallbackTest, RefCallAndFields) {
  Do("function greet(a, b) return a .. b, #a end");
  LuaBind::Ref greet = LuaBind::GetGlobal<LuaBind::Ref>(L, "greet");
  // The tuple collects both results of greet: 'ab' .. 'c' is \"abc\", and #a is 2.
  auto [text, n] = greet.Call<std::tuple<std::string, int>>("ab", "c");
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(n, 2);
  LuaBind::Ref t = LuaBind::GlobalTable(L);
  t.Set("x", 12);
  EXPECT_EQ(t.Get<int>("x"), 12);
  EXPECT_TRUE(LuaBind::Ref::FromStack(L, 1).id() == LUA_NOREF);  // none gives an empty Ref
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
