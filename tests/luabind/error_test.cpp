// Host exceptions inside bound members reach Lua as catchable errors carrying the message,
// after every C++ scope of the call has been left.

#include <stdexcept>
#include <string>

#include "LuaTest.h"

namespace {

int liveTrackers = 0;
struct Tracker {
  Tracker() { ++liveTrackers; }
  ~Tracker() { --liveTrackers; }
};

struct Disk {};

class ErrorTest : public LuaTest {
 protected:
  void SetUp() override {
    liveTrackers = 0;
    LuaBind::Class<Disk>(L, "Vorn.Disk")
        .Static("Write",
                [](const std::string& path) -> bool {
                  Tracker t;
                  std::string local = "buffer for " + path;  // must be freed before the Lua error
                  throw std::runtime_error("Write: disk full at " + path);
                })
        .Static("Odd", []() -> int { throw 42; })
        .Static("Call", [](std::function<void()> f) {
          Tracker t;
          f();
        });
  }
};

TEST_F(ErrorTest, HostExceptionBecomesACatchableLuaError) {
  EXPECT_TRUE(Run<bool>(R"(
    local ok, e = pcall(CS.Vorn.Disk.Write, "/tmp/x")
    return ok == false and e == "Write: disk full at /tmp/x")"));
  EXPECT_EQ(liveTrackers, 0);
  EXPECT_EQ(Fails("CS.Vorn.Disk.Odd()"), "unknown C++ exception");
}

TEST_F(ErrorTest, LuaErrorThroughHostFrameUnwindsThemAndKeepsTheMessage) {
  EXPECT_TRUE(Run<bool>(R"(
    local ok, e = pcall(CS.Vorn.Disk.Call, function() error("from lua", 0) end)
    return ok == false and e == "from lua")"));
  EXPECT_EQ(liveTrackers, 0);
  // Nested: Lua -> host -> Lua -> host exception -> back out through both.
  EXPECT_TRUE(Run<bool>(R"(
    local ok, e = pcall(CS.Vorn.Disk.Call, function() CS.Vorn.Disk.Write("deep") end)
    return ok == false and e == "Write: disk full at deep")"));
  EXPECT_EQ(liveTrackers, 0);
}

TEST_F(ErrorTest, ErrorsInsideCoroutinesStayInThem) {
  EXPECT_TRUE(Run<bool>(R"(
    local co = coroutine.create(function() CS.Vorn.Disk.Write("co") end)
    local ok, e = coroutine.resume(co)
    return ok == false and e == "Write: disk full at co")"));
}

TEST_F(ErrorTest, ChunkErrorsBecomeLuaBindErrors) {
  EXPECT_EQ(Fails("error('plain')"), "test:1: plain");
  EXPECT_EQ(Fails("local x = = 1"), "test:1: unexpected symbol near '='");
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
