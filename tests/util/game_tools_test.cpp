/*
 * Checks that colour codes and names turn into the right channels, and that an image resource is
 * found by name without its extension. The colour test is a plain table, with transparent black as
 * the answer to text that does not parse. The texture test builds an application folder on disk,
 * points the engine at it and only then loads, since the lookup works on the configured folders.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Application.h"
#include "util/game/GameTools.h"

namespace {

using GameTools::Color;
using GameTools::Tools;

TEST(GameToolsColor, HtmlCodesAndNames) {
  struct Case {
    const char* code;
    Color expected;
  };
  // Short codes double each digit, so the 8 in "#00f8" is 0x88, an alpha of 136 / 255. Without
  // alpha digits the colour is opaque.
  const Case cases[] = {
      {"#FF0000", {1, 0, 0, 1}},
      {"#ff000080", {1, 0, 0, 128 / 255.0f}},
      {"#0F0", {0, 1, 0, 1}},
      {"#00f8", {0, 0, 1, 0x88 / 255.0f}},
      {"#336699", {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}},
      {"red", {1, 0, 0, 1}},
      {"Teal", {0, 128 / 255.0f, 128 / 255.0f, 1}},
      {"lightblue", {0xad / 255.0f, 0xd8 / 255.0f, 0xe6 / 255.0f, 1}},
      // What does not parse is transparent black.
      {"#12345", {0, 0, 0, 0}},
      {"#GG0000", {0, 0, 0, 0}},
      {"FF0000", {0, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
      {"reddish", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Color got = Tools::GetColorByCode(c.code);
    EXPECT_FLOAT_EQ(got.r, c.expected.r) << c.code;
    EXPECT_FLOAT_EQ(got.g, c.expected.g) << c.code;
    EXPECT_FLOAT_EQ(got.b, c.expected.b) << c.code;
    EXPECT_FLOAT_EQ(got.a, c.expected.a) << c.code;
  }
}

TEST(GameToolsTexture, AnImageResourceFoundByName) {
  // The process id keeps test processes that run at the same time out of each other's folders.
  const auto root = std::filesystem::temp_directory_path() / ("vorn-gametools-" + std::to_string(::getpid()));
  const auto resources = root / "app" / "Data" / "Resources";
  std::filesystem::create_directories(resources / "UI");
  // The length is given because the data holds zero bytes, at which a plain C string would end: 8
  // + 4 + 4 = 16.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // The stream is a temporary, so it is closed and its data written out by the end of this
  // statement, before the load below.
  std::ofstream(resources / "UI" / "logo.png", std::ios::binary) << png;
  std::ofstream(resources / "readme.txt") << "not an image";
  Engine::AppFolders folders;
  folders.appDir = root / "app";
  folders.persistentDir = root / "persistent";
  folders.cacheDir = root / "cache";
  Engine::Application::Configure(folders);

  const auto texture = Tools::ResourcesLoadTexture("UI/logo");
  ASSERT_TRUE(texture.has_value());
  EXPECT_EQ(texture->name, "UI/logo");
  EXPECT_EQ(std::string(texture->bytes.begin(), texture->bytes.end()), png);
  EXPECT_FALSE(Tools::ResourcesLoadTexture("UI/missing").has_value());
  EXPECT_FALSE(Tools::ResourcesLoadTexture("readme").has_value());  // a text resource is no texture
  EXPECT_FALSE(Tools::ResourcesLoadTexture("../app/Data/Resources/UI/logo").has_value());
  std::filesystem::remove_all(root);
}

}  // namespace
