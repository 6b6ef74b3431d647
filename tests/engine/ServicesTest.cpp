// Application folders, preferences, resources, input, system information and the log.

#include <gtest/gtest.h>

#include "Support.h"
#include "engine/Engine.h"

using namespace Engine;

namespace {

TEST(Preferences, KeepTheirTypedValuesAcrossAReopen) {
  EngineTest::TempApp app;
  Preferences::SetString("LanguageManager.GameLanguage", "ko");
  Preferences::SetInt("count", 42);
  Preferences::SetFloat("volume", 0.25f);
  // A key holding a quote and SQL text must be stored as plain data; if it were pasted into a
  // statement, it would break it.
  Preferences::SetString("quote'; DROP TABLE prefs; --", "still a key");
  // The length is given explicitly because a string built from the literal alone would stop at the
  // zero byte and hold just "a". The value must come back with all three bytes.
  Preferences::SetString("binary", std::string("a\0b", 3));
  Preferences::SetInt("gone", 1);
  Preferences::DeleteKey("gone");
  Preferences::Close();  // nothing is kept in memory: the file alone must hold it all

  EXPECT_TRUE(Preferences::HasKey("LanguageManager.GameLanguage"));
  EXPECT_EQ(Preferences::GetString("LanguageManager.GameLanguage"), "ko");
  EXPECT_EQ(Preferences::GetInt("count"), 42);
  EXPECT_FLOAT_EQ(Preferences::GetFloat("volume"), 0.25f);
  EXPECT_EQ(Preferences::GetString("quote'; DROP TABLE prefs; --"), "still a key");
  EXPECT_EQ(Preferences::GetString("binary"), std::string("a\0b", 3));
  EXPECT_FALSE(Preferences::HasKey("gone"));
  EXPECT_EQ(Preferences::GetInt("gone", -1), -1);
  EXPECT_EQ(Preferences::GetInt("LanguageManager.GameLanguage", 7), 7);  // another type: the default
  EXPECT_EQ(Preferences::GetString("missing", "fallback"), "fallback");
  EXPECT_TRUE(std::filesystem::exists(app.dir.path() / "data/prefs.sqlite"));
  // Leaves no store of this test's folder open for the tests that follow.
  Preferences::Close();
}

// There is no Close between the two folders, so the store itself has to notice that the data
// directory has changed and must not answer from the first one.
TEST(Preferences, FollowTheWritableDataDirectory) {
  {
    EngineTest::TempApp first;
    Preferences::SetString("where", "first");
  }
  EngineTest::TempApp second;
  EXPECT_FALSE(Preferences::HasKey("where"));
  Preferences::Close();
}

TEST(Resources, LoadByNameWithoutExtensionAndNeverOutsideTheFolder) {
  EngineTest::TempApp app;
  app.WriteData("Resources/Definition.txt", "sHotUrl:http://x\r\n");
  app.WriteData("Resources/Config/Android.txt", "com.vorn.Bridge");
  // The explicit length keeps the zero byte and the 0xff after it, which the byte-wise load below
  // must return as 1, 0, 255.
  app.WriteData("Resources/raw.bytes", std::string("\x01\x00\xff", 3));
  // Sits in Data, one level above Resources, so the climbing names below point at a file that
  // really exists. "Config/../../secret" goes down to Config, back to Resources and then up to
  // Data.
  app.WriteData("secret.txt", "outside");
  EXPECT_EQ(Resources::LoadText("Definition"), "sHotUrl:http://x\r\n");
  EXPECT_EQ(Resources::LoadText("Config/Android"), "com.vorn.Bridge");
  EXPECT_EQ(Resources::LoadBytes("raw"), (std::vector<std::uint8_t>{1, 0, 255}));
  // A refused name gives an empty result, just like a missing one. "./Definition" is refused too,
  // although it would stay inside the folder.
  for (const char* bad : {"", "Missing", "../secret", "/etc/passwd", "Config/../../secret", "./Definition"}) {
    EXPECT_FALSE(Resources::LoadText(bad)) << bad;
  }
  // Extensions are tried against what exists: there is no Definition.wav, so the .txt file is
  // returned.
  EXPECT_EQ(Resources::FindFile("Definition", {".wav", ".txt"}), app.dir.path() / "app/Data/Resources/Definition.txt");
}

TEST(Application, PathsComeFromTheConfiguredFolders) {
  EngineTest::TempApp app;
  const std::string root = app.dir.path().string();
  EXPECT_EQ(Application::dataPath(), root + "/app/Data");
  EXPECT_EQ(Application::streamingAssetsPath(), root + "/app/Data/StreamingAssets");
  EXPECT_EQ(Application::persistentDataPath(), root + "/data");
  EXPECT_EQ(Application::temporaryCachePath(), root + "/cache");
  // The data and cache folders must exist by now, although the test does not create them itself.
  EXPECT_TRUE(std::filesystem::is_directory(root + "/data"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/cache"));
}

TEST(Application, DefaultFoldersArePerAppUnderTheXdgHomes) {
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  ::setenv("XDG_CACHE_HOME", "/xdg/cache", 1);
  // The package name, made safe, when the game has one.
  const auto named = Application::DefaultFolders("/games/my demo/", "Vorn Demo");
  // The space in the package name becomes an underscore in both folders. The app folder keeps its
  // space and loses just the trailing slash.
  EXPECT_EQ(named.persistentDir, "/xdg/data/vorn/Vorn_Demo");
  EXPECT_EQ(named.cacheDir, "/xdg/cache/vorn/Vorn_Demo");
  EXPECT_EQ(named.appDir, "/games/my demo");
  // Without one: the folder's name and a hash of its whole path, so two games whose
  // folders are both called "app" keep apart, and one game keeps its folder run after run.
  const auto first = Application::DefaultFolders("/games/one/app");
  const auto second = Application::DefaultFolders("/games/two/app");
  EXPECT_EQ(first.persistentDir.parent_path(), "/xdg/data/vorn");
  // rfind with position 0 is a prefix test: the result is 0 when the name starts with "app-".
  EXPECT_EQ(first.persistentDir.filename().string().rfind("app-", 0), 0u) << first.persistentDir;
  EXPECT_NE(first.persistentDir, second.persistentDir);
  // The same folder spelled with "./" and a trailing slash must give the same result, so the path
  // has to be normalised before it is hashed.
  EXPECT_EQ(first.persistentDir, Application::DefaultFolders("/games/one/./app/").persistentDir);
  EXPECT_EQ(first.cacheDir.filename(), first.persistentDir.filename());
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CACHE_HOME");
  ::setenv("HOME", "/home/tester", 1);
  // With the XDG variables unset, the standard fallback below HOME applies.
  EXPECT_EQ(Application::DefaultFolders("/games/demo", "demo").persistentDir, "/home/tester/.local/share/vorn/demo");
}

TEST(Application, SettingsAndQuitRequest) {
  Player player;
  Application::SetTargetFrameRate(60);
  Application::SetMultiTouchEnabled(false);
  EXPECT_EQ(Application::targetFrameRate(), 60);
  EXPECT_FALSE(Application::multiTouchEnabled());
  EXPECT_STREQ(Application::platformName(), "Linux");
  EXPECT_FALSE(Application::quitRequested());
  Application::Quit();
  EXPECT_TRUE(Application::quitRequested());
  int quitHeard = 0;
  const auto id = Application::AddQuitListener([&] { ++quitHeard; });
  // The request made before Run has to be honoured: no frame runs, the count returned is 0, and
  // the listener is still told once although it was added after Quit.
  EXPECT_EQ(player.Run({}), 0);  // quit before the first frame
  EXPECT_EQ(quitHeard, 1);
  Application::RemoveQuitListener(id);
  // These settings are static and outlive the Player, so they are put back for the tests that
  // follow.
  Application::ResetQuit();
  Application::SetMultiTouchEnabled(true);
  Application::SetTargetFrameRate(-1);
}

TEST(Application, RealClockRunStopsAtItsFrameLimit) {
  Player player;
  // The run uses real time, so a high rate keeps it short: 5 frames at 1000 per second take about
  // 5 ms.
  Application::SetTargetFrameRate(1000);
  int updates = 0;
  player.AddFrameHook([&] { ++updates; });
  Player::Limits limits;
  limits.frames = 5;
  EXPECT_EQ(player.Run(limits), 5);
  EXPECT_EQ(updates, 5);
  EXPECT_GT(Time::realtimeSinceStartup(), 0.0);
  Application::SetTargetFrameRate(-1);
}

TEST(Input, KeyDownLastsOneFramePerPress) {
  Player player;
  bool held = false;
  // Reads `held` by reference, so the test presses and releases the key by changing a local
  // between frames.
  Input::SetKeySource([&](KeyCode key) { return key == KeyCode::Escape && held; });
  std::vector<std::string> seen;
  player.AddFrameHook([&] {
    seen.push_back(std::string(Input::GetKeyDown(KeyCode::Escape) ? "down" : "") +
                   (Input::GetKey(KeyCode::Escape) ? "held" : "") + (Input::GetKeyUp(KeyCode::Escape) ? "up" : ""));
  });
  player.RunFrames(1);
  held = true;
  player.RunFrames(2);
  held = false;
  player.RunFrames(1);
  // Removes the source before `held` goes out of scope, and leaves the simulated press as the only
  // input for the last two frames.
  Input::SetKeySource(nullptr);
  Input::SimulateKeyPress(KeyCode::Escape);
  player.RunFrames(2);
  // Frame by frame: nothing, pressed, still held, released. The simulated press then lasts a
  // single frame, giving "downheld" and then "up".
  EXPECT_EQ(seen, (std::vector<std::string>{"", "downheld", "held", "up", "downheld", "up"}));
  EXPECT_STREQ(Input::KeyName(KeyCode::Escape), "Escape");
}

TEST(SystemInfo, DetectsThisMachineAndTakesOverrides) {
  const auto detected = SystemInfo::Detect();
  // Detected values depend on the machine, so they are merely checked for being plausible.
  EXPECT_GT(detected.processorCount, 0);
  EXPECT_GT(detected.systemMemorySize, 0);
  EXPECT_EQ(detected.deviceType, DeviceType::Desktop);
  EXPECT_FALSE(detected.operatingSystem.empty());

  SystemInfoValues fake;
  fake.deviceUniqueIdentifier = "";
  fake.deviceModel = "Pixel";
  fake.deviceType = DeviceType::Handheld;
  fake.graphicsDeviceType = GraphicsDeviceType::Vulkan;
  fake.systemLanguage = SystemLanguage::Japanese;
  SystemInfo::Override(fake);
  EXPECT_EQ(SystemInfo::deviceUniqueIdentifier(), "");
  EXPECT_EQ(SystemInfo::deviceModel(), "Pixel");
  // Fixes the numeric values of the enumerators as well, so reordering an enum would fail here.
  EXPECT_EQ(static_cast<int>(SystemInfo::deviceType()), 1);
  EXPECT_EQ(static_cast<int>(SystemInfo::graphicsDeviceType()), 21);
  EXPECT_EQ(SystemInfo::systemLanguage(), SystemLanguage::Japanese);
  SystemInfo::ResetOverride();
  // After the reset the detected values are back; `fake` never set a processor count.
  EXPECT_EQ(SystemInfo::processorCount(), detected.processorCount);
}

TEST(SystemInfo, LanguageFromLocaleNames) {
  // For Chinese the region decides the script: CN is simplified, TW and HK are traditional. The
  // encoding suffix makes no difference, the C locale counts as English, and a language that isn't
  // known gives Unknown, not English.
  const std::pair<const char*, SystemLanguage> cases[] = {
      {"ja_JP.UTF-8", SystemLanguage::Japanese},       {"zh_CN.UTF-8", SystemLanguage::ChineseSimplified},
      {"zh_TW", SystemLanguage::ChineseTraditional},   {"zh_HK.UTF-8", SystemLanguage::ChineseTraditional},
      {"ko_KR", SystemLanguage::Korean},               {"pt_BR.UTF-8", SystemLanguage::Portuguese},
      {"C.UTF-8", SystemLanguage::English},            {"xx_YY", SystemLanguage::Unknown},
  };
  for (const auto& [locale, language] : cases) {
    EXPECT_EQ(SystemInfo::LanguageFromLocale(locale), language) << locale;
  }
}

TEST(Debug, ListenersGetConditionStackTraceAndTypeOfEveryKind) {
  EngineTest::LogCapture log;
  Debug::Log("plain");
  Debug::LogWarning("careful");
  Debug::LogError("broken");
  Debug::LogAssertion("assumed");
  Debug::LogException(std::runtime_error("thrown"));
  // Passes its own stack trace, which must reach the listener unchanged.
  Debug::LogMessage(LogType::Error, "with trace", "at a()\nat b()\n");
  // An ASSERT because the checks below index entries 0 to 5.
  ASSERT_EQ(log.entries.size(), 6u);
  const LogType types[] = {LogType::Log, LogType::Warning, LogType::Error, LogType::Assert, LogType::Exception,
                           LogType::Error};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(log.entries[i].type, types[i]) << i;
  EXPECT_EQ(log.entries[4].condition, "thrown");
  EXPECT_EQ(log.entries[5].stackTrace, "at a()\nat b()\n");
  EXPECT_STREQ(Debug::LogTypeName(LogType::Assert), "Assert");
}

TEST(Debug, AListenerThatLogsDoesNotRecurseForever) {
  EngineTest::LogCapture log;
  // Each line logged from inside the listener could call it again, turning "echo" into "echo!",
  // "echo!!" and so on without end.
  const auto id = Debug::AddLogListener([](const std::string& c, const std::string&, LogType) { Debug::Log(c + "!"); });
  Debug::Log("echo");
  Debug::RemoveLogListener(id);
  // A loose bound: it requires the chain to stop without fixing after how many lines. The check
  // below makes sure that the listener's own line is still delivered.
  EXPECT_LT(log.entries.size(), 10u);
  EXPECT_TRUE(log.Contains("echo!", LogType::Log));
}

}  // namespace
