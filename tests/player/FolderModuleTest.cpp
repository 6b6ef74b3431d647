// require of a module laid out as a folder (name/init.lua) in the edit-run loop: the
// --scripts folder is asked first, for the folder form too, and the package after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../support/TempDir.h"
#include "ToolChild.h"

namespace {

using PlayerTest::RunTool;

// Builds a scratch game in a temporary folder, runs the player on it once and judges three
// requires by the lines main.lua prints: kit exists in both places, shelf only in the package,
// nothing.here in neither.
TEST(PlayerFolderModules, ScriptsFolderInitLuaComesBeforeThePackagesAndThePackageServesTheRest) {
  VornTest::TempDir dir("vorn-folder-module");
  dir.Write("app/Data/scene.json", R"({ "objects": [
      { "name": "Launcher", "components": [ { "type": "Exclude.Main", "fields": { "obj": { "object": "GameHelper" } } } ] },
      { "name": "GameHelper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] } ] })");
  dir.Write("app/Data/Resources/Android.txt", "com.example.scratch.NativeBridge");
  const std::string package = "app/Data/StreamingAssets/";
  dir.Write(package + "Definition", "bloadluaDecrypt:false\r\n");
  // Differs in text from the copy under src, so the printed line tells which of the two was
  // loaded.
  dir.Write(package + "Lua/kit/init.lua", "return 'kit from the package'\n");
  // Requiring a sibling makes one output line cover both the folder form and a plain file from the
  // package.
  dir.Write(package + "Lua/shelf/init.lua", "return 'shelf from the package, ' .. require('shelf.item')\n");
  dir.Write(package + "Lua/shelf/item.lua", "return 'its item too'\n");
  // require passes the module name as the first argument, so (...) is "kit" here.
  dir.Write("src/kit/init.lua", "return 'kit from --scripts as ' .. (...)\n");
  // pcall keeps the failed require from ending main.lua before Quit; select(2, ...) drops its
  // false and leaves the error message, which lists the places tried.
  dir.Write("src/main.lua",
            "print('folder: ' .. require('kit'))\n"
            "print('folder: ' .. require('shelf'))\n"
            "print('folder: ' .. select(2, pcall(require, 'nothing.here')))\n"
            "CS.Engine.Application.Quit()\n");
  const auto src = (dir.path() / "src").string();

  const auto run = RunTool("vorn-player", {(dir.path() / "app").string(), "--data", (dir.path() / "data").string(),
                                           "--scripts", src, "--frames", "600"});
  EXPECT_EQ(run.code, 0) << run.output;
  // The newline after "as kit" rules out a longer name such as kit.init. The last entry stops
  // before the path, so only the loader order and the init.lua form are checked there.
  for (const std::string& line :
       {std::string("folder: kit from --scripts as kit\n"), std::string("folder: shelf from the package, its item too\n"),
        "host loader 1 as a folder module (nothing/here/init.lua): --scripts: no file " + src +
            "/nothing/here/init.lua",
        std::string("host loader 2 as a folder module (nothing/here/init.lua): the default loader: no file ")}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << "\"" << line << "\" not in:\n" << run.output;
  }
}

}  // namespace
