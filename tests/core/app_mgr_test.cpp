#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestApp.h"
#include "core/AppMgr.h"
#include "engine/Application.h"
#include "util/cipher/Interpreter.h"
#include "vorn/Settings.h"

namespace {

using Vorn::AppMgr;
using VornTest::TestApp;

// The one entry is bloadluaDecrypt, which is true unless a file says otherwise. Absent texts read
// as empty and an absent bundle code as 0, but an absent source version is nullopt.
TEST(AppMgrDefinitions, NoSourceLeavesOnlyTheBuiltInDefault) {
  TestApp app;
  app.Start();
  AppMgr& mgr = AppMgr::Inst();
  ASSERT_EQ(mgr.Definitions().Entries().size(), 1u);
  EXPECT_TRUE(mgr.GetAppBoolDefinition("bloadluaDecrypt"));
  EXPECT_EQ(mgr.AccountURL(), "");
  EXPECT_EQ(mgr.HotURL(), "");
  EXPECT_EQ(mgr.PackName(), "");
  EXPECT_EQ(mgr.BundleCode(), 0);
  EXPECT_EQ(mgr.SrcVersion(), std::nullopt);
}

TEST(AppMgrDefinitions, LaterSourcesWinAndAddressesAreTakenOnce) {
  TestApp app;
  // sHotUrl stands in all three files and shows the order of precedence; the keys found in just
  // one file show that sources are merged, not replaced as a whole.
  TestApp::Write(app.resources() / "Definition.txt",
                 "sHotUrl:http://resource\r\nsFromResource:r\r\niBundleVersion:7\r\nsAccountUrl:http://acc:1/\r\n");
  TestApp::Write(app.streamingAssets() / "Definition",
                 "sHotUrl:http://package\r\nsFromPackage:p\r\nbloadluaDecrypt:false\r\nsPackName:pack\r\n");
  // The writable file may carry a byte order mark; it is not part of the first key.
  TestApp::Write(app.persistent() / "Definition", "\xEF\xBB\xBFsHotUrl:http://writable\r\nsFromWritable:w\r\n");
  app.Start();

  AppMgr& mgr = AppMgr::Inst();
  EXPECT_EQ(mgr.HotURL(), "http://writable");
  EXPECT_EQ(mgr.AccountURL(), "http://acc:1/");
  EXPECT_EQ(mgr.PackName(), "pack");
  EXPECT_EQ(mgr.BundleCode(), 7);
  EXPECT_FALSE(mgr.GetAppBoolDefinition("bloadluaDecrypt"));
  EXPECT_EQ(mgr.GetAppStringDefinition("sFromResource"), "r");
  EXPECT_EQ(mgr.GetAppStringDefinition("sFromPackage"), "p");
  EXPECT_EQ(mgr.GetAppStringDefinition("sFromWritable"), "w");

  // A reload reads the files again, but the addresses keep their first values.
  TestApp::Write(app.persistent() / "Definition", "sHotUrl:http://changed\r\n");
  // Added by hand to show that a reload starts from an empty set: entries that no file holds any
  // more disappear, as sFromWritable does.
  mgr.SetAppIntDefinition("iAddedByHand", 1, true);
  mgr.ReloadDefinition();
  EXPECT_EQ(mgr.GetAppStringDefinition("sHotUrl"), "http://changed");
  EXPECT_FALSE(mgr.ContainsDefinitionKey("iAddedByHand"));
  EXPECT_FALSE(mgr.ContainsDefinitionKey("sFromWritable"));
  EXPECT_EQ(mgr.HotURL(), "http://writable");
}

// The three sources read a leading byte order mark alike, and a note about an entry is one
// warning that names the file and the line.
TEST(AppMgrDefinitions, ByteOrderMarksAndWarningsAlikeInEverySource) {
  TestApp app;
  const std::string bom = "\xEF\xBB\xBF";
  TestApp::Write(app.resources() / "Definition.txt", bom + "sFromResource:r\r\n");
  TestApp::Write(app.streamingAssets() / "Definition", bom + "sFromPackage:p\r\niMaxLives:seven\r\n");
  // This file ends its lines in LF while the other two use CRLF. Its entries are not taken, and
  // the warning about line ends is the only sign of it.
  TestApp::Write(app.persistent() / "Definition", bom + "sFromWritable:w\nbMusic:on\n");
  app.Start();
  AppMgr& mgr = AppMgr::Inst();
  EXPECT_EQ(mgr.GetAppStringDefinition("sFromResource"), "r");
  EXPECT_EQ(mgr.GetAppStringDefinition("sFromPackage"), "p");
  EXPECT_FALSE(mgr.ContainsDefinitionKey("sFromWritable"));
  const std::string package = (app.streamingAssets() / "Definition").string();
  const std::string writable = (app.persistent() / "Definition").string();
  EXPECT_TRUE(app.LoggedContaining("Definition: " + package + ", line 2: iMaxLives value \"seven\"", Engine::LogType::Warning));
  EXPECT_TRUE(app.LoggedContaining("Definition: " + writable + ": its lines end in LF only", Engine::LogType::Warning));
  // The resource file has nothing to warn about. The other two paths end in "Definition" without
  // an extension, so their warnings cannot match this text.
  EXPECT_FALSE(app.LoggedContaining("Definition.txt", Engine::LogType::Warning));
}

// A lookup of a key that no source holds reads as the getter's empty value; when a key that
// does exist is close to it, the first such lookup warns and names that key.
TEST(AppMgrDefinitions, AMisspeltLookupWarnsOnceNamingTheNearestKey) {
  TestApp app;
  TestApp::Write(app.streamingAssets() / "Definition", "sPlayerName:Ada\r\niMaxLives:3\r\nsHotURL:http://h\r\n");
  app.Start();
  AppMgr& mgr = AppMgr::Inst();
  const auto warnings = [&](const std::string& part) {
    int n = 0;
    for (const auto& line : app.log()) n += line.type == Engine::LogType::Warning && line.text.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(mgr.GetAppStringDefinition("sPlayerNme"), "");
  EXPECT_EQ(mgr.GetAppStringDefinition("sPlayerNme"), "");
  EXPECT_EQ(mgr.GetAppIntDefinition("iMaxLife"), 0);
  EXPECT_EQ(mgr.GetAppStringDefinition("sPlayerName"), "Ada");
  EXPECT_EQ(mgr.GetAppBoolDefinition("bSomethingElse"), false);
  EXPECT_EQ(warnings("no definition source holds \"sPlayerNme\", so it reads as \"\"; did you mean \"sPlayerName\"?"), 1);
  EXPECT_EQ(warnings("no definition source holds \"iMaxLife\", so it reads as 0; did you mean \"iMaxLives\"?"), 1);
  // A hit, and a miss with nothing close, say nothing.
  EXPECT_EQ(warnings("\"sPlayerName\", so"), 0);
  EXPECT_EQ(warnings("bSomethingElse"), 0);
  // The host's own addresses are read without a warning; the near miss is named where the
  // empty address is reported.
  EXPECT_EQ(mgr.HotURL(), "");
  EXPECT_EQ(warnings("sHotUrl"), 0);
  EXPECT_EQ(mgr.NearestDefinitionKey("sHotUrl"), "sHotURL");
  EXPECT_EQ(mgr.NearestDefinitionKey("sHotURL"), "");
}

TEST(AppMgrDefinitions, UnreadablePackageSideStillBuildsTheManager) {
  TestApp app;
  // Without this resource the package side has no class name, so reading the package's file fails.
  // The failure is logged as an error and the sources before and after it still count.
  std::filesystem::remove(app.resources() / "Android.txt");
  TestApp::Write(app.resources() / "Definition.txt", "sHotUrl:http://resource\r\n");
  TestApp::Write(app.persistent() / "Definition", "sAccountUrl:http://writable\r\n");
  app.Start();
  AppMgr& mgr = AppMgr::Inst();
  EXPECT_EQ(mgr.HotURL(), "http://resource");
  EXPECT_EQ(mgr.AccountURL(), "http://writable");
  EXPECT_TRUE(app.LoggedContaining("reading the package's Definition failed", Engine::LogType::Error));
}

TEST(AppMgrPaths, OutsideListsChooseTheWritableDirectory) {
  TestApp app;
  app.Start();
  AppMgr& mgr = AppMgr::Inst();
  const std::string writable = Engine::Application::persistentDataPath();
  const std::string package = Engine::Application::streamingAssetsPath();

  struct Case {
    const char* name;
    // The returned bool tells whether the file is on the outside list; the path comes back through
    // the second argument in both cases.
    bool (AppMgr::*op)(const std::string&, std::string&) const;
    const char* file;
    bool listed;
    std::string path;
  };
  auto check = [&](const Case& c) {
    std::string path;
    EXPECT_EQ((mgr.*c.op)(c.file, path), c.listed) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  };
  // Unlisted files resolve to the package, but only ResPath gives a full path. LuaPath and
  // ResAssetPath stay relative to the package folder.
  const Case unlisted[] = {
      {"LuaPath", &AppMgr::LuaPath, "ui/login.lua", false, "Lua/ui/login.lua"},
      {"ResPath", &AppMgr::ResPath, "ui.ab", false, package + "/Res/ui.ab"},
      {"ResAssetPath", &AppMgr::ResAssetPath, "ui.ab", false, "Res/ui.ab"},
  };
  for (const Case& c : unlisted) check(c);

  // Scripts and resources have separate lists, so an entry in one does not move a file looked up
  // through the other.
  mgr.outSideSrcLst.push_back("ui/login.lua");
  mgr.outSideResLst.push_back("ui.ab");
  const Case listed[] = {
      {"LuaPath", &AppMgr::LuaPath, "ui/login.lua", true, writable + "/Lua/ui/login.lua"},
      {"ResPath", &AppMgr::ResPath, "ui.ab", true, writable + "/Res/ui.ab"},
      {"ResAssetPath", &AppMgr::ResAssetPath, "ui.ab", true, writable + "/Res/ui.ab"},
      // Comparison is exact: another spelling of the same file is not listed.
      {"LuaPath, other spelling", &AppMgr::LuaPath, "ui//login.lua", false, "Lua/ui//login.lua"},
      {"ResPath, script list does not count", &AppMgr::ResPath, "ui/login.lua", false, package + "/Res/ui/login.lua"},
  };
  for (const Case& c : listed) check(c);
  // Ends in a slash, so a bundle's file name can be appended directly.
  EXPECT_EQ(AppMgr::AssetBundleDir(), package + "/Res/");
}

TEST(AppMgrTags, PlatformModelFoldersAndByteKey) {
  TestApp app;
  app.Start();
  EXPECT_EQ(AppMgr::WorkingModel(), 0);  // Developer until an entry component writes it
  AppMgr::SetWorkingModel(AppMgr::LauncModel::Release);
  // The model is static state of the process, written here without a manager instance.
  EXPECT_EQ(AppMgr::WorkingModel(), 1);
  EXPECT_EQ(AppMgr::Platform(), "_ANDROID");
  EXPECT_EQ(AppMgr::PluginUnit(), "");
  EXPECT_EQ(AppMgr::MainAbName(), "Android");
  EXPECT_EQ(AppMgr::StreamingAssetsPath(), Engine::Application::streamingAssetsPath() + "/");
  EXPECT_EQ(AppMgr::PersistentDataPath(), Engine::Application::persistentDataPath() + "/");

  AppMgr& mgr = AppMgr::Inst();
  const auto& key = mgr.ByteKey();
  ASSERT_TRUE(key);
  // Both calls must return the same holder and the same key object, so the key is made once and
  // shared.
  EXPECT_EQ(&mgr.ByteKey(), &key);
  EXPECT_EQ(mgr.ByteKey().get(), key.get());
  auto expected = Zephal::Interpreter::GenerateKey(Vorn::Settings::GameByteKey, Vorn::Settings::GameByteLockKey, true);
  // TestApp::WriteScript enciphers with a key made from these same arguments, so equal bytes mean
  // the manager's key fits the scripts it writes.
  EXPECT_EQ(key->GetByte(), expected->GetByte());
}

}  // namespace
