// Signed releases through vorn-player: releases built and signed with vorn-pack, served by
// vorn-serve, and a build that trusts the key through VORN_HOT_PUBLIC_KEYS. The game's own
// main.lua drives the checks and prints what it saw. Whatever is changed on the way, nothing
// of it is installed and the game stays on its revision; a good signature installs as an
// unsigned release does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "HotUpdateApp.h"
#include "PlayerGameScripts.h"
#include "ToolProcess.h"
#include "util/Md5.h"

namespace {

using namespace HotTest;

constexpr std::string_view kRefused = "HotUpdate: the release's signature does not verify: ";

// The trusted keys of the player's process, for the life of the object.
struct TrustedKeys {
  explicit TrustedKeys(const std::string& keys) { ::setenv("VORN_HOT_PUBLIC_KEYS", keys.c_str(), 1); }
  ~TrustedKeys() { ::unsetenv("VORN_HOT_PUBLIC_KEYS"); }
};

// Two keys, releases 1 and 2 of a small game signed with either, an app whose package is
// release 1, and the folder vorn-serve serves.
class SignedGame {
 public:
  SignedGame() {
    key1_ = Keygen("keys1");
    key2_ = Keygen("keys2");
  }
  const std::string& key1() const { return key1_; }
  const std::string& key2() const { return key2_; }
  fs::path served() const { return work_.path() / "served"; }
  fs::path release(int revision, int key) const {
    return work_.path() / ("release" + std::to_string(revision) + "-key" + std::to_string(key));
  }
  fs::path data() const { return work_.path() / "data"; }

  // Release `revision` signed with key 1 or 2: ui/greet.lua says the revision.
  void Release(int revision, int key) {
    fs::remove_all(work_.path() / "game");
    WriteFile(work_.path() / "game" / "Lua" / "main.lua", kPlayerDriver);
    WriteFile(work_.path() / "game" / "Lua" / "ui" / "greet.lua", "return 'hello from " + std::to_string(revision) + "'\n");
    WriteFile(work_.path() / "game" / "Res" / "ui.ab", "bundle bytes");
    std::string output;
    const std::string privateKey = (work_.path() / ("keys" + std::to_string(key)) / "release_private.pem").string();
    ASSERT_EQ(RunTool("vorn-pack", {"release", (work_.path() / "game").string(), release(revision, key).string(),
                                    "--revision", std::to_string(revision), "--sign", privateKey, "--quiet"},
                      &output),
              0)
        << output;
  }

  // A fresh app on the package of release 1 and an empty writable directory; the server
  // folder holds the server copy of `revision` signed with `key`.
  void Reset(int revision, int key) {
    fs::remove_all(app());
    fs::remove_all(data());
    fs::remove_all(served());
    fs::create_directories(app() / "Data");
    fs::copy(release(1, 1) / "package", app() / "Data" / "StreamingAssets", fs::copy_options::recursive);
    WriteFile(app() / "Data" / "StreamingAssets" / "Definition", "sHotUrl:" + url_ + "\r\n");
    WriteFile(app() / "Data" / "Resources" / "Android.txt", "com.vorn.devgame.NativeBridge");
    WriteFile(app() / "Data" / "scene.json", kPlayerScene);
    fs::copy(release(revision, key) / "server", served(), fs::copy_options::recursive);
  }

  void Serve() {
    fs::create_directories(served());
    serve_ = std::make_unique<ServeProcess>(served());
    url_ = serve_->url();
  }

  std::string RunPlayer() {
    ChildProcess player("vorn-player", {app().string(), "--data", data().string(), "--seconds", "150"});
    EXPECT_TRUE(player.started());
    EXPECT_EQ(player.Wait(), 0) << player.output();
    EXPECT_NE(player.output().find("hot: end"), std::string::npos) << player.output();
    return player.output();
  }

 private:
  fs::path app() const { return work_.path() / "app"; }
  std::string Keygen(const std::string& folder) {
    std::string output;
    EXPECT_EQ(RunTool("vorn-pack", {"keygen", (work_.path() / folder).string()}, &output), 0) << output;
    std::string key = ReadFile(work_.path() / folder / "release_public.txt");
    while (!key.empty() && key.back() == '\n') key.pop_back();
    return key;
  }

  TempDir work_;
  std::string key1_, key2_;
  std::unique_ptr<ServeProcess> serve_;
  std::string url_;
};

std::string Md5Of(const std::string& text) { return Vorn::Md5::LowerHex(Vorn::Md5::Compute(text)); }

TEST(SignedPlayerUpdate, WhateverIsChangedOnTheWayNothingIsInstalledAndTheLogSaysWhy) {
  SignedGame g;
  g.Release(1, 1);
  g.Release(2, 1);
  g.Release(2, 2);
  g.Serve();
  const TrustedKeys trusted(g.key1());
  // As long as the file it replaces, so that only its md5 gives it away.
  const std::string evil = "return 'hello from 9'\n";
  struct Case {
    const char* what;
    std::function<void()> tamper;
    const char* stages;
    const char* line;  // in the log line that tells why
  } cases[] = {
      {"a changed script on the server",
       [&] { WriteFile(g.served() / "Lua/ui/greet.lua", evil); }, "1,2,4,-1,5,6,7,8", "md5 check failed"},
      {"a changed manifest line",
       [&] {
         std::string manifest = ReadFile(g.served() / "src_versions_streaming");
         const std::string md5 = Md5Of(ReadFile(g.served() / "Lua/ui/greet.lua"));
         manifest.replace(manifest.find(md5), md5.size(), Md5Of(evil));
         WriteFile(g.served() / "src_versions_streaming", manifest);
         WriteFile(g.served() / "Lua/ui/greet.lua", evil);
       },
       "1,3,8", "src_versions_streaming is not the signed release's"},
      {"a signature from another key",
       [&] { fs::copy_file(g.release(2, 2) / "server/release_signature", g.served() / "release_signature",
                           fs::copy_options::overwrite_existing); },
       "1,3,8", "which this build does not trust"},
      {"an older release's signature replayed with the newer files",
       [&] { fs::copy_file(g.release(1, 1) / "server/release_signature", g.served() / "release_signature",
                           fs::copy_options::overwrite_existing); },
       "1,3,8", "src_revision is not the signed release's"},
      {"the signature missing", [&] { fs::remove(g.served() / "release_signature"); }, "1,3,8",
       "/release_signature could not be fetched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g.Reset(2, 1);
    c.tamper();
    const std::string output = g.RunPlayer();
    EXPECT_EQ(LineAfter(output, "hot: stages "), c.stages) << output;
    EXPECT_EQ(LineAfter(output, "hot: now "), "hello from 1") << "the game stays on its revision";
    EXPECT_FALSE(fs::exists(g.data() / "Lua/ui/greet.lua")) << "nothing is installed";
    EXPECT_EQ(ReadFile(g.data() / "src_revision"), "");
    if (std::string(c.stages) == "1,3,8") {
      EXPECT_EQ(Count(output, kRefused), 1) << output;
      EXPECT_NE(LineAfter(output, std::string(kRefused)).find(c.line), std::string::npos) << output;
      EXPECT_FALSE(fs::exists(g.data() / "src_versions_streaming")) << "nothing is written";
    } else {
      EXPECT_EQ(Count(output, kRefused), 0) << output;
      EXPECT_NE(LineAfter(output, "hot: fail ").find(c.line), std::string::npos) << output;
    }
  }
}

TEST(SignedPlayerUpdate, AGoodSignatureInstallsAsTodayWithEitherKeyOfARotation) {
  SignedGame g;
  g.Release(1, 1);
  g.Release(2, 1);
  g.Release(2, 2);
  g.Serve();
  for (const int key : {1, 2}) {
    SCOPED_TRACE("signed with key " + std::to_string(key));
    const TrustedKeys trusted(g.key2() + "," + g.key1());
    g.Reset(2, key);
    const std::string first = g.RunPlayer();
    EXPECT_EQ(LineAfter(first, "hot: stages "), "1,2,4,5,6,7,8") << first;
    EXPECT_EQ(LineAfter(first, "hot: now "), "hello from 2");
    EXPECT_EQ(Count(first, kRefused), 0) << first;
    EXPECT_EQ(ReadFile(g.data() / "src_revision"), "2");
    EXPECT_EQ(ReadFile(g.data() / "Lua/ui/greet.lua"), ReadFile(g.served() / "Lua/ui/greet.lua"));
    EXPECT_EQ(LineAfter(g.RunPlayer(), "hot: stages "), "1,3,8") << "the next start finds nothing newer";
  }
}

}  // namespace
