// The log tools against real files in a temporary app folder and the engine's own log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "LogFixture.h"
#include "diag/LogTools.h"
#include "engine/Debug.h"
#include "engine/Preferences.h"

namespace {

namespace fs = std::filesystem;
using Engine::LogType;
using Vorn::LogTools;

// Month, day, hour, minute and second all have one digit, so the cases can tell the two formats
// apart: the day folder is "2025-1-7" without zeros, while the stamp reads 01/07/2025 09:05:03
// with them.
constexpr Vorn::DateTime kJan7{2025, 1, 7, 9, 5, 3};
const std::string kBom = "\xEF\xBB\xBF";
// This is kJan7 written out by hand, so the two must change together. Each entry ends in it, CR LF
// included, which lets the cases compare whole files byte for byte.
const std::string kStamp = " --01/07/2025 09:05:03\r\n";

// LogTools keeps its switches, handler and capture state in statics that outlast a case. The
// fixture therefore sets each of them before a case and stops capture again after it, so that the
// order of the cases does not matter.
class LogToolsTest : public DiagTest::TempApp {
 protected:
  // The base class goes first because appDir has to be set before the log paths are built from it.
  void SetUp() override {
    TempApp::SetUp();
    Vorn::Clock::SetLocalNowForTesting([] { return kJan7; });
    logFolder = appDir / "Log";
    logFile = logFolder / "2025-1-7" / "Log.txt";
    LogTools::useError = true;
    LogTools::useAssert = LogTools::useWarning = LogTools::useLog = false;
    LogTools::useException = true;
    LogTools::customMsgReceived = nullptr;
    // The settings-file switches outlive StopLog; a key-less settings file clears them, so
    // each case starts from the state of a fresh process.
    LogTools::EnableLog(false);
    // Empty text holds no key, so reading it turns the settings-file switches off. Capture then
    // stops and the file is removed, which leaves a case that calls StartLog directly with an
    // existing folder, no settings file and cleared switches.
    StartWithSettings("");
    LogTools::StopLog();
    fs::remove(logFolder / "Setting.txt");
  }
  void TearDown() override {
    // Stopping can still write a count owed under the repeat limit, so it comes before the base
    // class tears down.
    LogTools::StopLog();
    // A case may install a handler that captures its own locals by reference. It must not stay
    // callable once the case has ended.
    LogTools::customMsgReceived = nullptr;
    LogTools::repeatLimit = 0;
    TempApp::TearDown();
  }

  // The settings file is read when capture turns on, so a running capture is stopped first.
  // Otherwise StartLog would leave the new text unread.
  void StartWithSettings(const std::string& text) {
    LogTools::StopLog();
    DiagTest::WriteFile(logFolder / "Setting.txt", text);
    LogTools::StartLog();
  }

  // The order of the calls is the order of the entries in the file, so expected lists go Error,
  // Assert, Warning, Log, Exception. The empty traces keep each message at exactly one entry pair.
  static void LogAllTypes() {
    Engine::Debug::LogMessage(LogType::Error, "e", "");
    Engine::Debug::LogMessage(LogType::Assert, "a", "");
    Engine::Debug::LogMessage(LogType::Warning, "w", "");
    Engine::Debug::LogMessage(LogType::Log, "l", "");
    Engine::Debug::LogMessage(LogType::Exception, "x", "");
  }

  // The entry pairs that one message of each given type writes, in order.
  static std::string Entries(const std::vector<std::string>& firstLines) {
    std::string text;
    // A captured message writes two entries, the text and then its trace. With an empty trace the
    // second is the stamp alone, so "[Error]:e" gives "[Error]:e --01/07/2025 09:05:03" and then a
    // line with only the stamp.
    for (const auto& line : firstLines) text += line + kStamp + kStamp;
    return text;
  }

  fs::path logFolder;
  fs::path logFile;
};

TEST_F(LogToolsTest, WithoutSettingsFileOnlyErrorsAndExceptionsAreWritten) {
  LogTools::StartLog();
  ASSERT_TRUE(LogTools::IsEnableLog());
  LogAllTypes();
  EXPECT_EQ(DiagTest::ReadFile(logFile), kBom + Entries({"[Error]:e", "[Exception]:x"}));

  // The public switches are looked at for each message, so this takes effect while capture is
  // running, without a new StartLog.
  LogTools::useWarning = true;
  Engine::Debug::LogWarning("now");
  EXPECT_EQ(DiagTest::ReadFile(logFile), kBom + Entries({"[Error]:e", "[Exception]:x", "[Warning]:now"}));
}

TEST_F(LogToolsTest, SettingsFileSwitchesNeedTheirKeyPastTheFirstCharacter) {
  struct Case {
    std::string settings;
    std::vector<std::string> written;  // besides Error and Exception, on by default
  };
  // A key counts only when its first occurrence lies past index 0. "_useLog" is found at 0 and
  // ignored, while "\n_useLog" is found at 1 and works. In "_useLog _useLog" the search stops at
  // 0, so the second one does not help.
  const std::vector<Case> cases = {
      {"_useLog", {}},
      {"\n_useLog", {"[Log]:l"}},
      {" _useWarning and _useAssert", {"[Assert]:a", "[Warning]:w"}},
      {"_useLog _useLog", {}},  // only the first occurrence counts
      {kBom + "_useLog", {}},   // the byte order mark is not a character of the text
      {"# no keys here", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "settings \"" << c.settings << "\"");
    // Without the old day folder each row starts a new file, and the comparison covers that row's
    // entries alone.
    fs::remove_all(logFile.parent_path());
    StartWithSettings(c.settings);
    LogAllTypes();
    std::vector<std::string> expected = {"[Error]:e"};
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    expected.push_back("[Exception]:x");
    EXPECT_EQ(DiagTest::ReadFile(logFile), kBom + Entries(expected));
  }

  // With the public switches off too, a key-less file leaves nothing captured.
  LogTools::useError = LogTools::useException = false;
  fs::remove_all(logFile.parent_path());
  StartWithSettings("nothing");
  LogAllTypes();
  EXPECT_FALSE(fs::exists(logFile));
}

TEST_F(LogToolsTest, SettingsFileIsReadOnlyWhenCaptureTurnsOn) {
  StartWithSettings("\n_useLog");
  // The key disappears from the file while capture runs, yet the Log message below is still
  // written, because the file is not read again until the next start.
  DiagTest::WriteFile(logFolder / "Setting.txt", "");
  Engine::Debug::Log("still on");
  EXPECT_EQ(DiagTest::ReadFile(logFile), kBom + Entries({"[Log]:still on"}));

  // A missing file keeps what was read before.
  LogTools::StopLog();
  fs::remove(logFolder / "Setting.txt");
  LogTools::StartLog();
  Engine::Debug::Log("again");
  EXPECT_EQ(DiagTest::ReadFile(logFile), kBom + Entries({"[Log]:still on", "[Log]:again"}));
}

TEST_F(LogToolsTest, FolderAndFileNamesFollowTheStoredPreferences) {
  struct Case {
    std::string written;
    bool stored;  // false: the key is removed and the default is used
  };
  const std::vector<Case> cases = {
      {"Custom", true}, {"Log", false},   {"   ", false},      {"", false},        {"\t\n", false},
      {"..", false},    {"../up", false}, {"a/b", false},      {"a\\b", false},    {"/abs", false},
      {".", false},     {"c:x", false},   {"日志", true},      {"Log ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "name \"" << c.written << "\"");
    // The rows share one preference store. "Log" follows "Custom", so its row shows that setting
    // the default name removes a key that is really there. "Log " with a trailing space differs
    // from the default and is stored as it stands.
    LogTools::SetLogFolderName(c.written);
    EXPECT_EQ(Engine::Preferences::HasKey("CsLogFoldeROuTKeY"), c.stored);
    EXPECT_EQ(LogTools::LogFolderName(), c.stored ? c.written : "Log");

    // The default file name is "Log.txt", not "Log". The row for the default folder name is mapped
    // to it so that one `stored` flag fits both settings.
    const std::string file = c.written == "Log" ? "Log.txt" : c.written;
    LogTools::SetLogFileName(file);
    EXPECT_EQ(Engine::Preferences::HasKey("CsLogOuTKeY"), c.stored);
    EXPECT_EQ(LogTools::LogFileName(), c.stored ? file : "Log.txt");
  }

  // A stored name that is white space only, or one that would leave the folder, is removed
  // when read.
  for (const char* stored : {"  ", "../../etc", "x/y"}) {
    SCOPED_TRACE(stored);
    // Writing to the preferences directly bypasses the checks in the setters, so the bad name
    // really is stored when the getters meet it.
    Engine::Preferences::SetString("CsLogFoldeROuTKeY", stored);
    Engine::Preferences::SetString("CsLogOuTKeY", stored);
    EXPECT_EQ(LogTools::LogFolderName(), "Log");
    EXPECT_EQ(LogTools::LogFileName(), "Log.txt");
    // The getters above do the removal, so the keys have to be checked after them.
    EXPECT_FALSE(Engine::Preferences::HasKey("CsLogFoldeROuTKeY"));
    EXPECT_FALSE(Engine::Preferences::HasKey("CsLogOuTKeY"));
  }

  LogTools::SetLogFolderName("Mine");
  LogTools::SetLogFileName("mine.log");
  LogTools::EnableLog(true);
  EXPECT_TRUE(fs::is_directory(appDir / "Mine"));
  // A direct Log call writes its text with one stamp: no type prefix and no second entry for a
  // trace.
  LogTools::Log("custom");
  EXPECT_EQ(DiagTest::ReadFile(appDir / "Mine" / "2025-1-7" / "mine.log"), kBom + "custom" + kStamp);

  LogTools::Reset();
  EXPECT_FALSE(Engine::Preferences::HasKey("CsLogFoldeROuTKeY"));
  EXPECT_FALSE(Engine::Preferences::HasKey("CsLogOuTKeY"));
  EXPECT_EQ(LogTools::LogFolderName(), "Log");
  EXPECT_EQ(LogTools::LogFileName(), "Log.txt");
}

TEST_F(LogToolsTest, EntriesLandInTheDayFolderWithStampAndLineEnd) {
  LogTools::Log("before capture");
  EXPECT_FALSE(fs::exists(logFile.parent_path()));

  LogTools::StartLog();
  LogTools::Log("hello");
  // Empty text is still an entry, made of the stamp alone, hence the two stamps in a row below.
  LogTools::Log("");
  EXPECT_EQ(DiagTest::ReadFile(logFile), kBom + "hello" + kStamp + kStamp);

  // The trace is written unchanged as its own entry. It ends in a line feed here, so its stamp
  // starts on a line of its own.
  Engine::Debug::LogMessage(LogType::Error, "boom", "at f()\nat g()\n");
  EXPECT_EQ(DiagTest::ReadFile(logFile),
            kBom + "hello" + kStamp + kStamp + "[Error]:boom" + kStamp + "at f()\nat g()\n" + kStamp);

  // Days without leading zeros, the time in the fixed invariant form.
  Vorn::Clock::SetLocalNowForTesting([] { return Vorn::DateTime{2026, 12, 31, 23, 59, 58}; });
  // The day folder is worked out for each entry, so a capture that runs past midnight moves to the
  // new folder without a restart.
  LogTools::Log("late");
  EXPECT_EQ(DiagTest::ReadFile(logFolder / "2026-12-31" / "Log.txt"), kBom + "late --12/31/2026 23:59:58\r\n");
}

TEST_F(LogToolsTest, AnExistingFileGetsNoSecondByteOrderMark) {
  DiagTest::WriteFile(logFile, "old\r\n");
  // The mark depends on the file being empty, not on its being new: the file with "old" in it gets
  // none, this one of zero bytes does.
  DiagTest::WriteFile(logFolder / "2025-1-7" / "empty.txt", "");
  LogTools::StartLog();
  LogTools::Log("new");
  EXPECT_EQ(DiagTest::ReadFile(logFile), "old\r\nnew" + kStamp);

  LogTools::SetLogFileName("empty.txt");
  LogTools::Log("first");
  EXPECT_EQ(DiagTest::ReadFile(logFolder / "2025-1-7" / "empty.txt"), kBom + "first" + kStamp);
}

TEST_F(LogToolsTest, CustomHandlerReceivesCapturedMessagesInsteadOfTheFile) {
  std::vector<std::tuple<std::string, std::string, LogType>> received;
  LogTools::customMsgReceived = [&](const std::string& c, const std::string& s, LogType t) {
    received.emplace_back(c, s, t);
  };
  LogTools::StartLog();
  Engine::Debug::LogMessage(LogType::Error, "bad", "trace");
  // The type switches apply before the handler. useWarning is off, so only the Error arrives.
  Engine::Debug::LogMessage(LogType::Warning, "not selected", "");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], std::make_tuple(std::string("bad"), std::string("trace"), LogType::Error));
  EXPECT_FALSE(fs::exists(logFile.parent_path()));

  // A handler may clear itself while it runs; later messages go to the file again.
  LogTools::customMsgReceived = [](const std::string&, const std::string&, LogType) {
    // This replaces the handler during its own call, so LogTools must not depend on the stored one
    // staying in place until the call returns. "first" is consumed here and never reaches the
    // file.
    LogTools::customMsgReceived = nullptr;
  };
  Engine::Debug::LogError("first");
  Engine::Debug::LogMessage(LogType::Error, "second", "");
  EXPECT_EQ(DiagTest::ReadFile(logFile), kBom + Entries({"[Error]:second"}));
}

TEST_F(LogToolsTest, StartTwiceCapturesOnceAndStopIsIdempotent) {
  LogTools::StopLog();
  EXPECT_FALSE(LogTools::IsEnableLog());
  LogTools::StartLog();
  // A second registration would write every message twice, and the file would hold two pairs for
  // "once".
  LogTools::StartLog();
  Engine::Debug::LogMessage(LogType::Error, "once", "");
  EXPECT_EQ(DiagTest::ReadFile(logFile), kBom + Entries({"[Error]:once"}));

  LogTools::StopLog();
  LogTools::StopLog();
  Engine::Debug::LogError("after stop");
  LogTools::Log("after stop");
  EXPECT_EQ(DiagTest::ReadFile(logFile), kBom + Entries({"[Error]:once"}));
}

TEST_F(LogToolsTest, StartLogNeverCreatesTheFolder) {
  fs::remove_all(logFolder);
  LogTools::StartLog();
  // With the folder gone, StartLog leaves capture off instead of creating it; EnableLog is the
  // call that does create it.
  EXPECT_FALSE(LogTools::IsEnableLog());
  EXPECT_FALSE(fs::exists(logFolder));
  LogTools::EnableLog(true);
  EXPECT_TRUE(LogTools::IsEnableLog());
  EXPECT_TRUE(fs::is_directory(logFolder));
}

TEST_F(LogToolsTest, DestroyLogRemovesTheFolderWithItsLogs) {
  StartWithSettings("\n_useLog");
  LogTools::Log("entry");
  ASSERT_TRUE(fs::exists(logFile));
  DiagTest::WriteFile(appDir / "beside.txt", "kept");

  LogTools::DestroyLog();
  EXPECT_FALSE(LogTools::IsEnableLog());
  EXPECT_FALSE(fs::exists(logFolder));
  EXPECT_EQ(DiagTest::ReadFile(appDir / "beside.txt"), "kept");
  // A message after the removal must not bring the folder back.
  Engine::Debug::LogError("not written");
  EXPECT_FALSE(fs::exists(logFolder));

  LogTools::DestroyLog();  // nothing left to remove
  LogTools::StartLog();
  EXPECT_FALSE(LogTools::IsEnableLog());
  // EnableLog creates the folder even when it is given false.
  LogTools::EnableLog(false);
  EXPECT_TRUE(fs::is_directory(logFolder));
}

TEST_F(LogToolsTest, AFileThatCannotBeOpenedDropsTheEntryWithOneWarning) {
  fs::create_directories(logFile);  // a folder where the file should be
  std::vector<std::string> warnings;
  const auto id = Engine::Debug::AddLogListener([&](const std::string& c, const std::string&, LogType t) {
    if (t == LogType::Warning) warnings.push_back(c);
  });
  LogTools::useWarning = true;  // the warning itself is selected, yet must not recurse
  LogTools::StartLog();
  LogTools::Log("lost");
  // The listener writes to a local vector, so it is removed before that vector goes out of scope.
  Engine::Debug::RemoveLogListener(id);
  EXPECT_EQ(warnings, std::vector<std::string>{"Log Write failed"});
  EXPECT_TRUE(fs::is_directory(logFile));
}

// With a repeat limit, a flood of one message writes that many in a minute and then one
// entry that counts the rest; other messages are written as before, and the next minute
// writes again. Without one (0) every capture is written.
TEST_F(LogToolsTest, ARepeatLimitWritesThatManyAMinuteThenOneCount) {
  Vorn::DateTime now = kJan7;
  Vorn::Clock::SetLocalNowForTesting([&] { return now; });
  // The "0" before minute and second is fixed text, so both have to stay below 10, as 5:03 and
  // 6:04 do.
  const auto stamp = [&] { return " --01/07/2025 09:0" + std::to_string(now.minute) + ":0" + std::to_string(now.second) + "\r\n"; };
  std::string expected = kBom;
  // The stamp is taken when `entry` is called. Each expected entry must therefore be added before
  // `now` moves on from the time of its message.
  const auto entry = [&](const std::string& text) { expected += text + stamp(); };

  LogTools::repeatLimit = 2;
  LogTools::StartLog();
  // With a limit of 2, the first two are written and the other three are only counted.
  for (int i = 0; i < 5; ++i) Engine::Debug::LogError("Update: a.lua:4: broke");
  Engine::Debug::LogError("other");
  entry("[Error]:Update: a.lua:4: broke");
  entry("");
  entry("[Error]:Update: a.lua:4: broke");
  entry("");
  entry("[Error]:other");
  entry("");
  now.minute = 6;
  now.second = 4;  // 61 seconds on: the minute of the flood is over
  Engine::Debug::LogError("Update: a.lua:4: broke");
  // The count, 5 - 2 = 3, comes out before the message that opens the next minute. It is a single
  // entry without a trace, so no empty entry follows it.
  entry("[Error]:(the same entry 3 more times within a minute, not written) Update: a.lua:4: broke");
  entry("[Error]:Update: a.lua:4: broke");
  entry("");
  Engine::Debug::LogError("Update: a.lua:4: broke");
  // This is the third one in the new minute, after the one that opened it and the one above, so it
  // is counted and not written.
  Engine::Debug::LogError("Update: a.lua:4: broke");
  entry("[Error]:Update: a.lua:4: broke");
  entry("");
  LogTools::StopLog();  // owes one
  entry("[Error]:(the same entry 1 more times within a minute, not written) Update: a.lua:4: broke");
  EXPECT_EQ(DiagTest::ReadFile(logFile), expected);

  fs::remove(logFile);
  LogTools::repeatLimit = 0;
  LogTools::StartLog();
  for (int i = 0; i < 4; ++i) Engine::Debug::LogError("again");
  EXPECT_EQ(DiagTest::ReadFile(logFile), kBom + std::string() + [&] {
    std::string four;
    for (int i = 0; i < 4; ++i) four += "[Error]:again" + stamp() + stamp();
    return four;
  }());
  LogTools::StopLog();
  // TearDown calls StopLog after this body has returned, when a clock that refers to `now` would
  // read a dead local.
  Vorn::Clock::SetLocalNowForTesting([] { return kJan7; });  // `now` ends with this case
}

}  // namespace
