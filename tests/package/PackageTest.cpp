// Package files as the engine reads them: the jar:file:// address form, whole members,
// a web request on such an address, a bundle opened inside the package (stored or
// deflated), text resources and the first scene's folder names of a packaged app; and the
// layout vorn-pack apk writes.
#include <gtest/gtest.h>

#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apk_build.h"
#include "engine/Application.h"
#include "engine/AssetBundle.h"
#include "engine/Audio.h"
#include "engine/AudioClip.h"
#include "engine/JarUrl.h"
#include "engine/Player.h"
#include "engine/Resources.h"
#include "engine/WebRequest.h"
#include "engine/Support.h"

namespace {

namespace fs = std::filesystem;
using Engine::JarUrl::Location;

// One archive entry to write. An entry given as just name and bytes keeps store false and is
// deflated; a third value of true puts the bytes into the archive unchanged.
struct Member {
  std::string name;
  std::string bytes;
  bool store = false;
};

// A zip archive of `members`; the buffers live until zip_close reads them.
void WriteZip(const fs::path& path, const std::vector<Member>& members) {
  // The ASSERT_ macros return from the function on failure, which is why this helper returns void.
  // ZIP_TRUNCATE drops whatever archive was at the path, so a second call replaces the members
  // instead of adding to them.
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  // Iterates by reference on purpose: the source below only points at m.bytes (its last argument 0
  // leaves the buffer with the caller), so a copy made per turn would be gone before zip_close
  // reads it.
  for (const Member& m : members) {
    zip_source_t* source = zip_source_buffer(archive, m.bytes.data(), m.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, m.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    // This only records the method for the entry; the compression itself happens in zip_close.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), m.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Gives a whole archive as a string, so that a zip can be nested as a member of another one. The
// file at `scratch` is left behind for the caller's temporary folder to clean up.
std::string ZipBytes(const fs::path& scratch, const std::vector<Member>& members) {
  WriteZip(scratch, members);
  std::ifstream in(scratch, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A mono 16-bit PCM WAV file of `samples` zero samples at `rate` Hz.
std::string Wav(std::uint32_t rate, std::uint32_t samples) {
  std::string wav;
  // WAV numbers are little-endian, so the low byte goes first: 8000 is 0x1F40 and is written as 40
  // 1F 00 00.
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto put16 = [&](std::uint16_t v) {
    wav += static_cast<char>(v & 0xff);
    wav += static_cast<char>(v >> 8);
  };
  // Two bytes per sample, one channel: 800 samples make 1600 bytes of data.
  const std::uint32_t data = samples * 2;
  wav += "RIFF";
  // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes, which gives 36
  // plus the data: 1636 for 1600 data bytes, in a file of 1644.
  put32(36 + data);
  wav += "WAVEfmt ";
  // The format chunk is 16 bytes long: PCM (1), one channel, the sample rate, bytes per second,
  // bytes per sample frame (2) and bits per sample. The rate * 2 and the 2 must change together
  // with the channel count or sample width.
  put32(16);
  put16(1);
  put16(1);
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  wav += "data";
  put32(data);
  wav.append(data, '\0');
  return wav;
}

// Runs player frames until the request is done. Done covers failure as well as success, so callers
// still have to look at result(); a false return means that the frames ran out first.
bool Finish(Engine::Player& player, const Engine::WebRequest& request) {
  return player.RunUntil([&] {
    if (request.isDone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // yields; the bound is the frame count
    return false;
  }, 20000);
}

// Valid rows are taken apart and put together again, so Parse and Make must stay exact inverses.
// In the row with "g!.apk!/assets", the first "!" is part of the file name because no slash
// follows it; the split is at "!/".
TEST(JarUrl, ParsesOnlyAbsolutePackagesAndPlainMemberNames) {
  struct Case {
    const char* url;
    bool valid;
    const char* archive;
    const char* member;
  } cases[] = {
      {"jar:file:///a/game.apk!/assets/revision", true, "/a/game.apk", "assets/revision"},
      {"jar:file:///a b/g!.apk!/assets/Lua/x.lua", true, "/a b/g!.apk", "assets/Lua/x.lua"},
      {"jar:file:///a/game.apk!/assets", true, "/a/game.apk", "assets"},
      {"jar:file://relative.apk!/assets/x", false, "", ""},
      {"jar:file:///a/game.apk", false, "", ""},
      {"jar:file:///a/game.apk!/", false, "", ""},
      {"jar:file:///a/game.apk!/assets/../secret", false, "", ""},
      {"jar:file:///a/game.apk!/assets/./x", false, "", ""},
      {"jar:file:///a/game.apk!/assets//x", false, "", ""},
      {"jar:file:///a/game.apk!/assets/", false, "", ""},
      {"jar:file:///a/game.apk!/assets\\x", false, "", ""},
      {"file:///a/game.apk!/assets/x", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto location = Engine::JarUrl::Parse(c.url);
    ASSERT_EQ(location.has_value(), c.valid) << c.url;
    // A refused address has no location to look into, so the empty strings in those rows are never
    // compared.
    if (!c.valid) continue;
    EXPECT_EQ(location->archive, c.archive) << c.url;
    EXPECT_EQ(location->member, c.member) << c.url;
    EXPECT_EQ(Engine::JarUrl::Make(location->archive, location->member), c.url);
  }
}

TEST(JarUrl, ReadsWholeMembersAndNamesWhatIsMissing) {
  EngineTest::TempDir dir;
  const fs::path apk = dir.path() / "game.apk";
  // A run of one byte deflates to a small fraction of its length, so a reader that confused
  // compressed with uncompressed size would return far too little here.
  const std::string big(300000, 'x');
  WriteZip(apk, {{"assets/revision", "7"}, {"assets/big", big}, {"assets/stored", "as it is", true}});

  EXPECT_EQ(Engine::JarUrl::ReadMember({apk.string(), "assets/revision"}).bytes, "7");
  EXPECT_EQ(Engine::JarUrl::ReadMember({apk.string(), "assets/big"}).bytes, big);
  EXPECT_EQ(Engine::JarUrl::ReadUrl(Engine::JarUrl::Make(apk.string(), "assets/stored")).bytes, "as it is");

  // The two failures must stay distinguishable by their text: here the package opens but lacks the
  // member, below the package itself cannot be opened.
  const auto missing = Engine::JarUrl::ReadMember({apk.string(), "assets/nothing"});
  EXPECT_FALSE(missing.bytes);
  EXPECT_NE(missing.error.find("has no \"assets/nothing\""), std::string::npos) << missing.error;
  const auto noPackage = Engine::JarUrl::ReadMember({(dir.path() / "none.apk").string(), "assets/revision"});
  EXPECT_FALSE(noPackage.bytes);
  EXPECT_NE(noPackage.error.find("cannot open the package"), std::string::npos) << noPackage.error;
}

// A thread keeps the package it read last open; a package written anew is read anew.
TEST(JarUrl, APackageReplacedOrRewrittenIsReadAnew) {
  EngineTest::TempDir dir;
  const fs::path apk = dir.path() / "game.apk";
  WriteZip(apk, {{"assets/revision", "1"}});
  EXPECT_EQ(Engine::JarUrl::ReadMember({apk.string(), "assets/revision"}).bytes, "1");

  const fs::path next = dir.path() / "next.apk";
  WriteZip(next, {{"assets/revision", "2"}, {"assets/added", "new"}});
  // The rename puts another file at the same path while this thread may still hold the old one
  // open. Revision "2" and the added member can only come from the new file.
  fs::rename(next, apk);
  EXPECT_EQ(Engine::JarUrl::ReadMember({apk.string(), "assets/revision"}).bytes, "2");
  EXPECT_EQ(Engine::JarUrl::ReadMember({apk.string(), "assets/added"}).bytes, "new");

  // Written once more at the same path, now without assets/added. Finding that member again would
  // mean that the earlier package's directory was still in use.
  WriteZip(apk, {{"assets/revision", "three"}});
  EXPECT_EQ(Engine::JarUrl::ReadMember({apk.string(), "assets/revision"}).bytes, "three");
  EXPECT_FALSE(Engine::JarUrl::ReadMember({apk.string(), "assets/added"}).bytes);

  // With the file gone, a package kept open from the last read must not answer in its place.
  fs::remove(apk);
  EXPECT_NE(Engine::JarUrl::ReadMember({apk.string(), "assets/revision"}).error.find("cannot open the package"),
            std::string::npos);
}

TEST(JarUrl, ADamagedMemberIsAnErrorNotShortData) {
  EngineTest::TempDir dir;
  const fs::path apk = dir.path() / "game.apk";
  const std::string content = "stored bytes that will be damaged";
  // Stored rather than deflated, so that the content stands in the archive as plain text and can
  // be found and altered below.
  WriteZip(apk, {{"assets/file", content, true}});
  std::string bytes;
  {
    std::ifstream in(apk, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  // Only the case of one letter changes. Lengths and offsets all stay right, so the member's
  // checksum is what gives the damage away.
  bytes[at] = 'S';
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before ReadMember opens it.
  std::ofstream(apk, std::ios::binary | std::ios::trunc) << bytes;

  const auto read = Engine::JarUrl::ReadMember({apk.string(), "assets/file"});
  EXPECT_FALSE(read.bytes);
  EXPECT_NE(read.error.find("damaged"), std::string::npos) << read.error;
}

// Sets the uncompressed size that the local header and the central directory of every
// member of the zip at `path` declare.
void DeclareSize(const fs::path& path, std::uint32_t size) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Overwrites four bytes, low byte first, at `offset` from each place the signature occurs: 100
  // becomes 64 00 00 00. The length of the file does not change, so every offset stored in the
  // archive stays valid.
  const auto patch = [&](const std::string& signature, std::size_t offset) {
    for (auto at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
      for (int i = 0; i < 4; ++i) bytes[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    }
  };
  // The uncompressed size lies 22 bytes into a local header but 24 into a central directory entry.
  // Both are patched so that the two records agree on the false size.
  patch(std::string("PK\x03\x04", 4), 22);
  patch(std::string("PK\x01\x02", 4), 24);
  // The read left the position at the end. Going back to the start overwrites the file in place,
  // and a file stream also needs a seek between reading and writing.
  file.seekp(0);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A member that inflates past what its kind may hold is refused with an error that names
// it, whether its size is declared or only found while inflating; the same size of another
// kind, whose limit is higher, reads whole.
TEST(JarUrl, AMemberPastTheLimitOfItsKindIsRefusedByName) {
  EngineTest::TempDir dir;
  // 9 << 20 is 9437184 bytes, one MiB above the 8 MiB limit and the number the first expected
  // error quotes. Spaces deflate well, so the archive itself stays small.
  const std::string nineMib(9u << 20, ' ');
  struct Case {
    std::string member;
    bool lieAboutSize;
    std::string error;  // "" = reads whole
  };
  const std::vector<Case> cases{
      {"Data/scene.json", false, "inflates past 8 MiB, the most a scene may (it declares 9437184 bytes)"},
      {"Data/scene.json", true, "inflates past 8 MiB, the most a scene may (it declares 100 bytes)"},
      {"assets/Definition", false, "inflates past 8 MiB, the most the definitions may"},
      {"Data/Resources/Definition.txt", false, "inflates past 8 MiB, the most a text resource may"},
      {"Data/Resources/Sounds/theme.wav", false, ""},
      {"assets/Lua/main.lua", false, ""},
      {"assets/Res/ui.ab", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member + (c.lieAboutSize ? ", size understated" : ""));
    const fs::path apk = dir.path() / "bomb.apk";
    WriteZip(apk, {{c.member, nineMib}});
    // A declared 100 bytes is far below the limit, so a check of the declared size alone would let
    // the member through; the refusal has to come while inflating.
    if (c.lieAboutSize) DeclareSize(apk, 100);
    const auto read = Engine::JarUrl::ReadMember({apk.string(), c.member});
    if (c.error.empty()) {
      ASSERT_TRUE(read.bytes) << read.error;
      EXPECT_EQ(read.bytes->size(), nineMib.size());
      continue;
    }
    EXPECT_FALSE(read.bytes);
    EXPECT_NE(read.error.find("\"" + c.member + "\" in the package \"" + apk.string() + "\" " + c.error),
              std::string::npos)
        << read.error;
  }
}

TEST(JarUrl, AWebRequestReadsAMemberOffTheMainThread) {
  EngineTest::TempDir dir;
  const fs::path apk = dir.path() / "game.apk";
  WriteZip(apk, {{"assets/src_revision", "12"}});
  Engine::Player player;

  auto found = Engine::WebRequest::Get(Engine::JarUrl::Make(apk.string(), "assets/src_revision"));
  auto missing = Engine::WebRequest::Get(Engine::JarUrl::Make(apk.string(), "assets/res_revision"));
  auto posted = Engine::WebRequest::Post(Engine::JarUrl::Make(apk.string(), "assets/src_revision"), "x");
  // All three are sent before the first is waited for, so they are under way together and must not
  // disturb one another.
  for (auto* request : {&found, &missing, &posted}) (*request)->Send();
  for (auto* request : {&found, &missing, &posted}) ASSERT_TRUE(Finish(player, **request));

  EXPECT_EQ(found->result(), Engine::WebRequest::Result::Success);
  // No web server is involved, yet a successful package read reports 200, so callers can treat it
  // like any other request.
  EXPECT_EQ(found->responseCode(), 200);
  EXPECT_EQ(found->body(), "12");
  // A missing member and a refused POST give the same result value; only the error text tells them
  // apart.
  EXPECT_EQ(missing->result(), Engine::WebRequest::Result::ConnectionError);
  EXPECT_NE(missing->error().find("has no \"assets/res_revision\""), std::string::npos) << missing->error();
  EXPECT_EQ(posted->result(), Engine::WebRequest::Result::ConnectionError);
  EXPECT_NE(posted->error().find("can only be read"), std::string::npos) << posted->error();
}

TEST(JarUrl, ABundleOpensInsideThePackageStoredOrDeflated) {
  EngineTest::TempDir dir;
  // The bundle is a zip of its own, with one deflated and one stored entry, so both kinds are read
  // through both kinds of outer member.
  const std::string bundle = ZipBytes(dir.path() / "scratch.ab", {{"greeting", "hello"}, {"chime", "ding", true}});
  const fs::path apk = dir.path() / "game.apk";
  WriteZip(apk, {{"assets/Res/stored.ab", bundle, true}, {"assets/Res/deflated.ab", bundle}});

  for (const char* member : {"assets/Res/stored.ab", "assets/Res/deflated.ab"}) {
    const std::string path = Engine::JarUrl::Make(apk.string(), member);
    for (bool async : {false, true}) {
      std::shared_ptr<Engine::AssetBundle> ab = async ? Engine::AssetBundle::LoadFromFileAsync(path)->assetBundle()
                                                      : Engine::AssetBundle::LoadFromFile(path);
      ASSERT_NE(ab, nullptr) << member;
      // Names are expected in the order in which they were added to the bundle, not sorted:
      // "greeting" before "chime".
      EXPECT_EQ(ab->GetAllAssetNames(), (std::vector<std::string>{"greeting", "chime"})) << member;
      EXPECT_EQ(ab->LoadText("greeting"), "hello") << member;
      EXPECT_EQ(ab->LoadText("chime"), "ding") << member;
      ab->Unload(true);
      EXPECT_FALSE(ab->isLoaded());
    }
  }
  // Both failures give a null bundle: here the address is well formed but names no member, on the
  // next line its ".." makes it one that Parse refuses.
  EXPECT_EQ(Engine::AssetBundle::LoadFromFile(Engine::JarUrl::Make(apk.string(), "assets/Res/none.ab")), nullptr);
  EXPECT_EQ(Engine::AssetBundle::LoadFromFile(Engine::JarUrl::Make(apk.string(), "assets/../x.ab")), nullptr);
}

// vorn-pack apk's layout, read back the way the player reads a packaged app.
TEST(ApkPackage, APackedAppIsReadFromThePackageAsItsFolderWas) {
  EngineTest::TempDir dir;
  dir.Write("app/Data/scene.json", R"({"objects": []})");
  dir.Write("app/Data/Resources/Android.txt", "com.example.Bridge");
  dir.Write("app/Data/Resources/Notes.json", "{}");
  dir.Write("app/Data/Resources/Sounds/click.wav", Wav(8000, 800));
  dir.Write("app/Data/Resources/Pictures/logo.jpg", "jpeg bytes");
  dir.Write("app/Data/StreamingAssets/revision", "3");
  dir.Write("app/Data/StreamingAssets/Lua/main.lua", "return 1");
  dir.Write("app/Data/StreamingAssets/Res/Android", "bundle bytes");
  // Nothing in this test creates out/, so Build has to make the folder itself.
  const fs::path apk = dir.path() / "out/game.apk";
  const auto written = VornPack::Apk::Build(dir.path() / "app", apk);
  // One member for each of the eight files written above; folders do not count.
  EXPECT_EQ(written.members, 8u);
  EXPECT_EQ(written.stored, 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "out/game.apk.partial"));

  // The same folder packs to the same bytes.
  const fs::path again = dir.path() / "again.apk";
  VornPack::Apk::Build(dir.path() / "app", again);
  auto bytesOf = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The two builds differ in output path and time, so neither may leave a trace in the archive.
  EXPECT_EQ(bytesOf(apk), bytesOf(again));

  Engine::AppFolders folders;
  // The same fields serve both layouts: an appDir that is a package file switches to jar
  // addresses, while the persistent folder stays an ordinary path outside it.
  folders.appDir = apk;
  folders.persistentDir = dir.path() / "data";
  folders.cacheDir = dir.path() / "cache";
  Engine::Application::Configure(folders);
  // The engine reports the resolved path, and the temporary folder may be reached through a
  // symbolic link, so the expected value is resolved too.
  const std::string absolute = fs::canonical(apk).string();
  EXPECT_TRUE(Engine::Application::packaged());
  EXPECT_EQ(Engine::Application::packagePath(), absolute);
  // Data/StreamingAssets moves to assets/ in the package, whereas Data/Resources keeps its place.
  EXPECT_EQ(Engine::Application::streamingAssetsPath(), "jar:file://" + absolute + "!/assets");
  EXPECT_EQ(Engine::Application::resourcesPath(), "jar:file://" + absolute + "!/Data/Resources");
  EXPECT_EQ(Engine::Application::persistentDataPath(), (dir.path() / "data").string());

  EXPECT_EQ(Engine::Resources::LoadText("Android"), "com.example.Bridge");
  EXPECT_EQ(Engine::Resources::LoadText("Notes"), "{}");
  EXPECT_EQ(Engine::Resources::LoadText("Missing"), std::nullopt);
  EXPECT_EQ(Engine::Resources::LoadText("../Data/scene"), std::nullopt);
  EXPECT_EQ(Engine::JarUrl::ReadUrl(Engine::Application::streamingAssetsPath() + "/Lua/main.lua").bytes, "return 1");
  EXPECT_EQ(Engine::JarUrl::ReadUrl(Engine::Application::streamingAssetsPath() + "/revision").bytes, "3");
  // Clips and other files by name come from the package's members too.
  Engine::Audio::Choose(Engine::Audio::Choice::Silent);
  const auto clip = Engine::Resources::LoadAudioClip("Sounds/click");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->name(), "click");
  EXPECT_EQ(clip->frequency(), 8000);
  // 800 samples at 8000 Hz last 0.1 seconds.
  EXPECT_DOUBLE_EQ(clip->length(), 0.1);
  // Compares pointers: loading a name again hands out the same clip, not a second copy.
  EXPECT_EQ(Engine::Resources::LoadAudioClip("Sounds/click"), clip);
  // No logo.png exists, so the lookup has to go on to the next extension; the origin shows that
  // .jpg was the one found.
  const auto picture = Engine::Resources::ReadFile("Pictures/logo", {".png", ".jpg"});
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->origin, "jar:file://" + absolute + "!/Data/Resources/Pictures/logo.jpg");
  EXPECT_EQ(std::string(picture->bytes.begin(), picture->bytes.end()), "jpeg bytes");
  // FindFile finds nothing for the picture that ReadFile has just returned: a member inside a
  // package is not a file with a path of its own on disk.
  EXPECT_FALSE(Engine::Resources::FindFile("Pictures/logo", {".jpg"}));

  // Turns the expected exception into its text. If Build does not throw, the string is empty and
  // the search for the message below fails.
  const auto refused = [&] {
    try {
      VornPack::Apk::Build(dir.path() / "nothing", dir.path() / "bad.apk");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string();
  }();
  EXPECT_NE(refused.find("is not an app folder (expected a Data/ folder in it)"), std::string::npos) << refused;
  // A refused build must not leave an output file behind.
  EXPECT_FALSE(fs::exists(dir.path() / "bad.apk"));

  // Back to an app folder: the paths are plain again.
  folders.appDir = dir.path() / "app";
  // Configure replaces settings held for the whole process, so the same Resources calls now read
  // from the folder and must give the same content, with a plain file path as the origin.
  Engine::Application::Configure(folders);
  EXPECT_FALSE(Engine::Application::packaged());
  EXPECT_EQ(Engine::Resources::LoadText("Android"), "com.example.Bridge");
  const auto file = Engine::Resources::ReadFile("Pictures/logo", {".png", ".jpg"});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->origin, (dir.path() / "app/Data/Resources/Pictures/logo.jpg").string());
}

}  // namespace
