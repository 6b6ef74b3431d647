// The network check of a signed release, seen from the update server: what it asks for and
// when, and how a side whose manifest cannot be had, an unreadable key setting and a build
// without keys behave. A key made for the test signs the server's files; real server on
// loopback.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "HotCheckFixture.h"
#include "hotupdate/files/ReleaseSignature.h"
#include "util/Md5.h"

namespace {

using namespace HotTest;

// Runs the hot update check against a loopback server and judges it by stage codes, request
// counts, log lines and the files left on disk. SetUp puts an old script in the app's outer folder
// and a newer release on the server, then Sign covers the server's files as they are at that
// moment. Each test changes the server or the key setting, calls RunFullCheck and reads the
// results. A covered file changed after Sign no longer fits the signature until Sign is called
// again.
std::string Md5Of(const std::string& text) { return Vorn::Md5::LowerHex(Vorn::Md5::Compute(text)); }

// Refusals counts log lines by this prefix; if the logged text changed, the tests that expect zero
// would still pass.
constexpr std::string_view kRefused = "HotUpdate: the release's signature does not verify: ";

struct SignedCheckTest : HotUpdateTest {
  const std::string newA = "return 'new a'";
  // Belongs to the fixture object, so the SetUp repeated inside the manifest test goes on with the
  // same key.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  std::string keyText;

  void SetUp() override {
    std::array<std::uint8_t, 32> raw{};
    // Goes in as the buffer's room and comes back as the key's length, 32 for Ed25519.
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key, raw.data(), &size);
    keyText = Vorn::Exclude::ReleaseKeyText(raw);
    Revisions(5, 6, 7);
    Outer("Lua/a.lua", "return 'old a'");
    Outer("src_versions_streaming", ManifestLine("a.lua", "a6"));
    Server("src_versions_streaming", ManifestLine("a.lua", Md5Of(newA), static_cast<long long>(newA.size())));
    Server("res_versions_streaming", "");
    Server("Lua/a.lua", newA);
    // Must come last, because the message is built from the files read back from the server
    // folder.
    Sign();
  }
  // The environment outlives the fixture: a key setting left behind would turn later tests in the
  // process into signed ones.
  void TearDown() override {
    ::unsetenv("VORN_HOT_PUBLIC_KEYS");
    EVP_PKEY_free(key);
  }
  void Trust(const std::string& keys) { ::setenv("VORN_HOT_PUBLIC_KEYS", keys.c_str(), 1); }

  // Signs what the server holds now.
  void Sign() {
    const auto text = [&](const char* name) { return ReadFile(server.root() / name); };
    const std::string revision = text("revision"), src = text("src_revision"), res = text("res_revision"),
                      srcManifest = text("src_versions_streaming"), resManifest = text("res_versions_streaming");
    const std::string message = Vorn::Exclude::ReleaseMessage({revision, src, res, srcManifest, resManifest});
    std::array<std::uint8_t, 64> signature{};
    std::size_t size = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The digest is null because Ed25519 does its own hashing; the message must then be given
    // whole, in one EVP_DigestSign call.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(context, signature.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(context);
    std::array<std::uint8_t, 32> raw{};
    std::size_t rawSize = raw.size();
    EVP_PKEY_get_raw_public_key(key, raw.data(), &rawSize);
    Server("release_signature", Vorn::Exclude::SignatureFileText(message, Vorn::Exclude::ReleaseKeyId(raw), signature));
  }
  bool Untouched() const {
    return ReadFile(app->outer() / "src_revision") == "6" && ReadFile(app->outer() / "Lua/a.lua") == "return 'old a'";
  }
  bool Updated() const {
    return ReadFile(app->outer() / "src_revision") == "7" && ReadFile(app->outer() / "Lua/a.lua") == newA;
  }
  int Refusals() const { return app->LogLinesStartingWith(kRefused); }
};

TEST_F(SignedCheckTest, NothingIsAskedForBeyondTheSignatureAndManifestsUntilTheyVerify) {
  Trust(keyText);
  // Well formed, with the md5 and the 13-byte length of its own text, but swapped in after SetUp
  // signed, so it differs from the manifest the signature covers.
  Server("src_versions_streaming", ManifestLine("a.lua", Md5Of("return 'evil'"), 13));
  RunFullCheck();
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 3, 8}));
  EXPECT_EQ(Refusals(), 1) << ::testing::PrintToString(app->LogLines());
  EXPECT_EQ(server.Requests("/release_signature"), 1);
  EXPECT_EQ(server.Requests("/src_versions_streaming"), 1);
  EXPECT_EQ(server.Requests("/res_versions_streaming"), 0) << "a side that needs no update is not fetched";
  EXPECT_EQ(server.Requests("/Lua/a.lua"), 0) << "no file is asked for";
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(ReadFile(app->outer() / "src_versions_streaming"), ManifestLine("a.lua", "a6"));

  server.ForgetRequests();
  Server("src_versions_streaming", ManifestLine("a.lua", Md5Of(newA), static_cast<long long>(newA.size())));
  Sign();
  RunFullCheck();
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
  EXPECT_EQ(server.Requests("/src_versions_streaming"), 1) << "fetched once, by the check of the signature";
  EXPECT_TRUE(Updated());
}

TEST_F(SignedCheckTest, AManifestThatCannotBeFetchedFailsItsSideAsItDoesUnsigned) {
  for (const bool signedRelease : {false, true}) {
    SCOPED_TRACE(signedRelease ? "signed" : "unsigned");
    // The old app is destroyed before the new one is built, and SetUp then runs again to give the
    // new app the test's files.
    app.reset();
    app = std::make_unique<App>(server.url(), std::vector<std::string>{"iHotRetries:0"});
    SetUp();
    if (signedRelease) Trust(keyText);
    server.FailWith("/src_versions_streaming", 503);
    RunFullCheck();
    ASSERT_GE(stages.size(), 3u);
    // Stage 2 followed by -1 is a failed download; a refused signature would give 1, 3, 8.
    EXPECT_EQ(Codes(stages)[1], 2);
    EXPECT_EQ(stages[2].code, -1) << ::testing::PrintToString(stages);
    EXPECT_NE(stages[2].text.find("/src_versions_streaming is download fail"), std::string::npos);
    EXPECT_EQ(Refusals(), 0);
    EXPECT_TRUE(Untouched());
    server.Heal("/src_versions_streaming");
    ::unsetenv("VORN_HOT_PUBLIC_KEYS");
  }
}

TEST_F(SignedCheckTest, AKeySettingThatCannotBeReadRefusesEveryRelease) {
  Trust("not-a-key");
  RunFullCheck();
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 3, 8}));
  // A bad setting counts as a refusal, not as having no keys, which would let the release install
  // unchecked.
  EXPECT_EQ(Refusals(), 1);
  bool named = false;
  for (const auto& line : app->LogLines()) named = named || line.find("\"not-a-key\" is not the Base64") != std::string::npos;
  EXPECT_TRUE(named) << ::testing::PrintToString(app->LogLines());
  EXPECT_EQ(server.Requests("/src_versions_streaming"), 0);
  EXPECT_TRUE(Untouched());
}

TEST_F(SignedCheckTest, WithoutAKeyTheSignatureIsNeverAskedFor) {
  // Junk that would be refused if it were read, so the completed update shows it is ignored.
  Server("release_signature", "not a signature at all");
  RunFullCheck();
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
  EXPECT_EQ(server.Requests("/release_signature"), 0);
  EXPECT_TRUE(Updated());
}

}  // namespace
