// Engine bundles and the bundle builder, on real archives in temporary folders.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/Emulator.h"
#include "BundleFixture.h"
#include "bundles_build.h"
#include "engine/AssetBundle.h"
#include "engine/BundleManifest.h"

using namespace VornTest;
using Engine::AssetBundle;
using Engine::BundleManifest;
using Strings = std::vector<std::string>;

namespace {

// Sources go to src/ and bundles to out/ under the same temporary folder, so destroying one object
// removes both.
struct Built {
  TempDir dir;
  fs::path out() const { return dir.path() / "out"; }
};

void BuildSample(Built& built) {
  // logo.bin is given with an explicit length of 3 because its first byte is zero; taken as a
  // plain C string it would be empty.
  BuildBundles(built.dir.path() / "src", built.out(),
               {{"ui/title.ab", {{"title", "Welcome"}, {"logo.bin", std::string("\x00\x01\xff", 3)}}, {"common.ab", "font.ab"}},
                {"common.ab", {{"shared.txt", "shared"}}, {"font.ab"}},
                {"font.ab", {{"font", "glyphs"}}, {}}});
}

}  // namespace

TEST(BundleBuilder, WritesBundlesAndManifestTheEngineReads) {
  Built built;
  BuildSample(built);

  auto title = AssetBundle::LoadFromFile((built.out() / "ui/title.ab").string());
  ASSERT_TRUE(title);
  // A loaded bundle is named by the last part of its path, while the manifest below keeps the full
  // "ui/title.ab".
  EXPECT_EQ(title->name(), "title.ab");
  EXPECT_EQ(title->GetAllAssetNames(), (Strings{"logo.bin", "title"}));
  EXPECT_EQ(title->LoadText("title"), "Welcome");
  // The zero byte and 0xff must survive packing and reading, which a text-based path through the
  // builder could lose.
  EXPECT_EQ(title->LoadBytes("logo.bin"), (std::vector<std::uint8_t>{0x00, 0x01, 0xff}));
  EXPECT_FALSE(title->LoadText("missing"));

  // The manifest is not a loose file: it is read out of the main bundle, which the builder names
  // "Android" here.
  auto main = AssetBundle::LoadFromFile((built.out() / "Android").string());
  ASSERT_TRUE(main);
  auto manifest = main->LoadManifest();
  ASSERT_TRUE(manifest);
  // Bundles are listed in layout order; alphabetical order would have put common.ab first.
  EXPECT_EQ(manifest->GetAllAssetBundles(), (Strings{"ui/title.ab", "common.ab", "font.ab"}));
  EXPECT_EQ(manifest->GetDirectDependencies("ui/title.ab"), (Strings{"common.ab", "font.ab"}));
  // font.ab is a direct dependency and also comes in through common.ab, yet it is listed once.
  EXPECT_EQ(manifest->GetAllDependencies("ui/title.ab"), (Strings{"common.ab", "font.ab"}));
  EXPECT_EQ(manifest->GetAllDependencies("common.ab"), (Strings{"font.ab"}));
  EXPECT_TRUE(manifest->GetAllDependencies("font.ab").empty());
  // An unknown bundle gives the same empty list as a bundle without dependencies, so a caller
  // cannot tell the two apart from this result.
  EXPECT_TRUE(manifest->GetAllDependencies("nowhere.ab").empty());
}

// The comparison is of whole archive files, so it covers the zip metadata and entry order as well
// as the asset contents, for a normal bundle and for the main one.
TEST(BundleBuilder, SameInputGivesSameBytes) {
  Built built;
  BuildSample(built);
  // Both files are read into memory before the second build, which writes to the same paths.
  std::string first = ReadFile(built.out() / "ui/title.ab");
  std::string firstMain = ReadFile(built.out() / "Android");
  BuildSample(built);
  EXPECT_EQ(ReadFile(built.out() / "ui/title.ab"), first);
  EXPECT_EQ(ReadFile(built.out() / "Android"), firstMain);
}

// Each message is searched for as a part of the exception text, so a case pins the reason for the
// refusal and leaves the rest of the wording free. An exception that is not a std::runtime_error
// escapes the loop and fails the test.
TEST(BundleBuilder, RefusesBadLayoutsWithoutWritingAnything) {
  struct Case {
    const char* what;
    const char* layout;
    const char* message;
  };
  // A cycle is reported from a member back to itself: in the long case x.ab only leads into the
  // loop, so the message starts at a.ab and leaves x.ab out. A syntax error carries line and
  // column: in "{bundles" the brace is column 1 and the unquoted b is column 2, hence 1:2.
  const Case cases[] = {
      {"cycle", R"({"bundles": {"a.ab": {"dependencies": ["b.ab"]}, "b.ab": {"dependencies": ["a.ab"]}}})",
       "dependency cycle a.ab -> b.ab -> a.ab"},
      {"self dependency", R"({"bundles": {"a.ab": {"dependencies": ["a.ab"]}}})", "dependency cycle a.ab -> a.ab"},
      {"long cycle", R"({"bundles": {"x.ab": {"dependencies": ["a.ab"]}, "a.ab": {"dependencies": ["b.ab"]},
                         "b.ab": {"dependencies": ["c.ab"]}, "c.ab": {"dependencies": ["a.ab"]}}})",
       "dependency cycle a.ab -> b.ab -> c.ab -> a.ab"},
      {"missing file", R"({"bundles": {"a.ab": {"files": ["nothere.txt"]}}})", "a.ab: file not found: "},
      {"unknown dependency", R"({"bundles": {"a.ab": {"dependencies": ["ghost.ab"]}}})",
       "a.ab: depends on unknown bundle ghost.ab"},
      {"bundle outside OUT_DIR", R"({"bundles": {"../evil.ab": {}}})", "bundle name \"../evil.ab\""},
      {"absolute bundle name", R"({"bundles": {"/tmp/evil.ab": {}}})", "bundle name \"/tmp/evil.ab\""},
      {"asset escaping its folder", R"({"bundles": {"a.ab": {"files": {"../../x": "ok.txt"}}}})",
       "a.ab: asset name \"../../x\""},
      {"asset named like the manifest", R"({"bundles": {"a.ab": {"files": {"BundleManifest": "ok.txt"}}}})",
       "reserved for the manifest"},
      {"bundle named like the main bundle", R"({"bundles": {"Android": {}}})", "is the main bundle's name"},
      {"not JSON", "{bundles", "layout.json:1:2: not valid JSON: "},
      {"not an object", "[1]", "expected a JSON object with \"bundles\", got array"},
      {"no bundles", R"({"main": "Android"})", "layout has no \"bundles\" object"},
      {"files of the wrong kind", R"({"bundles": {"a.ab": {"files": "ok.txt"}}})", "a.ab: \"files\" must be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // ok.txt really exists, so the cases that use it are refused for their names or types and not
    // for a missing file.
    WriteFile(dir.path() / "src/ok.txt", "ok");
    WriteFile(dir.path() / "src/layout.json", c.layout);
    try {
      VornPack::Bundles::Build(dir.path() / "src/layout.json", dir.path() / "out/res");
      // A non-fatal failure keeps the loop going, so one accepted layout does not hide the results
      // of the later cases.
      ADD_FAILURE() << "built a layout that should be refused";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The builder was given out/res, but its parent is checked, so even an empty folder created
    // before the layout was validated counts as output.
    EXPECT_FALSE(fs::exists(dir.path() / "out")) << "wrote output for a refused layout";
  }
}

TEST(BundleBuilder, CommandLineReportsHelpAndErrors) {
  const std::string toolPath = std::string(VORN_BINARY_DIR) + "/bin/vorn-pack";
  // The prefix is joined to the path directly, so a prefix that is not empty has to end with its
  // own separator.
  const std::string tool = VornTest::LaunchPrefix(toolPath) + toolPath;
  // Runs a shell command and returns stdout and stderr together, since the error messages are
  // searched for in the same string. The status is the raw one from pclose: 0 means a normal exit
  // with code 0, and a failure exit or a death by signal is nonzero.
  auto run = [](const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    // The pipe is read to its end before pclose waits for the command, so long output cannot leave
    // the command blocked on a full pipe.
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    *status = pclose(pipe);
    return output;
  };
  TempDir dir;
  int status = -1;
  std::string help = run(tool + " bundles --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("\"dependencies\""), std::string::npos) << help;

  WriteFile(dir.path() / "cycle.json",
            R"({"bundles": {"a.ab": {"dependencies": ["b.ab"]}, "b.ab": {"dependencies": ["a.ab"]}}})");
  std::string cycle = run(tool + " bundles " + (dir.path() / "cycle.json").string() + " " + (dir.path() / "out").string(), &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(cycle.find("vorn-pack: dependency cycle a.ab -> b.ab -> a.ab"), std::string::npos) << cycle;

  std::string missing = run(tool + " bundles " + (dir.path() / "none.json").string() + " " + (dir.path() / "out").string(), &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(missing.find("vorn-pack: layout file not found: "), std::string::npos) << missing;

  // A bundle with neither files nor dependencies is a valid layout, and without a "main" key the
  // main bundle still comes out as "Android".
  WriteFile(dir.path() / "ok.json", R"({"bundles": {"a.ab": {}}})");
  run(tool + " bundles " + (dir.path() / "ok.json").string() + " " + (dir.path() / "out").string(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(AssetBundle::LoadFromFile((dir.path() / "out/Android").string()));
}

TEST(AssetBundle, MissingOrDamagedArchivesLoadAsNone) {
  Built built;
  BuildSample(built);
  std::string good = ReadFile(built.out() / "ui/title.ab");
  const fs::path dir = built.dir.path() / "bad";
  WriteFile(dir / "empty.ab", "");
  WriteFile(dir / "text.ab", "this is not an archive at all");
  // A zip archive keeps its directory at the end, so this cut loses the directory together with
  // part of the data.
  WriteFile(dir / "truncated.ab", good.substr(0, good.size() / 2));
  // Four bytes less damage only the closing record; the entries before it are whole, but the
  // archive must still be refused.
  WriteFile(dir / "tail-cut.ab", good.substr(0, good.size() - 4));
  fs::create_directories(dir / "folder.ab");
  const std::pair<const char*, fs::path> cases[] = {
      {"missing", dir / "missing.ab"}, {"empty", dir / "empty.ab"},         {"text", dir / "text.ab"},
      {"truncated", dir / "truncated.ab"}, {"tail cut", dir / "tail-cut.ab"}, {"folder", dir / "folder.ab"},
  };
  for (const auto& [what, path] : cases) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(AssetBundle::LoadFromFile(path.string()));
    // A path that cannot be loaded still yields a request; the failure shows only in its result,
    // as a finished request without a bundle.
    auto request = AssetBundle::LoadFromFileAsync(path.string());
    ASSERT_TRUE(request);
    // The result is read before the done flag on purpose: reading completes the load, so the flag
    // must be set right after, with no wait for a worker.
    EXPECT_FALSE(request->assetBundle());
    EXPECT_TRUE(request->isDone());
  }
  // An empty path is turned down at once: the background call returns no request at all, unlike
  // the missing file above.
  EXPECT_FALSE(AssetBundle::LoadFromFile(""));
  EXPECT_FALSE(AssetBundle::LoadFromFileAsync(""));
}

TEST(AssetBundle, DamagedEntryGivesNoAssetAndSparesTheOthers) {
  TempDir dir;
  const std::string payload = "0123456789abcdefghijklmnopqrstuvwxyz";
  fs::path path = dir.path() / "damaged.ab";
  WriteRawArchive(path, {{"damaged", payload}, {"fine", "still fine"}}, /*stored=*/true);
  std::string bytes = ReadFile(path);
  auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  // Flips one bit of the stored data, turning the 'a' at offset 10 into 'A'. Sizes and directory
  // stay valid, so the archive opens and only the checksum of this entry no longer matches.
  bytes[at + 10] ^= 0x20;
  WriteFile(path, bytes);

  auto bundle = AssetBundle::LoadFromFile(path.string());
  ASSERT_TRUE(bundle);
  // The name is still listed in the archive; the damage comes to light only when the data is read.
  EXPECT_TRUE(bundle->Contains("damaged"));
  EXPECT_FALSE(bundle->LoadAsset("damaged"));
  EXPECT_EQ(bundle->LoadText("fine"), "still fine");
}

TEST(AssetBundle, UnloadReleasesLoadedObjectsOnlyWhenAsked) {
  Built built;
  BuildSample(built);
  const std::string path = (built.out() / "ui/title.ab").string();

  auto bundle = AssetBundle::LoadFromFile(path);
  ASSERT_TRUE(bundle);
  auto title = bundle->LoadAsset("title");
  ASSERT_TRUE(title);
  EXPECT_EQ(bundle->LoadAsset("title"), title) << "a second load gives the same object";
  EXPECT_EQ(title->name(), "title");
  EXPECT_EQ(title->text(), "Welcome");
  // Passing true also empties the objects already handed out: the pointer held here stays usable,
  // but its content is gone.
  bundle->Unload(true);
  EXPECT_FALSE(bundle->isLoaded());
  EXPECT_FALSE(title->isLoaded());
  EXPECT_TRUE(title->bytes().empty());
  // logo.bin was not loaded before the unload, so this shows that a closed bundle no longer reads
  // from its archive.
  EXPECT_FALSE(bundle->LoadAsset("logo.bin"));
  EXPECT_FALSE(bundle->Contains("title"));

  auto again = AssetBundle::LoadFromFile(path);
  auto kept = again->LoadAsset("title");
  // Passing false closes the bundle alone; the asset keeps its own content and outlives it.
  again->Unload(false);
  EXPECT_TRUE(kept->isLoaded());
  EXPECT_EQ(kept->text(), "Welcome");
}

TEST(AssetBundle, BackgroundLoadsFinishOnWorkersOrWhenTheResultIsRead) {
  Built built;
  BuildSample(built);
  const std::string path = (built.out() / "ui/title.ab").string();

  // Read at once: whoever gets there first (worker or this thread) does the load, once.
  std::vector<std::shared_ptr<Engine::BundleLoadRequest>> early;
  // All 32 requests are started before the first is read, so this thread and the workers really
  // compete for them.
  for (int i = 0; i < 32; ++i) early.push_back(AssetBundle::LoadFromFileAsync(path));
  for (auto& request : early) {
    auto bundle = request->assetBundle();
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->assetBundle(), bundle) << "the result does not change once read";
    EXPECT_EQ(bundle->LoadText("title"), "Welcome");
  }

  // Left alone, the workers finish them; poll the done flag with a bounded wait.
  std::vector<std::shared_ptr<Engine::BundleLoadRequest>> polled;
  for (int i = 0; i < 8; ++i) polled.push_back(AssetBundle::LoadFromFileAsync(path));
  for (auto& request : polled) {
    // The spin count bounds the wait, so a load that is never finished fails the next check
    // instead of hanging the test run.
    for (int spins = 0; spins < 2'000'000 && !request->isDone(); ++spins) std::this_thread::yield();
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->progress(), 1.0f);
    ASSERT_TRUE(request->assetBundle());
    EXPECT_EQ(request->assetBundle()->LoadText("title"), "Welcome");
  }
}

TEST(BundleManifest, ParsesWhatItWritesAndRefusesWhatIsNotAManifest) {
  BundleManifest manifest;
  // a.ab reaches d.ab through b.ab and through c.ab, and e.ab is only ever named as a dependency.
  // The walk from a.ab takes b, then its d, then c, skips the d it already has, and ends with e.
  manifest.Add("a.ab", {"b.ab", "c.ab"});
  manifest.Add("b.ab", {"d.ab"});
  manifest.Add("c.ab", {"d.ab", "e.ab"});
  manifest.Add("d.ab", {});
  auto parsed = BundleManifest::Parse(manifest.ToJson());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->GetAllAssetBundles(), (Strings{"a.ab", "b.ab", "c.ab", "d.ab"}));
  // Each dependency before what it brings, each once; unlisted names still count.
  EXPECT_EQ(parsed->GetAllDependencies("a.ab"), (Strings{"b.ab", "d.ab", "c.ab", "e.ab"}));
  // Two routes to d.ab are not a cycle; only a path that returns to its own start is.
  EXPECT_TRUE(parsed->FindCycle().empty());

  const std::pair<const char*, const char*> bad[] = {
      {"not JSON", "{"},
      {"no bundles", R"({"other": []})"},
      {"nameless entry", R"({"bundles": [{"dependencies": []}]})"},
      {"dependencies not a list", R"({"bundles": [{"name": "a", "dependencies": "b"}]})"},
      {"dependency not a name", R"({"bundles": [{"name": "a", "dependencies": [3]}]})"},
  };
  for (const auto& [what, text] : bad) {
    std::string error;
    EXPECT_FALSE(BundleManifest::Parse(text, &error)) << what;
    // A refusal must come with some explanation, but its wording is left open here.
    EXPECT_FALSE(error.empty()) << what;
  }
}

TEST(BundleManifest, WalksCyclesWithoutLoopingAndFindsThem) {
  auto manifest = BundleManifest::Parse(
      R"({"bundles": [{"name": "a", "dependencies": ["b"]}, {"name": "b", "dependencies": ["c"]},
                      {"name": "c", "dependencies": ["a"]}, {"name": "d", "dependencies": ["a"]}]})");
  ASSERT_TRUE(manifest);
  // c leads back to a, but the bundle asked about is not listed among its own dependencies, so the
  // walk stops after b and c.
  EXPECT_EQ(manifest->GetAllDependencies("a"), (Strings{"b", "c"}));
  // d stands outside the loop, so here all three members count, a included.
  EXPECT_EQ(manifest->GetAllDependencies("d"), (Strings{"a", "b", "c"}));
  // The path repeats its first name at the end to show where it closes; d leads into the loop and
  // is not part of it.
  EXPECT_EQ(manifest->FindCycle(), (Strings{"a", "b", "c", "a"}));
}
