// The mistakes a new user makes in a first game, each made on purpose in a scratch game run
// by the real vorn-player: every one prints a line that says where the mistake is and what
// to write instead, and the clean game prints none of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ToolProcess.h"
#include "util/cipher/Interpreter.h"
#include "vorn/Settings.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF and LF as given, which the Definition cases depend on. The stream is a
// temporary, so the file is closed and complete when the statement ends, before a tool is started
// on it.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Encrypts a copy in place with a key made from the two game settings. The result is built from
// iterators because it is binary and may contain zero bytes.
std::string Enciphered(const std::string& source) {
  std::vector<std::uint8_t> bytes(source.begin(), source.end());
  auto key = Zephal::Interpreter::GenerateKey(Vorn::Settings::GameByteKey, Vorn::Settings::GameByteLockKey, true);
  Zephal::Interpreter::Encrypt(bytes, *key);
  return std::string(bytes.begin(), bytes.end());
}

// A first game as the README builds it: the entry component and GameHelper in the scene,
// the Android side named, a package Definition, and a main.lua that says it ran.
class ScratchGame {
 public:
  // The process id keeps test processes running at the same time apart, and the counter does so
  // for games within one process. An id can come round again, so a leftover folder of the same
  // name is cleared first.
  ScratchGame() {
    static std::atomic<int> counter{0};
    root_ = fs::temp_directory_path() / ("vorn-scratch-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root_);
    Write(data() / "scene.json", R"({ "objects": [
  { "name": "Launcher", "components": [
    { "type": "Exclude.Game", "fields": { "obj": { "object": "GameHelper" } } } ] },
  { "name": "GameHelper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] }
] })");
    Write(data() / "Resources" / "Android.txt", "com.vorn.devgame.NativeBridge");
    // These two values come back in the line that main.lua prints, "lives=3, greeting=hello". The
    // case without a mistake looks for that line to show that definitions, deciphering and
    // start-up all worked.
    Write(package() / "Definition", "iMaxLives:3\r\nsGreeting:hello\r\n");
    Write(package() / "Lua" / "main.lua", Enciphered(R"(
      local app = CS.Vorn.AppMgr.Inst
      print('scratch game up, lives=' .. app:GetAppIntDefinition('iMaxLives') ..
            ', greeting=' .. app:GetAppStringDefinition('sGreeting'))
    )"));
  }
  ~ScratchGame() {
    std::error_code ec;
    // The error_code overload is used because a destructor must not throw; a folder that cannot be
    // removed does not end the test run.
    fs::remove_all(root_, ec);
  }

  fs::path root() const { return root_; }
  fs::path app() const { return root_ / "app"; }
  fs::path data() const { return app() / "Data"; }
  fs::path package() const { return data() / "StreamingAssets"; }

  // The player on this game for a few frames, and `more` options.
  std::vector<std::string> PlayerArgs(const std::vector<std::string>& more = {}) const {
    // The player's data folder lies beside the app folder, so nothing carries over to the next
    // case and the destructor removes it as well. The frame count makes the run end by itself,
    // which RunTool needs in order to return.
    std::vector<std::string> args = {app().string(), "--data", (root_ / "data").string(), "--frames", "10"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // A main.lua as the package ships it (enciphered).
  void WriteMain(const std::string& source) const { Write(package() / "Lua" / "main.lua", Enciphered(source)); }

  // A scene with the entry component, GameHelper and `more` objects.
  void WriteScene(const std::string& more) const {
    // `more` is pasted straight after the closing brace of GameHelper, so it has to begin with a
    // comma, as in `, { "name": ... }`. An empty string also gives valid JSON.
    Write(data() / "scene.json", R"({ "objects": [
  { "name": "Launcher", "components": [
    { "type": "Exclude.Game", "fields": { "obj": { "object": "GameHelper" } } } ] },
  { "name": "GameHelper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] })" + more +
                                       "] }");
  }

  // A game folder for vorn-pack (Lua/main.lua and Res/ui.ab) at `name` under the scratch folder.
  fs::path PackSource(const std::string& name) const {
    // Each call writes both files again. A case that deletes Res must keep the returned path and
    // not call this a second time, or the bundle would be back.
    Write(root_ / name / "Lua" / "main.lua", "print('packed')\n");
    Write(root_ / name / "Res" / "ui.ab", "bundle bytes");
    return root_ / name;
  }

 private:
  fs::path root_;
};

struct Command {
  std::string tool;
  std::vector<std::string> args;
};

// One row of the table: `make` spoils a fresh game, `command` says what to run on it, and `parts`
// and `code` say what must come out. Rows may stop after `parts`; the defaults then accept any
// exit status and run the player.
struct Mistake {
  const char* name;
  std::function<void(ScratchGame&)> make;
  std::vector<std::string> parts;  // all in one line; "@P" is the package folder, "@R" the scratch folder
  int code = -1;                   // the exit status it must end with; -1: any
  // The command that shows it; empty: the player on the game for a few frames.
  std::function<Command(ScratchGame&)> command = {};
};

// Each case runs in its own scratch game.
constexpr const char* kInOutThenRequire = R"(
  CS.Vorn.HotUpdateController.Builder():StartCheckInOut(function() require 'game.start' end)
)";

// Every row gets its own game, runs one tool on it and searches the output line by line for a
// single line that holds all the parts. A new mistake needs only a new row.
TEST(ScratchGame, EachMistakePrintsALinePointingAtTheFix) {
  const std::vector<Mistake> mistakes = {
      {"none", [](ScratchGame&) {},
       {"scratch game up, lives=3, greeting=hello"}},
      {"no statistics server", [](ScratchGame&) {},
       {"\"sAccountUrl\" is empty", "set sAccountUrl to the statistics server's http:// or https:// address"}},
      {"Definition saved with LF line ends",
       [](ScratchGame& g) { Write(g.package() / "Definition", "iMaxLives:3\nsGreeting:hello\n"); },
       {"Definition: @P/Definition: its lines end in LF only", "save it with CR LF line ends"}},
      {"a number spelt out",
       [](ScratchGame& g) { Write(g.package() / "Definition", "iMaxLives:seven\r\nsGreeting:hello\r\n"); },
       {"Definition: @P/Definition, line 1: iMaxLives value \"seven\"", "keeps 0", "iMaxLives:3"}},
      {"a byte order mark before the first key",
       [](ScratchGame& g) { Write(g.package() / "Definition", "\xEF\xBB\xBFiMaxLives:3\r\nsGreeting:hello\r\n"); },
       {"scratch game up, lives=3, greeting=hello"}},
      {"scene.json with a missing comma",
       [](ScratchGame& g) { Write(g.data() / "scene.json", "{ \"objects\": [\n  { \"name\": \"A\" }\n  { \"name\": \"B\" }\n] }"); },
       {"scene.json: not valid JSON: line 3", "column"}},
      {"\"component\" for \"components\"",
       [](ScratchGame& g) {
         // The JSON is valid and the component type is right, so the singular key is the only
         // thing to report.
         Write(g.data() / "scene.json", R"({ "objects": [ { "name": "Launcher", "component": [ { "type": "Exclude.Game" } ] } ] })");
       },
       {"objects[0] (object \"Launcher\"): unknown key \"component\"", "did you mean \"components\"?"}},
      {"a misspelt component type",
       [](ScratchGame& g) {
         // The same scene appears again further down. Parts must share one line, so the hint about
         // the type is checked here, and the line that ends the player, with its exit status, gets
         // a row of its own.
         Write(g.data() / "scene.json", R"({ "objects": [ { "name": "Launcher", "components": [ { "type": "Exclude.Gmae" } ] } ] })");
       },
       {"component \"Exclude.Gmae\": type is not registered; did you mean \"Exclude.Game\"?"}},
      {"no main.lua", [](ScratchGame& g) { fs::remove(g.package() / "Lua" / "main.lua"); },
       {"host loader 1: the default loader: no file @P/Lua/main.lua in the package"}},
      {"main.lua left plain while scripts are deciphered",
       [](ScratchGame& g) { Write(g.package() / "Lua" / "main.lua", "print('plain ' .. 42)\n"); },
       {"main.lua is plain Lua text as stored", "bloadluaDecrypt is on", "vorn-pack release --plain-scripts",
        "bloadluaDecrypt:false"}},
      {"main.lua left enciphered while scripts are read as text",
       [](ScratchGame& g) { Write(g.package() / "Definition", "iMaxLives:3\r\nbloadluaDecrypt:false\r\n"); },
       {"main.lua looks enciphered as stored", "bloadluaDecrypt is false", "bloadluaDecrypt:true",
        "vorn-pack release --plain-scripts"}},

      // Start-ups that never reach main end the player with the reason.
      {"a misspelt entry component type ends the player",
       [](ScratchGame& g) {
         Write(g.data() / "scene.json", R"({ "objects": [ { "name": "Launcher", "components": [ { "type": "Exclude.Gmae" } ] } ] })");
       },
       {"vorn-player: the game did not start: the entry component \"Exclude.Gmae\" (object \"Launcher\") was skipped",
        "write \"Exclude.Game\" in Data/scene.json"},
       1},
      {"a scene without an entry component",
       [](ScratchGame& g) {
         // The component type here is a known one. What is missing is Exclude.Game, so the message
         // is about the entry component and not about a misspelling.
         Write(g.data() / "scene.json",
               R"({ "objects": [ { "name": "GameHelper", "components": [ { "type": "Vorn.Exclude.GameHelper" } ] } ] })");
       },
       {"vorn-player: the game did not start: Data/scene.json has no entry component", "\"type\": \"Exclude.Game\""},
       1},
      {"an empty scene", [](ScratchGame& g) { Write(g.data() / "scene.json", R"({ "objects": [] })"); },
       {"vorn-player: the game did not start: Data/scene.json has no entry component"}, 1},

      // A start-up callback that requires a module that does not load: the game goes on.
      {"a module the in/out check's callback requires is missing",
       [](ScratchGame& g) { g.WriteMain(kInOutThenRequire); },
       {"vorn-player: the game raised an error while starting", "--strict ends the run on it"}, 0},
      {"a module the in/out check's callback requires does not parse",
       [](ScratchGame& g) {
         // main.lua itself loads and runs; the failing require sits in the callback. That is why
         // the run is expected to end with status 0 and a notice, unlike the start-ups above that
         // never reach main.
         g.WriteMain(kInOutThenRequire);
         // `require 'game.start'` leads to Lua/game/start.lua. The text is enciphered like other
         // package scripts, so the failure comes from the missing expression after "=" and not
         // from a script left plain.
         Write(g.package() / "Lua" / "game" / "start.lua", Enciphered("local x = \n"));
       },
       {"vorn-player: the game raised an error while starting", "--strict ends the run on it"}, 0},

      // The same error every frame: printed once, then counted.
      {"an error in OnUpdate every frame",
       [](ScratchGame& g) {
         // The asset name "Ticker" stands for the file Resources/Ticker.txt written below, and
         // bUpdateState is set so that its OnUpdate runs.
         g.WriteScene(R"(, { "name": "Ticker", "components": [ { "type": "Vorn.LuaMono",
             "fields": { "luaAsset": { "text": "Ticker" }, "bStart": true, "bUpdateState": true } } ] })");
         // The script is a single line, which fixes the reported place as Ticker.lua:1. The
         // expected parts leave out the number of repeats, so the row does not depend on how many
         // frames raised the error.
         Write(g.data() / "Resources" / "Ticker.txt", "function OnUpdate() error('the ticker broke') end\n");
       },
       {"(the same error ", " more times) Update: Ticker.lua:1: the ticker broke"}, 0},

      // Definitions that say what is wrong.
      {"a misspelt definition lookup",
       [](ScratchGame& g) {
         Write(g.package() / "Definition", "sPlayerName:Ada\r\n");
         // The lookup drops one letter from the stored key sPlayerName, close enough for the
         // message to suggest it.
         g.WriteMain("print('name: ' .. CS.Vorn.AppMgr.Inst:GetAppStringDefinition('sPlayerNme'))");
       },
       {"no definition source holds \"sPlayerNme\", so it reads as \"\"; did you mean \"sPlayerName\"?"}},
      {"'=' for the colon in a definition",
       [](ScratchGame& g) { Write(g.package() / "Definition", "iMaxLives:3\r\niLogEvery=60\r\n"); },
       {"Definition: @P/Definition, line 2: \"iLogEvery=60\" has no colon", "write iLogEvery:60"}},
      {"a definition key without its type letter",
       [](ScratchGame& g) { Write(g.package() / "Definition", "PlayerName:Ada\r\n"); },
       {"Definition: @P/Definition, line 1: key \"PlayerName\"", "such as sPlayerName"}},
      {"the statistics address in another letter case",
       [](ScratchGame& g) { Write(g.package() / "Definition", "sAccountURL:http://127.0.0.1:9/\r\n"); },
       {"\"sAccountUrl\" is empty, while the definitions hold \"sAccountURL\""}},
      {"the update address in another letter case",
       [](ScratchGame& g) {
         Write(g.package() / "Definition", "sHotURL:http://127.0.0.1:9/\r\n");
         // The default main.lua starts no update check. This one does, so that the update address
         // is asked for and found empty.
         g.WriteMain("CS.Vorn.HotUpdateController.Builder():StartHotCheck()");
       },
       {"the definition sHotUrl is empty, while the definitions hold \"sHotURL\"", "rename it to sHotUrl"}},

      // Tools that refuse typos.
      {"vorn-pack release --scripts naming a folder that is not there", [](ScratchGame&) {},
       {"vorn-pack: release: --scripts \"@R/game/Luaa\" does not exist"}, 2,
       [](ScratchGame& g) {
         // PackSource creates game/Lua, so the folder with the extra letter is a near miss beside
         // a real one.
         return Command{"vorn-pack", {"release", g.PackSource("game").string(), (g.root() / "out").string(),
                                      "--revision", "1", "--scripts", (g.root() / "game" / "Luaa").string()}};
       }},
      {"vorn-pack release --resources naming a folder with nothing to ship",
       [](ScratchGame& g) { Write(g.root() / "empty" / ".keep", ""); },
       {"vorn-pack: release: --resources \"@R/empty\" holds no file to ship"}, 2,
       [](ScratchGame& g) {
         // The folder exists and holds ".keep", yet the tool counts no file to ship in it. This is
         // a different refusal from the one for a folder that does not exist.
         return Command{"vorn-pack", {"release", g.PackSource("game").string(), (g.root() / "out").string(),
                                      "--revision", "1", "--resources", (g.root() / "empty").string()}};
       }},
      {"vorn-pack release of a game without bundles", [](ScratchGame&) {},
       {"vorn-pack release: warning: no bundles: \"@R/game/Res\" is missing or holds no file to ship"}, 0,
       [](ScratchGame& g) {
         fs::remove_all(g.PackSource("game") / "Res");
         // The game path is spelt out because another PackSource call would write Res/ui.ab again.
         return Command{"vorn-pack", {"release", (g.root() / "game").string(), (g.root() / "out").string(),
                                      "--revision", "1", "--quiet"}};
       }},
      {"vorn-pack diff of a release that drops every bundle and keeps its revision", [](ScratchGame&) {},
       {"vorn-pack diff: warning: resources: every bundle is dropped (1 removed, none left)"}, 0,
       [](ScratchGame& g) {
         const fs::path game = g.PackSource("game");
         HotTest::RunTool("vorn-pack", {"release", game.string(), (g.root() / "one").string(), "--revision", "1", "-q"});
         // Release "one" was packed with one bundle. Taking Res away before packing "two" gives
         // the "1 removed, none left" in the expected line.
         fs::remove_all(game / "Res");
         HotTest::RunTool("vorn-pack", {"release", game.string(), (g.root() / "two").string(), "--revision", "2", "-q"});
         // The older release comes first. In the other order the bundle would count as added, not
         // dropped.
         return Command{"vorn-pack", {"diff", (g.root() / "one").string(), (g.root() / "two").string()}};
       }},
      {"vorn-pack diff of a release whose revision does not go up", [](ScratchGame&) {},
       {"vorn-pack diff: warning: scripts revision 2 -> 2: not above \"@R/one\"'s"}, 0,
       [](ScratchGame& g) {
         const fs::path game = g.PackSource("game");
         HotTest::RunTool("vorn-pack", {"release", game.string(), (g.root() / "one").string(), "--revision", "2", "-q"});
         // The script changes between two releases that are both packed as revision 2, which leads
         // to the "2 -> 2" in the expected warning.
         Write(game / "Lua" / "main.lua", "print('changed')\n");
         HotTest::RunTool("vorn-pack", {"release", game.string(), (g.root() / "two").string(), "--revision", "2", "-q"});
         return Command{"vorn-pack", {"diff", (g.root() / "one").string(), (g.root() / "two").string()}};
       }},
  };
  for (const Mistake& m : mistakes) {
    ScratchGame game;
    // The mistake is made before the command is built, because a command may itself pack or change
    // files in the same game.
    m.make(game);
    const Command command = m.command ? m.command(game) : Command{"vorn-player", game.PlayerArgs()};
    std::string output;
    const int code = HotTest::RunTool(command.tool, command.args, &output);
    // A negative code means that the row makes no claim about the exit status.
    if (m.code >= 0) {
      EXPECT_EQ(code, m.code) << m.name << ":\n" << output;
    }
    bool found = false;
    std::size_t start = 0;
    while (!found && start < output.size()) {
      std::size_t end = output.find('\n', start);
      // The last line may come without a line feed; it then runs to the end of the output.
      if (end == std::string::npos) end = output.size();
      const std::string line = output.substr(start, end - start);
      // Each line starts as a match and loses it with the first missing part. Parts spread over
      // two lines therefore do not add up to a match.
      found = true;
      // The part is a copy, since the placeholders are replaced in it and the table must stay as
      // it is.
      for (std::string part : m.parts) {
        // Only the first placeholder of each kind is replaced, so a part may hold "@P" or "@R"
        // once. The real path is known only now, because every game has its own folder.
        if (const auto at = part.find("@P"); at != std::string::npos) part.replace(at, 2, game.package().string());
        if (const auto at = part.find("@R"); at != std::string::npos) part.replace(at, 2, game.root().string());
        found = found && line.find(part) != std::string::npos;
      }
      // Steps over the line feed. After a last line without one, this lands past the end and the
      // loop stops.
      start = end + 1;
    }
    // A failed expectation does not end the test, so the remaining rows still run and one run
    // shows every message that has changed.
    EXPECT_TRUE(found) << m.name << ": no line with all of the expected parts in:\n" << output;
  }
}

// --quiet leaves out the host's own start-up lines and nothing else: what the game prints
// and the warnings stay.
TEST(ScratchGame, QuietKeepsWhatTheGamePrintsAndEveryWarning) {
  ScratchGame game;
  // One line for each route out of the game: plain print, a warning and an error. Each must come
  // through --quiet with its own prefix.
  game.WriteMain("print('scratch game up')\nCS.Engine.Debug.LogWarning('scratch warning')\n"
                 "CS.Engine.Debug.LogError('scratch error')");
  std::string output;
  // An error that the game only logs leaves the exit status at 0 in this run.
  EXPECT_EQ(HotTest::RunTool("vorn-player", game.PlayerArgs({"--quiet"}), &output), 0) << output;
  // The last text is not printed by this main.lua: the scratch Definition has no sAccountUrl, so
  // the player warns about it by itself.
  for (const char* kept : {"scratch game up", "Warning: scratch warning", "Error: scratch error",
                           "\"sAccountUrl\" is empty"}) {
    EXPECT_NE(output.find(kept), std::string::npos) << kept << " in:\n" << output;
  }
  // These checks would also pass on empty output. The loop above rules that out, since it has
  // already required four texts in the same output.
  for (const char* left : {"vorn-player: app ", "RunningToolBar", "---- Win/Mac", "[        _ANDROID", "[SDK]--",
                           "UserStatistic-app_start_begin"}) {
    EXPECT_EQ(output.find(left), std::string::npos) << left << " in:\n" << output;
  }
}

}  // namespace
