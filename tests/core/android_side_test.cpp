#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestApp.h"
#include "bridge/GameHelperBridge.h"

namespace {

using Vorn::Exclude::GameHelperBridge;
using VornTest::TestApp;

TEST(DesktopAndroidSide, ReadsPackageFilesAndNothingOutsideThem) {
  TestApp app;
  TestApp::Write(app.streamingAssets() / "Definition", "sA:1\r\n");
  // The explicit length keeps the zero byte; a plain literal would end at "a".
  TestApp::Write(app.streamingAssets() / "Lua" / "ui" / "login.lua", std::string("a\0b", 3));
  TestApp::Write(app.streamingAssets().parent_path() / "secret.txt", "outside");
  app.Start();

  EXPECT_EQ(GameHelperBridge::AndroidCall<std::string>("NSReadAssetFile", {"Definition"}), "sA:1\r\n");
  EXPECT_EQ(GameHelperBridge::AndroidCall<std::vector<std::uint8_t>>("NSReadAssetFileByByte", {"Lua/ui/login.lua"}),
            (std::vector<std::uint8_t>{'a', 0, 'b'}));

  const std::string outside = (app.streamingAssets().parent_path() / "secret.txt").string();
  // secret.txt does exist, so nullopt for its three spellings shows a refusal, not a missing file.
  // "Lua" is a directory.
  for (const std::string& path : {std::string("missing.txt"), std::string("Lua"), std::string("../secret.txt"),
                                 std::string("Lua/../../secret.txt"), outside, std::string()}) {
    EXPECT_EQ(GameHelperBridge::AndroidCall<std::string>("NSReadAssetFile", {path}), std::nullopt) << path;
    EXPECT_EQ(GameHelperBridge::AndroidCall<std::vector<std::uint8_t>>("NSReadAssetFileByByte", {path}), std::nullopt)
        << path;
  }
  GameHelperBridge bridge;
  EXPECT_EQ(bridge.NSReadAssetFile("Definition"), "sA:1\r\n");
}

TEST(DesktopAndroidSide, UnknownMethodsAndAMissingClassNameAreErrors) {
  TestApp app;
  app.Start();
  EXPECT_THROW(GameHelperBridge::AndroidCall("NSNoSuchMethod", {"x"}), std::runtime_error);
  EXPECT_THROW(GameHelperBridge::AndroidCall<std::string>("NSNoSuchMethod", {"x"}), std::runtime_error);
  // A known method called without its path is an error too, not nullopt.
  EXPECT_THROW(GameHelperBridge::AndroidCall<std::string>("NSReadAssetFile", {}), std::runtime_error);

  // The class name is read once it is non-empty and then kept.
  std::filesystem::remove(app.resources() / "Android.txt");
  // Still nullopt with the resource gone, because the kept name is used. After ForgetClassName the
  // same call has to load the resource and throws.
  EXPECT_EQ(GameHelperBridge::AndroidCall<std::string>("NSReadAssetFile", {"missing"}), std::nullopt);
  GameHelperBridge::ForgetClassName();
  try {
    GameHelperBridge::AndroidCall<std::string>("NSReadAssetFile", {"missing"});
    FAIL() << "expected an error for the missing resource \"Android\"";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"Android\""), std::string::npos) << e.what();
  }
}

}  // namespace
