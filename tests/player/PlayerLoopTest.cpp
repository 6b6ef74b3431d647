// vorn-player as a game team uses it every day: a start-up that cannot reach the game's
// main module ends the player with one line that says why; --strict ends it on the first
// error; --scripts runs the Lua from its source folder and --watch restarts the game on a
// save. The mistakes a new user makes in a scratch game, with the tools as well, each print
// a line that points at the fix. Every case runs the built programs as child processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/Emulator.h"
#include "../support/TempDir.h"
#include "ToolChild.h"

namespace fs = std::filesystem;

namespace {

using PlayerTest::Result;
using PlayerTest::RunTool;
using PlayerTest::ToolChild;

// The base class takes a name; fixing it here lets ScratchGame and the demo test declare a folder
// without arguments.
struct TempDir : VornTest::TempDir {
  TempDir() : VornTest::TempDir("vorn-player") {}
};

// A scratch game: app/ (the first scene with the Main entry component and GameHelper, the
// bridge class in Android.txt) and src/ (its Lua, run with --scripts). A Lua behaviour
// "Ticker" can be added to the scene.
struct ScratchGame {
  // app(), src() and data() are siblings below this folder, so a case can spoil one of them and
  // leave the others intact.
  TempDir dir;
  // With `ticker` set, the scene names a behaviour whose Lua the caller still has to write to
  // app/Data/Resources/Ticker.txt before the player starts.
  explicit ScratchGame(bool ticker = false) {
    // Launcher's obj field names GameHelper, which starts inactive and is activated by the entry
    // component Exclude.Main. A start needs both halves: the case that leaves out obj ends with
    // "no GameHelper was activated".
    std::string objects =
        R"({ "name": "Launcher", "components": [ { "type": "Exclude.Main", "fields": { "obj": { "object": "GameHelper" } } } ] },
           { "name": "GameHelper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] })";
    if (ticker) {
      // The text begins with a comma because it follows the two objects above inside one JSON
      // array.
      objects += R"(, { "name": "Ticker", "components": [ { "type": "Vorn.LuaMono",
           "fields": { "luaAsset": { "text": "Ticker" }, "bStart": true, "bUpdateState": true } } ] })";
    }
    dir.Write("app/Data/scene.json", "{ \"objects\": [ " + objects + " ] }");
    dir.Write("app/Data/Resources/Android.txt", "com.example.scratch.NativeBridge");
    // The folder stays empty here: the package brings no Lua of its own, so main can come from
    // src/ alone. A case that wants package scripts writes them itself.
    fs::create_directories(dir.path() / "app/Data/StreamingAssets");
    // The printed marker tells a test whether main ran at all, and Quit ends the run without
    // waiting for the --frames bound. Tests that need the frame loop to go on overwrite this file.
    dir.Write("src/main.lua", "print('scratch: main ran')\nCS.Engine.Application.Quit()\n");
  }
  std::string app() const { return (dir.path() / "app").string(); }
  std::string src() const { return (dir.path() / "src").string(); }
  // The constructor does not create this folder; the player does so at start. That leaves a case
  // free to put a plain file or a prepared data folder at this path first.
  std::string data() const { return (dir.path() / "data").string(); }
  // The player on this game: its folders first, then `more`.
  std::vector<std::string> Args(std::vector<std::string> more) const {
    std::vector<std::string> args = {app(), "--data", data()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

// Counts matches that do not overlap, since the search resumes behind the last match: "aa" is
// found twice in "aaaa". `part` must not be empty, or the search would stay at one position and
// not end.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// One table drives the test. A case gets a fresh game, setUp spoils it and returns the whole
// argument list, RunTool runs the program to its end, and then the exit code and pieces of the
// output are compared. In the vorn-player cases 1 means the game did not start, 2 means an option
// named an unusable folder, and 0 means the run went on in spite of the mistake.
TEST(PlayerLoop, DeliberateMistakesPrintALineThatPointsAtTheFix) {
  struct Case {
    std::string mistake;
    std::function<std::vector<std::string>(ScratchGame&)> setUp;  // makes the mistake; the command line
    std::string program;
    int code;
    std::vector<std::string> says;  // parts of the output; one that begins with "!" must not be in it
  };
  const Case cases[] = {
      {"no Android.txt",
       [](ScratchGame& g) {
         // The bridge class is looked for before the Lua main runs, so the marker that main.lua
         // prints must be absent from the output.
         fs::remove(g.dir.path() / "app/Data/Resources/Android.txt");
         return g.Args({"--scripts", g.src(), "--frames", "600"});
       },
       "vorn-player", 1,
       {"vorn-player: the game did not start: ", "Data/Resources/Android.txt is missing: it names the Android-side "
                                                 "bridge class",
        "!scratch: main ran"}},
      {"an Android.txt that cannot be read (a folder)",
       [](ScratchGame& g) {
         fs::remove(g.dir.path() / "app/Data/Resources/Android.txt");
         // A folder in the file's place does exist, so the message has to be "cannot be read" and
         // not "is missing". Unlike permission bits, this also fails for a test run as root.
         fs::create_directories(g.dir.path() / "app/Data/Resources/Android.txt");
         return g.Args({"--scripts", g.src(), "--frames", "600"});
       },
       "vorn-player", 1, {"vorn-player: the game did not start: ", "Android.txt cannot be read"}},
      {"no main module anywhere",
       [](ScratchGame& g) {
         // src/ itself remains, so --scripts is accepted and the player first notes that main has
         // to come from the package. StreamingAssets is empty, so require then fails as well, and
         // both lines are expected.
         fs::remove(g.dir.path() / "src/main.lua");
         return g.Args({"--scripts", g.src(), "--frames", "600"});
       },
       "vorn-player", 1,
       {"has no main.lua; main comes from the package",
        "vorn-player: the game did not start: require 'main' failed: ", "module 'main' not found"}},
      {"an entry component whose obj is not set",
       [](ScratchGame& g) {
         // The same scene as the default one, except that Exclude.Main has no fields, so nothing
         // activates GameHelper.
         g.dir.Write("app/Data/scene.json", R"({ "objects": [
             { "name": "Launcher", "components": [ { "type": "Exclude.Main" } ] },
             { "name": "GameHelper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] } ] })");
         return g.Args({"--scripts", g.src(), "--frames", "600"});
       },
       "vorn-player", 1,
       {"vorn-player: the game did not start: no GameHelper was activated: the entry component Exclude.Main "
        "activates the object named in its \"obj\" field"}},
      {"a main.lua that does not parse",
       [](ScratchGame& g) {
         g.dir.Write("src/main.lua", "print('scratch' ..\n");
         return g.Args({"--scripts", g.src(), "--frames", "600"});
       },
       "vorn-player", 1, {"vorn-player: the game did not start: require 'main' failed: ", "src/main.lua:2:"}},
      {"a main.lua that fails while it runs",
       [](ScratchGame& g) {
         g.dir.Write("src/main.lua", "local missing = nil\nmissing.field = 1\n");
         return g.Args({"--scripts", g.src(), "--frames", "600"});
       },
       "vorn-player", 1, {"vorn-player: the game did not start: require 'main' failed: ", "src/main.lua:2:"}},
      {"a listed script missing from the writable data directory",
       [](ScratchGame& g) {
         // The outer manifest is newer than the package's and lists ui/title.lua, so the
         // in/out check lists it; the file itself is not there.
         const std::string package = "app/Data/StreamingAssets/";
         g.dir.Write(package + "Definition", "bloadluaDecrypt:false\r\n");
         // main.lua goes into the package because this case runs without --scripts. pcall turns
         // the failed require into false, and tostring uses just that first result, so the script
         // prints "found false", quits by itself and the player exits with 0.
         g.dir.Write(package + "Lua/main.lua",
                     "CS.Vorn.HotUpdateController.Builder():StartCheckInOut(function()\n"
                     "  print('scratch: found ' .. tostring(pcall(require, 'ui.title')))\n"
                     "  CS.Engine.Application.Quit()\nend)\n");
         g.dir.Write(package + "Lua/ui/title.lua", "return 'the package title'\n");
         // The package and the data folder agree on revision, res_revision and an empty resource
         // list, which leaves the scripts as the one difference between them.
         for (const std::string& side : {package, std::string("data/")}) {
           g.dir.Write(side + "revision", "1");
           g.dir.Write(side + "res_revision", "1");
           g.dir.Write(side + "res_versions_streaming", "");
         }
         g.dir.Write(package + "src_revision", "1");
         g.dir.Write(package + "src_versions_streaming", R"({"fileName":"ui/title.lua","md5":"aa","fileSize":26})" "\n");
         // Revision 2 here against 1 in the package makes the outer script list the newer one. Its
         // md5 for ui/title.lua differs too, so the file is expected under data/Lua, where nothing
         // was written.
         g.dir.Write("data/src_revision", "2");
         g.dir.Write("data/src_versions_streaming", R"({"fileName":"ui/title.lua","md5":"bb","fileSize":26})" "\n");
         return g.Args({"--frames", "600"});
       },
       "vorn-player", 0,
       {"LuaMgr: module \"ui.title\" is in the outside list, but \"", "data/Lua/ui/title.lua\" cannot be read",
        "scratch: found false"}},
      {"a module that --scripts does not have",
       [](ScratchGame& g) {
         // The require is not protected, so the missing module makes main itself fail and the exit
         // code is 1. The message has to name the path that was tried under src/.
         g.dir.Write("src/main.lua", "require('nothere')\n");
         return g.Args({"--scripts", g.src(), "--frames", "600"});
       },
       "vorn-player", 1, {"module 'nothere' not found", "host loader 1: --scripts: no file ", "src/nothere.lua"}},
      {"--data naming a file",
       [](ScratchGame& g) {
         // A plain file now stands where data() points, so the player cannot create the folder. It
         // must give up with 2 before main runs.
         g.dir.Write("data", "not a folder");
         return g.Args({"--scripts", g.src(), "--frames", "600"});
       },
       "vorn-player", 2, {"vorn-player: --data \"", "/data\" cannot be created: ", "!scratch: main ran"}},
      {"--cache inside a file",
       [](ScratchGame& g) {
         // Write returns the path of the new file. A folder below a plain file cannot be made,
         // whatever rights the user has.
         const auto file = g.dir.Write("file", "not a folder");
         return g.Args({"--cache", (file / "cache").string(), "--scripts", g.src(), "--frames", "600"});
       },
       "vorn-player", 2, {"vorn-player: --cache \"", "/file/cache\" cannot be created: ", "!scratch: main ran"}},
      {"--watch on a package file",
       [](ScratchGame& g) {
         const std::string apk = (g.dir.path() / "game.apk").string();
         RunTool("vorn-pack", {"apk", g.app(), apk});
         // The list is built by hand because Args() would name the app/ folder and not the
         // package. The default main quits at once, so even a run with --watch comes to an end,
         // with code 0.
         return std::vector<std::string>{apk, "--data", g.data(), "--scripts", g.src(), "--watch", "--frames", "600"};
       },
       "vorn-player", 0,
       {"vorn-player: --watch: restarting the game when a file under ", "src or the package ", "game.apk changes\n",
        "scratch: main ran"}},
      {"--scripts naming no folder",
       [](ScratchGame& g) { return g.Args({"--scripts", g.src() + "/nowhere"}); }, "vorn-player", 2,
       {"vorn-player: --scripts \"", "nowhere\" is not a folder (expected the game's Lua sources)"}},
      {"vorn-pack without a sub-command", [](ScratchGame&) { return std::vector<std::string>{}; }, "vorn-pack", 2,
       {"vorn-pack: a sub-command is needed", "Subcommands:", "release", "bundles", "diff"}},
      {"a layout.json with a syntax error",
       [](ScratchGame& g) {
         const auto layout = g.dir.Write("layout.json", "{\n  \"bundles\": {\n    \"a.ab\": { \"files\": [], }\n  }\n}\n");
         return std::vector<std::string>{"bundles", layout.string(), g.dir.path().string() + "/out"};
       },
       "vorn-pack", 1, {"layout.json:3:28: not valid JSON: ", "expected string literal"}},
      {"a misspelt layout key",
       [](ScratchGame& g) {
         // The key is misspelt on purpose; correcting it would take away the mistake that the hint
         // answers.
         const auto layout =
             g.dir.Write("layout.json", R"({ "bundles": { "a.ab": { "files": [], "dependancies": [] } } })");
         return std::vector<std::string>{"bundles", layout.string(), g.dir.path().string() + "/out"};
       },
       "vorn-pack", 1, {"bundle \"a.ab\": unknown key \"dependancies\" (did you mean \"dependencies\"?"}},
      {"a release without main.lua and with links it skips",
       [](ScratchGame& g) {
         g.dir.Write("game/Lua/ui/title.lua", "return 'title'\n");
         // `shared` is a link to a real folder and `gone.lua` a link to a file that does not
         // exist. The release skips both with a warning and still exits with 0, and --quiet does
         // not hide the warnings. src/ has a main.lua, but the link to it is not followed, so it
         // does not count as the release's main.
         fs::create_directory_symlink(g.dir.path() / "src", g.dir.path() / "game/Lua/shared");
         fs::create_symlink(g.dir.path() / "nothing.lua", g.dir.path() / "game/Lua/gone.lua");
         return std::vector<std::string>{"release", (g.dir.path() / "game").string(),
                                         (g.dir.path() / "out").string(), "--revision", "1", "--quiet"};
       },
       "vorn-pack", 0,
       {"warning: no main.lua in \"", "the launch script requires 'main'",
        "game/Lua/shared\": links to folders are not followed", "game/Lua/gone.lua\": the link points nowhere"}},
      {"a release --since the OUT_DIR it replaces, with a lower revision",
       [](ScratchGame& g) {
         const std::string game = (g.dir.path() / "game").string();
         const std::string out = (g.dir.path() / "out").string();
         g.dir.Write("game/Lua/main.lua", "return 'one'\n");
         // The first release fills OUT_DIR with revision 2. The one under test then writes
         // revision 1 to the same folder, with --since naming that folder too. The old content has
         // to be read before it is replaced, or "~ main.lua" could not be listed.
         RunTool("vorn-pack", {"release", game, out, "--revision", "2", "--quiet"});
         g.dir.Write("game/Lua/main.lua", "return 'two'\n");
         return std::vector<std::string>{"release", game, out, "--revision", "1", "--since", out, "--force", "--quiet"};
       },
       "vorn-pack", 0,
       {"  scripts: revision 2 -> 1: 0 added, 1 changed, 0 removed\n    ~ main.lua\n",
        "vorn-pack release: warning: scripts revision 2 -> 1: not above the --since release's",
        "vorn-pack release: warning: resources revision 2 -> 1"}},
      {"diff of a folder that is no release",
       [](ScratchGame& g) { return std::vector<std::string>{"diff", g.src(), g.app()}; }, "vorn-pack", 1,
       {"is not a release: expected OUT_DIR of vorn-pack release (with server/)"}},
  };
  for (const auto& c : cases) {
    // A new game for each case keeps one mistake from leaking into the next. It has to live until
    // RunTool returns, because the child works on its files.
    ScratchGame game;
    const Result result = RunTool(c.program, c.setUp(game));
    EXPECT_EQ(result.code, c.code) << c.mistake << ":\n" << result.output;
    for (const auto& part : c.says) {
      // rfind with position 0 looks at the first character alone, so this is a "starts with" test.
      // For "!scratch: main ran" the text "scratch: main ran" must be absent.
      if (part.rfind('!', 0) == 0) {
        EXPECT_EQ(result.output.find(part.substr(1)), std::string::npos) << c.mistake << ": no \"" << part.substr(1)
                                                                         << "\" in:\n" << result.output;
        continue;
      }
      EXPECT_NE(result.output.find(part), std::string::npos) << c.mistake << ": \"" << part << "\" in:\n"
                                                             << result.output;
    }
  }
}

TEST(PlayerLoop, AGameThatStartsPrintsItsFoldersAbsoluteAndExitsZero) {
  ScratchGame game;
  // Relative folders, from the game's folder: the player makes them absolute.
  const Result result = RunTool("vorn-player", {"app", "--data", "data", "--scripts", "src", "--frames", "600"},
                            game.dir.path());
  EXPECT_EQ(result.code, 0) << result.output;
  // The temporary folder may itself be reached through a link. The player works out its absolute
  // paths from its working folder, which the system reports with links resolved, so the expected
  // paths are resolved too.
  const fs::path root = fs::canonical(game.dir.path());
  // No --cache is given, so this also fixes the default cache folder: data/cache.
  EXPECT_NE(result.output.find("vorn-player: app " + (root / "app").string() + ", data folder " +
                               (root / "data").string() + ", cache folder " + (root / "data/cache").string()),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("scratch: main ran"), std::string::npos) << result.output;
}

// A package whose scene or definitions inflate far past any real one (a small zip of a
// large run of blanks) is refused by name before it fills memory, the scene ending the
// start-up and the definitions as an error that --strict ends on.
TEST(PlayerLoop, APackageMemberThatInflatesPastItsLimitIsRefusedByName) {
  struct Case {
    const char* file;
    std::string says;
  } cases[] = {
      {"Data/scene.json", "vorn-player: cannot load the first scene: \"Data/scene.json\" in the package \""},
      {"Data/StreamingAssets/Definition", "NSReadAssetFile: \"assets/Definition\" in the package \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchGame game;
    const fs::path file = game.dir.path() / "app" / c.file;
    {
      std::ofstream out(file, std::ios::app | std::ios::binary);
      out << std::string(9u << 20, '\n');
    }
    const std::string apk = (game.dir.path() / "game.apk").string();
    ASSERT_EQ(RunTool("vorn-pack", {"apk", game.app(), apk}).code, 0);
    const Result result =
        RunTool("vorn-player", {apk, "--data", game.data(), "--scripts", game.src(), "--strict", "--frames", "600"});
    EXPECT_EQ(result.code, 1) << result.output.substr(0, 4000);
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output.substr(0, 4000);
    EXPECT_NE(result.output.find("game.apk\" inflates past 8 MiB, the most "), std::string::npos)
        << result.output.substr(0, 4000);
  }
}

// Runs the same broken behaviour with and without --strict. The script error is logged in both
// runs; the flag decides whether it ends the player with 1 or the game goes on to its own Quit and
// exits with 0.
TEST(PlayerLoop, StrictEndsTheRunOnALuaErrorInOnUpdate) {
  struct Case {
    std::vector<std::string> flags;
    int code;
    int strictLines;
  } cases[] = {
      {{"--strict"}, 1, 1},
      {{}, 0, 0},  // an engine goes on after a script error
  };
  for (const auto& c : cases) {
    ScratchGame game(/*ticker=*/true);
    // The default main would quit at the start. This one returns, so the frame loop lives long
    // enough for Ticker to update.
    game.dir.Write("src/main.lua", "print('scratch: main ran')\n");
    game.dir.Write("app/Data/Resources/Ticker.txt",
                   "local frames = 0\nfunction OnUpdate()\n  frames = frames + 1\n"
                   "  if frames == 3 then error('the ticker broke') end\n"
                   "  if frames == 30 then CS.Engine.Application.Quit() end\nend\n");
    std::vector<std::string> more = {"--scripts", game.src(), "--frames", "6000"};
    more.insert(more.end(), c.flags.begin(), c.flags.end());
    const Result result = RunTool("vorn-player", game.Args(more));
    EXPECT_EQ(result.code, c.code) << result.output;
    EXPECT_NE(result.output.find("Ticker.lua:4: the ticker broke"), std::string::npos) << result.output;
    // Counting instead of searching also catches a strict line that is printed twice.
    EXPECT_EQ(Count(result.output, "vorn-player: --strict: the first error ends the run: Update: Ticker.lua:4: "
                                   "the ticker broke"),
              c.strictLines)
        << result.output;
  }
}

// A script that never returns, in main or in a behaviour, even one that catches the stop
// in a pcall or runs in a coroutine, is stopped when the run's limit is over, with a line
// naming its file and line; the player then ends as the limit asks (the bound on the wait
// only keeps a player that hangs from hanging the suite).
TEST(PlayerLoop, ALimitEndsTheRunInsideAScriptThatNeverReturns) {
  struct Case {
    const char* name;
    const char* mainLua;
    const char* tickerLua;  // nullptr: no Ticker
    std::vector<std::string> flags;
    int code;
    std::vector<std::string> says;
  } cases[] = {
      {"main loops", "print('scratch: main ran')\nwhile true do end\n", nullptr, {"--seconds", "2"}, 1,
       {"vorn-player: the run is over while a script still runs: ", "main.lua:2: script stopped: --seconds 2 reached",
        "vorn-player: the game did not start: require 'main' failed: "}},
      {"OnUpdate loops inside pcall, under --strict", "print('scratch: main ran')\n",
       "function OnUpdate()\n  while true do\n    pcall(function() while true do end end)\n  end\nend\n",
       {"--strict", "--seconds", "2"}, 1,
       {"Ticker.lua:3: script stopped: --seconds 2 reached", "vorn-player: --strict: the first error ends the run: "}},
      {"a coroutine loops past --frames",
       "print('scratch: main ran')\ncoroutine.wrap(function()\n  while true do end\nend)()\n", nullptr,
       {"--frames", "6"}, 1,
       {"main.lua:3: script stopped: --frames 6 reached: the time of 6 frames at 60 per second and 10 s more "
        "has passed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchGame game(/*ticker=*/c.tickerLua != nullptr);
    game.dir.Write("src/main.lua", c.mainLua);
    if (c.tickerLua) game.dir.Write("app/Data/Resources/Ticker.txt", c.tickerLua);
    std::vector<std::string> more = {"--scripts", game.src()};
    more.insert(more.end(), c.flags.begin(), c.flags.end());
    ToolChild player("vorn-player", game.Args(more));
    EXPECT_EQ(player.Wait(90000), c.code) << player.output();
    for (const std::string& part : c.says) EXPECT_NE(player.output().find(part), std::string::npos) << player.output();
  }
}

TEST(PlayerLoop, WatchRestartsTheGameOnASaveAndShowsTheNewText) {
  VORN_SKIP_UNDER_EMULATION(
      "the player restarts itself by executing /proc/self/exe, a program for another processor that the "
      "kernel runs only with a binfmt_misc entry for qemu, which this machine does not have");
  ScratchGame game;
  game.dir.Write("src/main.lua", "print('scratch: says one')\n");
  game.dir.Write("src/ui/title.lua", "return 'title one'\n");
  ToolChild player("vorn-player", game.Args({"--scripts", game.src(), "--watch"}));
  ASSERT_TRUE(player.WaitForOutput("scratch: says one")) << player.output();

  // A save of main.lua: the game restarts and shows the new text.
  std::size_t from = player.output().size();
  game.dir.Write("src/main.lua", "print('scratch: says ' .. require('ui.title'))\n");
  ASSERT_TRUE(player.WaitForOutput("scratch: says title one", from)) << player.output();
  EXPECT_NE(player.output().find("vorn-player: --watch: " + game.src() + "/main.lua changed; restarting the game",
                                 from),
            std::string::npos)
      << player.output();

  // A save as sed -i makes it: a temporary file written, then renamed over main.lua. The
  // player names main.lua, not the temporary file.
  from = player.output().size();
  game.dir.Write("src/sedlQh4kg", "print('scratch: says ' .. require('ui.title') .. ', renamed')\n");
  fs::rename(game.dir.path() / "src/sedlQh4kg", game.dir.path() / "src/main.lua");
  ASSERT_TRUE(player.WaitForOutput("scratch: says title one, renamed", from)) << player.output();
  EXPECT_NE(player.output().find("vorn-player: --watch: " + game.src() + "/main.lua changed; restarting the game",
                                 from),
            std::string::npos)
      << player.output();
  EXPECT_EQ(player.output().find("sedlQh4kg", from), std::string::npos) << player.output();

  // A broken save ends nothing: the player says why and waits for the next one.
  from = player.output().size();
  game.dir.Write("src/ui/title.lua", "return 'title' ..\n");
  ASSERT_TRUE(player.WaitForOutput("vorn-player: --watch: waiting for a change to restart", from)) << player.output();
  EXPECT_NE(player.output().find("ui/title.lua:2:", from), std::string::npos) << player.output();
  from = player.output().size();
  game.dir.Write("src/ui/title.lua", "return 'title two'\n");
  ASSERT_TRUE(player.WaitForOutput("scratch: says title two", from)) << player.output();

  player.Signal(SIGINT);
  EXPECT_EQ(player.Wait(), 0) << player.output();
}

// The demo as run-demo plays it, from its work folder with relative folders
// ("vorn-player app --data data") and under --strict: the package's revision files are
// read (revision 1), so the hot update downloads the one changed script, and a clean run
// logs no error.
TEST(PlayerLoop, TheDemoFromRelativeFoldersUnderStrictDownloadsOnlyTheChangedScript) {
  TempDir work;
  // The program name holds a slash, so it is run as the path given and not looked up among the
  // built tools.
  const Result result = RunTool(std::string(VORN_SOURCE_DIR) + "/examples/demo/run-demo",
                            {VORN_BINARY_DIR, "--work", work.path().string(), "--once", "--strict", "--relative"});
  EXPECT_EQ(result.code, 0) << result.output;
  // The comma belongs to the match: without it, revision 10 would pass as well.
  EXPECT_NE(result.output.find("innerSrcRevision:1,"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("demo: all runs done: run 1 downloaded 1 file(s)"), std::string::npos)
      << result.output;
  const fs::path root = fs::canonical(work.path());
  EXPECT_NE(result.output.find("vorn-player: app " + (root / "app").string() + ", data folder " +
                               (root / "data").string()),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("--strict: the first error"), std::string::npos) << result.output;
}

}  // namespace
