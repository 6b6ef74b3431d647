// What scripts reach of the log tools and the statistics manager, driven from Lua.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LogFixture.h"
#include "core/ProcessState.h"
#include "diag/LogTools.h"
#include "diag/UserStatisticMgr.h"
#include "engine/Debug.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

namespace {

// Gives each test its own Lua state with the diagnostic surface on top of the temporary app
// folder. The log tools and statistics settings are static, so they are put back by hand.
class DiagSurfaceTest : public DiagTest::TempApp {
 protected:
  void SetUp() override {
    TempApp::SetUp();
    // A fixed clock makes the output predictable: the day folder is written without padding,
    // 2025-1-7, and the time stamp with it, 01/07/2025 09:05:03.
    Vorn::Clock::SetLocalNowForTesting([] { return Vorn::DateTime{2025, 1, 7, 9, 5, 3}; });
    Vorn::Surface::RegisterDiag(L);
  }
  void TearDown() override {
    Vorn::LogTools::StopLog();
    // The callback may hold a Lua function of L. It is dropped here while L still exists, since
    // members are destroyed only after TearDown.
    Vorn::LogTools::customMsgReceived = nullptr;
    Vorn::LogTools::Reset();
    TempApp::TearDown();
    Vorn::ResetProcessStateForTests();
  }
  void Run(const std::string& code) { LuaBind::RunChunk(L, code, "@diag_surface_test.lua"); }

  LuaBind::State L;
};

TEST_F(DiagSurfaceTest, ScriptsDriveTheLogToolsThroughStaticMembers) {
  Run(R"(
    local LT = CS.Vorn.LogTools
    assert(LT() ~= nil, "script constructor")
    assert(LT.IsEnableLog == false)
    assert(LT.useError == true and LT.useException == true and LT.useWarning == false)
    LT.LogFolderName = "ScriptLogs"
    LT.LogFileName = "script.txt"
    assert(LT.LogFolderName == "ScriptLogs" and LT.LogFileName == "script.txt")
    assert(LT.LOG_DIR:sub(-1) == "/")
    LT.EnableLog(true)
    assert(LT.IsEnableLog)
    LT.Log("from lua")
    LT.useWarning = true
    LT.customMsgReceived = function(condition, stackTrace, type)
      received = condition .. "|" .. stackTrace .. "|" .. type
    end
  )");
  // The folder and file names were set before EnableLog, so the file appears under them. The
  // literal is split after the byte order mark because the f of "from" is a hex digit and would be
  // read as part of the \xBF escape.
  EXPECT_EQ(DiagTest::ReadFile(appDir / "ScriptLogs" / "2025-1-7" / "script.txt"),
            "\xEF\xBB\xBF" "from lua --01/07/2025 09:05:03\r\n");
  EXPECT_TRUE(Vorn::LogTools::useWarning);

  Engine::Debug::LogMessage(Engine::LogType::Warning, "careful", "here");
  // The message type reaches Lua as a number, and Warning is 2.
  EXPECT_EQ(LuaBind::GetGlobal<std::string>(L, "received"), "careful|here|2");

  // DestroyLog runs while the folder name is still ScriptLogs, and that folder must be gone
  // afterwards. Reset then brings back the default names.
  Run(R"(
    local LT = CS.Vorn.LogTools
    LT.customMsgReceived = nil
    LT.StopLog()
    assert(not LT.IsEnableLog)
    LT.DestroyLog()
    LT.Reset()
    assert(LT.LogFolderName == "Log" and LT.LogFileName == "Log.txt")
  )");
  EXPECT_FALSE(std::filesystem::exists(appDir / "ScriptLogs"));
}

// Lua strings are bytes; the log file is UTF-8 text. Each ill-formed sequence of a script's
// entry (and of a captured message) lands as U+FFFD; well-formed text is kept as it is.
TEST_F(DiagSurfaceTest, LogFilesStayValidUtf8WhateverBytesAScriptLogs) {
  // In this raw string the escapes are decoded by Lua, not by C++. \255 and \254 are decimal, so
  // they stand for the bytes 0xFF and 0xFE.
  Run(R"(
    local LT = CS.Vorn.LogTools
    LT.EnableLog(true)
    LT.Log("x\255\254y")
    LT.Log("\xE4\xBD\xA0\xE5\xA5")   -- a whole character, then a cut one
    LT.Log("\xC0\xAF|\xED\xA0\x80|汉字")  -- an overlong form, a surrogate, then good text
  )");
  // Errors are captured by default, so this message takes the engine's route into the same file as
  // the script's entries.
  Engine::Debug::LogError("bad \xFF byte");
  const std::string kBad = "\xEF\xBF\xBD";
  const std::string kTime = " --01/07/2025 09:05:03\r\n";
  // The number of replacements depends on the bytes: the cut character \xE5\xA5 gives one, the
  // overlong \xC0\xAF two and the surrogate \xED\xA0\x80 three. The captured error carries the
  // stamp twice, a script entry once.
  EXPECT_EQ(DiagTest::ReadFile(appDir / "Log" / "2025-1-7" / "Log.txt"),
            "\xEF\xBB\xBF" "x" + kBad + kBad + "y" + kTime +                    //
                "\xE4\xBD\xA0" + kBad + kTime +                                  //
                kBad + kBad + "|" + kBad + kBad + kBad + "|汉字" + kTime +          //
                "[Error]:bad " + kBad + " byte" + kTime + kTime);
}

TEST_F(DiagSurfaceTest, ScriptsReachTheManagerItsStaticsAndRecords) {
  // OnlyGame is static and may hold an id from earlier in the process; an empty optional is what
  // Lua sees as nil.
  Vorn::UserStatisticMgr::OnlyGame.reset();
  // The skip flags are set before the three notify calls, which therefore send nothing. The
  // records are then written and read back field by field, and string fields that were not set
  // read as empty.
  Run(R"(
    local M = CS.Vorn.UserStatisticMgr
    assert(M.OnlyGame == nil, "the launch id is null before the app-start report")
    assert(M.AppForceTiming == 0 and M.SkipEvent == false)
    M.AppForceTiming = 6
    M.SkipEvent = true
    M.SkipErrEvent = true
    M.SkipAppForce = true
    local inst = M.Inst
    assert(inst ~= nil)
    assert(M() ~= nil, "the constructor hands out the one manager")
    inst:EventNotify(300)      -- skipped: nothing to send, nothing raised
    inst:ErrorNotify(1, "x")
    inst:AppForce(true)

    local e = M.EventParam()
    e.devId = "d"; e.only = "o"; e.eventId = 44
    assert(e.devId == "d" and e.only == "o" and e.eventId == 44)
    local l = M.LoadingParam()
    l.salt = "s"; l.loadType = 2; l.loadTime = 1500
    assert(l.loadTime == 1500 and l.devId == "")
    local a = M.AppForceParam()
    a.timing = 255; a.back = true
    assert(a.timing == 255 and a.back == true)
    local r = M.ErrEvent()
    r.errId = 3; r.content = "c"
    assert(r.errId == 3 and r.content == "c")
    local s = M.AppStartParam()
    s.graphicsTypeint = 21; s.cv = "1.0"
    assert(s.graphicsTypeint == 21 and s.cv == "1.0" and s.only == "")
  )");
  // Lua wrote to the C++ statics themselves, not to copies in the script's tables.
  EXPECT_EQ(Vorn::UserStatisticMgr::AppForceTiming, 6);
  EXPECT_TRUE(Vorn::UserStatisticMgr::SkipEvent);
  // These statics outlive the Lua state; left set, the skip flags would silence reports in later
  // tests.
  Vorn::UserStatisticMgr::AppForceTiming = 0;
  Vorn::UserStatisticMgr::SkipEvent = Vorn::UserStatisticMgr::SkipErrEvent = Vorn::UserStatisticMgr::SkipAppForce =
      false;
}

}  // namespace
