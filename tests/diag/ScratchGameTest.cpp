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

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string Enciphered(const std::string& source) {
  std::vector<std::uint8_t> bytes(source.begin(), source.end());
  auto key = Zephal::Interpreter::GenerateKey(Vorn::Settings::GameByteKey, Vorn::Settings::GameByteLockKey, true);
  // Encrypt works in place on the bytes. The result may hold zero bytes, so it is carried in a
  // string built from iterators and written in binary mode.
  Zephal::Interpreter::Encrypt(bytes, *key);
  return std::string(bytes.begin(), bytes.end());
}

// A first game as the README builds it: the entry component and GameHelper in the scene,
// the Android side named, a package Definition, and a main.lua that says it ran.
class ScratchGame {
 public:
  ScratchGame() {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test runs apart and the counter keeps the games of one process
    // apart. A folder left by an earlier process with the same id is cleared next, so no stale
    // file can affect the result.
    root_ = fs::temp_directory_path() / ("vorn-scratch-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root_);
    Write(data() / "scene.json", R"({ "objects": [
  { "name": "Launcher", "components": [
    { "type": "Exclude.Game", "fields": { "obj": { "object": "GameHelper" } } } ] },
  { "name": "GameHelper", "active": false, "components": [ { "type": "Vorn.Exclude.GameHelper" } ] }
] })");
    Write(data() / "Resources" / "Android.txt", "com.vorn.devgame.NativeBridge");
    // The lines end in CR LF; one row of the table below rewrites this file with bare LF as its
    // mistake. main.lua prints both values, which proves that they were read.
    Write(package() / "Definition", "iMaxLives:3\r\nsGreeting:hello\r\n");
    Write(package() / "Lua" / "main.lua", Enciphered(R"(
      local app = CS.Vorn.AppMgr.Inst
      print('scratch game up, lives=' .. app:GetAppIntDefinition('iMaxLives') ..
            ', greeting=' .. app:GetAppStringDefinition('sGreeting'))
    )"));
  }
  ~ScratchGame() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path app() const { return root_ / "app"; }
  // The game's own content. It is not the lower-case data folder under root_, which Play hands to
  // the player with --data.
  fs::path data() const { return app() / "Data"; }
  fs::path package() const { return data() / "StreamingAssets"; }

  // What the player printed over a few frames.
  std::string Play() const {
    std::string output;
    // The result of RunTool is dropped: a game is judged by its output alone. The frame limit
    // makes the player stop by itself.
    HotTest::RunTool("vorn-player", {app().string(), "--data", (root_ / "data").string(), "--frames", "10"}, &output);
    return output;
  }

 private:
  fs::path root_;
};

// One deliberate change. make is applied to a freshly built working game, so a difference in the
// output comes from that change.
struct Mistake {
  const char* name;
  std::function<void(ScratchGame&)> make;
  std::vector<std::string> parts;  // all in one line; "@P" is the package folder
};

TEST(ScratchGame, EachMistakePrintsALinePointingAtTheFix) {
  // The first two rows leave the game untouched: one checks that it runs, the other that a
  // Definition without sAccountUrl is reported. The byte order mark row also expects the working
  // line, since the mark must not become part of the key iMaxLives.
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
         Write(g.data() / "scene.json", R"({ "objects": [ { "name": "Launcher", "component": [ { "type": "Exclude.Game" } ] } ] })");
       },
       {"objects[0] (object \"Launcher\"): unknown key \"component\"", "did you mean \"components\"?"}},
      {"a misspelt component type",
       [](ScratchGame& g) {
         // Two swapped letters keep the name close enough to the registered Exclude.Game for it to
         // be suggested.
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
  };
  for (const Mistake& m : mistakes) {
    ScratchGame game;
    m.make(game);
    const std::string output = game.Play();
    bool found = false;
    std::size_t start = 0;
    // Each line is tested by itself. For "a\nb" the lines start at 0 and 2; the last has no
    // newline, so end becomes 3 and start 4, past the size of 3, which ends the loop.
    while (!found && start < output.size()) {
      std::size_t end = output.find('\n', start);
      if (end == std::string::npos) end = output.size();
      const std::string line = output.substr(start, end - start);
      found = true;
      // The copy lets "@P" be replaced without changing the table; the folder's path is known only
      // once the game exists. Parts may stand in any order in the line, but one missing part
      // rejects it.
      for (std::string part : m.parts) {
        if (const auto at = part.find("@P"); at != std::string::npos) part.replace(at, 2, game.package().string());
        found = found && line.find(part) != std::string::npos;
      }
      start = end + 1;
    }
    EXPECT_TRUE(found) << m.name << ": no line with all of the expected parts in:\n" << output;
  }
}

}  // namespace
