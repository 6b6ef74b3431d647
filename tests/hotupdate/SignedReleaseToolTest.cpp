// Signed releases as vorn-pack makes them: keys from keygen, the signature file of
// release --sign, what the device's check accepts and refuses, and release --gzip's
// siblings. Real tools, real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <stdexcept>

#include "HotUpdateApp.h"
#include "ToolProcess.h"
#include "hotupdate/files/ReleaseSignature.h"

namespace {

using namespace HotTest;
using Vorn::Exclude::ParseReleaseKeys;
using Vorn::Exclude::VerifyReleaseSignature;

// Runs vorn-pack as a separate process to make keys and releases in a temporary folder, then
// checks the results with the same key parser and signature check the test links in. Text from
// release_public.txt goes through ParseReleaseKeys, and VerifyReleaseSignature uses those keys on
// the signature file's text. A good result holds a release, whose Mismatch compares a named file's
// bytes with what was signed; a bad one holds a problem text. These five names are the ones
// Mismatch is expected to accept, so the scripts themselves are tied in only through the
// manifests.
constexpr std::array<const char*, 5> kCovered = {"revision", "src_revision", "res_revision", "src_versions_streaming",
                                                 "res_versions_streaming"};

// Makes a key pair in folder and returns the public key's text.
std::string Keygen(const fs::path& folder) {
  std::string output;
  EXPECT_EQ(RunTool("vorn-pack", {"keygen", folder.string()}, &output), 0) << output;
  // The newlines at the end are cut so that tests can join keys with separators of their own
  // choosing.
  std::string key = ReadFile(folder / "release_public.txt");
  while (!key.empty() && key.back() == '\n') key.pop_back();
  return key;
}

// The 4000 dashes make greet.lua shrink well under gzip, while the bundle stays tiny. The bundle's
// length, 14, is given because its first byte is zero, and a plain C string would end there.
void MakeGame(const fs::path& game, const std::string& greeting) {
  WriteFile(game / "Lua" / "main.lua", "return 'main'\n");
  WriteFile(game / "Lua" / "ui" / "greet.lua", "return '" + greeting + "'\n" + std::string(4000, '-') + "\n");
  WriteFile(game / "Res" / "ui.ab", std::string("\0\1bundle bytes", 14));
}

// Returns the tool's exit code instead of checking it, since some callers expect the release to
// fail.
int Release(const fs::path& game, const fs::path& out, int revision, std::vector<std::string> extra,
            std::string* output = nullptr) {
  std::vector<std::string> args = {"release", game.string(), out.string(), "--revision", std::to_string(revision),
                                   "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunTool("vorn-pack", args, output);
}

// Adding 16 to the window bits, 15, makes zlib accept the gzip format only. Output is limited to 1
// MiB: anything longer, cut short or not gzip misses Z_STREAM_END and returns the marker, which
// then fails the comparison with the real file.
std::string Gunzip(const std::string& packed) {
  z_stream stream{};
  inflateInit2(&stream, 15 + 16);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return result == Z_STREAM_END ? out : "<not gzip>";
}

struct SignedRelease : ::testing::Test {
  TempDir work;
  std::string key1, key2;
  fs::path out() const { return work.path() / "out"; }
  fs::path server() const { return out() / "server"; }
  std::string Signature() const { return ReadFile(server() / "release_signature"); }

  // Every fixture test starts from release 3, signed with key 1 and with gzip siblings; key 2
  // signs nothing here and serves as the stranger.
  void SetUp() override {
    key1 = Keygen(work.path() / "keys1");
    key2 = Keygen(work.path() / "keys2");
    MakeGame(work.path() / "game", "hello");
    std::string output;
    ASSERT_EQ(Release(work.path() / "game", out(), 3,
                      {"--sign", (work.path() / "keys1" / "release_private.pem").string(), "--gzip"}, &output),
              0)
        << output;
  }
};

TEST_F(SignedRelease, ItVerifiesWithItsKeyAloneOrBesideAnotherAndCoversTheFilesAsShipped) {
  EXPECT_EQ(Signature(), ReadFile(out() / "package" / "release_signature")) << "both copies carry the signature";
  // The signing key is tried alone, second after a space and first before a comma, so neither
  // position nor separator may matter.
  for (const auto& keys : {key1, key2 + " " + key1, key1 + "," + key2}) {
    SCOPED_TRACE(keys);
    const auto check = VerifyReleaseSignature(Signature(), ParseReleaseKeys(keys));
    ASSERT_TRUE(check.release) << check.problem;
    // An empty text from Mismatch means the file matches.
    for (const char* name : kCovered) EXPECT_EQ(check.release->Mismatch(name, ReadFile(server() / name)), "") << name;
    // Index 1 is src_revision, as in kCovered, and 3 is the number passed to --revision.
    EXPECT_EQ(check.release->files[1].revision, 3);
  }
  const auto other = VerifyReleaseSignature(Signature(), ParseReleaseKeys(key2));
  EXPECT_FALSE(other.release);
  EXPECT_NE(other.problem.find("which this build does not trust"), std::string::npos) << other.problem;
}

TEST_F(SignedRelease, AChangedFileOrAnotherReleasesSignatureDoesNotMatch) {
  const auto check = VerifyReleaseSignature(Signature(), ParseReleaseKeys(key1));
  ASSERT_TRUE(check.release) << check.problem;
  std::string manifest = ReadFile(server() / "src_versions_streaming");
  // The searched text is 7 characters long, so this lands on the first md5 digit. Flipping its
  // lowest bit turns a '4' into a '5', for example, and keeps the length, so only the SHA-256 can
  // tell.
  manifest[manifest.find("\"md5\":\"") + 7] ^= 1;
  EXPECT_NE(check.release->Mismatch("src_versions_streaming", manifest).find("SHA-256 differs"), std::string::npos);
  EXPECT_NE(check.release->Mismatch("src_revision", "4").find("SHA-256 differs"), std::string::npos);
  // One added newline changes the length, which is reported as a byte count and not as a differing
  // hash.
  EXPECT_NE(check.release->Mismatch("res_versions_streaming", ReadFile(server() / "res_versions_streaming") + "\n")
                .find("bytes, the signed release says"),
            std::string::npos);
  EXPECT_NE(check.release->Mismatch("Lua/main.lua", "x").find("not covered"), std::string::npos);

  // A later release with one changed script: the earlier signature names the earlier files.
  MakeGame(work.path() / "game", "hello again");
  ASSERT_EQ(Release(work.path() / "game", work.path() / "out4", 4,
                    {"--sign", (work.path() / "keys1" / "release_private.pem").string()}),
            0);
  for (const char* name : {"src_revision", "src_versions_streaming"}) {
    EXPECT_NE(check.release->Mismatch(name, ReadFile(work.path() / "out4" / "server" / name)), "") << name;
  }
}

TEST_F(SignedRelease, AMalformedOrAlteredSignatureFileIsRefusedWithItsReason) {
  const std::string good = Signature();
  // Changes the first occurrence only. If the text is absent, find gives npos and replace throws,
  // so a case cannot silently test an unchanged file.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The leading newline keeps the search off the header, which also contains "signature "; adding
  // 1 steps past it to the start of the line.
  const std::size_t signatureAt = good.find("\nsignature ") + 1;
  const std::string signatureLine = good.substr(signatureAt);
  std::string flipped = good;
  // "signature " takes 10 characters, so offset 12 is the third Base64 character. Another valid
  // letter there still decodes to 64 bytes, and the case reaches the cryptographic check instead
  // of failing as bad Base64.
  flipped[signatureAt + 12] = flipped[signatureAt + 12] == 'A' ? 'B' : 'A';
  // Each row spoils one thing and expects the reason for that one. "AAAA" is valid Base64 but
  // decodes to 3 bytes, so it fails on length, while "***" fails on decoding.
  struct Case {
    const char* what;
    std::string text;
    const char* problem;
  } cases[] = {
      {"empty", "", "does not begin with"},
      {"another format", replaced("vorn-release-signature 1", "vorn-release-signature 2"), "does not begin with"},
      {"a covered line missing", replaced("res_revision 3", "res_revisions 3"), "no well-formed line for res_revision"},
      {"a revision changed in the message", replaced("src_revision 3", "src_revision 4"), "is wrong"},
      {"the signature changed", flipped, "is wrong"},
      {"the signature cut", replaced(signatureLine, "signature AAAA\n"), "not 64"},
      {"the signature not Base64", replaced(signatureLine, "signature ***\n"), "not Base64"},
      {"a line after the signature", good + "extra\n", "does not end with"},
      {"no signature line", good.substr(0, signatureAt), "does not end with"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto check = VerifyReleaseSignature(c.text, ParseReleaseKeys(key1));
    EXPECT_FALSE(check.release);
    EXPECT_NE(check.problem.find(c.problem), std::string::npos) << check.problem;
  }
}

TEST_F(SignedRelease, GzipSiblingsDecodeToTheirFilesAndAreWrittenOnlyWhereSmaller) {
  for (const char* name : {"Lua/ui/greet.lua", "release_signature"}) {
    ASSERT_TRUE(fs::exists(server() / (std::string(name) + ".gz"))) << name;
    EXPECT_EQ(Gunzip(ReadFile(server() / (std::string(name) + ".gz"))), ReadFile(server() / name)) << name;
  }
  // A gzip file spends 18 bytes on its header and trailer alone, more than the whole 14-byte
  // bundle.
  for (const char* name : {"src_revision", "res_revision", "revision", "Res/ui.ab"}) {
    EXPECT_FALSE(fs::exists(server() / (std::string(name) + ".gz"))) << name << " is too small to gain";
  }
  EXPECT_FALSE(fs::exists(out() / "package" / "Lua/ui/greet.lua.gz")) << "the package copy has no siblings";
}

TEST(SignedReleaseTool, KeysAreNeverReplacedAndAWrongKeyFileIsNamed) {
  TempDir work;
  Keygen(work.path() / "keys");
  struct stat info {};
  ASSERT_EQ(::stat((work.path() / "keys" / "release_private.pem").c_str(), &info), 0);
  // The mask drops the file type bits that stat returns along with the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the private key is its owner's alone";
  // Kept to show that the refused second keygen left the key's bytes alone, not just that it
  // reported an error.
  const std::string before = ReadFile(work.path() / "keys" / "release_private.pem");
  std::string output;
  EXPECT_NE(RunTool("vorn-pack", {"keygen", (work.path() / "keys").string()}, &output), 0);
  EXPECT_NE(output.find("never replaced"), std::string::npos) << output;
  EXPECT_EQ(ReadFile(work.path() / "keys" / "release_private.pem"), before);

  MakeGame(work.path() / "game", "hi");
  EXPECT_NE(Release(work.path() / "game", work.path() / "out", 1,
                    {"--sign", (work.path() / "keys" / "release_public.txt").string()}, &output),
            0);
  EXPECT_NE(output.find("is not an Ed25519 private key"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(work.path() / "out" / "server")) << "a wrong key stops the release before it is built";
}

TEST(SignedReleaseTool, TheKeySettingTakesUpToTwoKeysAndNamesABadOne) {
  TempDir work;
  const std::string a = Keygen(work.path() / "a");
  const std::string b = Keygen(work.path() / "b");
  EXPECT_TRUE(ParseReleaseKeys("").empty());
  // Separators with nothing between them give no keys and no error, the same as an empty setting.
  EXPECT_TRUE(ParseReleaseKeys(" , ").empty());
  EXPECT_EQ(ParseReleaseKeys(a + ",\n" + b).size(), 2u);
  struct Case {
    std::string text;
    // The first row repeats a key: two different keys but three entries, so entries are what is
    // counted. The last is a real key cut to 40 characters, which must not pass for a whole one.
    const char* problem;
  } cases[] = {{a + " " + b + " " + a, "at most two"}, {"not-a-key", "\"not-a-key\" is not the Base64"},
               {a.substr(0, 40), "is not the Base64"}};
  for (const auto& c : cases) {
    try {
      ParseReleaseKeys(c.text);
      // Reached only when nothing was thrown; an exception of another type leaves the loop and
      // fails the test.
      ADD_FAILURE() << c.text << " was taken";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
    }
  }
}

}  // namespace
