/*
 * Gives a test its own world on disk. SetUp makes a unique root, points the engine's app, data and
 * cache folders into it and then creates the Player, which needs them. TearDown releases the
 * Player, clock and preferences before it deletes the root.
 */
#include "LogFixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/Application.h"
#include "engine/Preferences.h"

namespace DiagTest {

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void TempApp::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorn-diag-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the pattern is a mutable string and root is
  // taken from it afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root = pattern;
  appDir = root / "app";
  std::filesystem::create_directories(appDir / "Data");
  // The Android side's class name, which AppMgr needs to read the package's definitions.
  WriteFile(appDir / "Data" / "Resources" / "Android.txt", "com.vorn.devgame.NativeBridge");
  Engine::Application::Configure({.appDir = appDir, .persistentDir = root / "data", .cacheDir = root / "cache"});
  player = std::make_unique<Engine::Player>();
}

void TempApp::TearDown() {
  player.reset();
  Vorn::Clock::SetLocalNowForTesting({});
  Engine::Preferences::Close();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace DiagTest
