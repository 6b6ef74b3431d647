// Compressed transfer: the update asks for gzip, checks and stores the decoded bytes, and a
// part cut short is continued with a range of the plain file. The server sends a file's
// ".gz" sibling with "Content-Encoding: gzip" to a client that accepts it, as a static
// server with precompressed files does. Real server on loopback.
#include <gtest/gtest.h>

#include "HotCheckFixture.h"
#include "util/Md5.h"

namespace {

using namespace HotTest;

std::string Md5Of(const std::string& text) { return Vorn::Md5::LowerHex(Vorn::Md5::Compute(text)); }

// A script long enough that half of its gzip form is many packets, and that compresses well.
std::string LongScript() {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "local value" + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
  return text + "return 'new a'\n";
}

struct CompressedTest : HotUpdateTest {
  const std::string newA = LongScript();

  void Use(const std::vector<std::string>& definitions) {
    app.reset();
    app = std::make_unique<App>(server.url(), definitions);
    server.ServeGzipSiblings();
    Revisions(5, 6, 7);
    Outer("Lua/a.lua", "return 'old a'");
    Outer("src_versions_streaming", ManifestLine("a.lua", "a6"));
    const std::string manifest = ManifestLine("a.lua", Md5Of(newA), static_cast<long long>(newA.size()));
    Server("src_versions_streaming", manifest);
    Server("src_versions_streaming.gz", Gzip(manifest));
    Server("Lua/a.lua", newA);
    Server("Lua/a.lua.gz", Gzip(newA));
  }
  int Failures() const {
    return static_cast<int>(std::count_if(stages.begin(), stages.end(), [](const Stage& s) { return s.code == -1; }));
  }
  bool Updated() const {
    return ReadFile(app->outer() / "src_revision") == "7" && ReadFile(app->outer() / "Lua/a.lua") == newA;
  }
};

TEST_F(CompressedTest, AGzipAnswerIsDecodedBeforeItsChecksAndStoredPlain) {
  for (const auto& definitions : std::vector<std::vector<std::string>>{
           {}, {"bHotVerify:true"}, {"bHotVerify:true", "bHotStaged:true"}}) {
    SCOPED_TRACE(::testing::PrintToString(definitions));
    server.ForgetRequests();
    Use(definitions);
    RunFullCheck();
    EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 6, 7, 8})) << ::testing::PrintToString(stages);
    EXPECT_TRUE(Updated()) << "md5 and size are those of the plain file";
    for (const char* path : {"/src_versions_streaming", "/Lua/a.lua", "/src_revision"}) {
      EXPECT_NE(server.LastAcceptEncoding(path).find("gzip"), std::string::npos) << path;
    }
    EXPECT_EQ(Names(ReadFile(app->outer() / "src_versions_streaming")),
              std::vector<std::string>{"a.lua=" + Md5Of(newA)});
  }
}

TEST_F(CompressedTest, APartCutShortIsContinuedWithAnUncompressedRangeAndGivesTheRightBytes) {
  Use({"bHotStaged:true", "bHotVerify:true", "iHotRetries:0"});
  server.DropMidBody("/Lua/a.lua");
  RunFullCheck();
  ASSERT_EQ(Failures(), 1) << ::testing::PrintToString(stages);
  // What arrived of the compressed answer is kept decoded: a beginning of the plain file.
  const std::string kept = ReadFile(app->outer() / "Staging/.parts/data/Lua/a.lua");
  ASSERT_FALSE(kept.empty());
  ASSERT_LT(kept.size(), newA.size());
  EXPECT_EQ(kept, newA.substr(0, kept.size()));

  server.Release("/Lua/a.lua");
  RunFullCheck();
  EXPECT_EQ(Failures(), 0) << ::testing::PrintToString(stages);
  EXPECT_EQ(server.LastRange("/Lua/a.lua"), "bytes=" + std::to_string(kept.size()) + "-");
  EXPECT_EQ(server.LastAcceptEncoding("/Lua/a.lua").find("gzip"), std::string::npos)
      << "a continued part is asked for as it lies: " << server.LastAcceptEncoding("/Lua/a.lua");
  EXPECT_TRUE(Updated()) << "the kept beginning and the plain rest make the whole file";
}

}  // namespace
