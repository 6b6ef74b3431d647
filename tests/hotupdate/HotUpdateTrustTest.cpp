// What a live game needs from its update server beyond the plain flow: stalled transfers end,
// transient failures are tried again, downloads are checked against the manifest, a staged
// update moves all of a side or nothing, an address that is not http(s) reads nothing, and a
// script's own download job is never mistaken for the update's. Real servers on loopback.
#include <gtest/gtest.h>

#include "HotCheckFixture.h"
#include "diag/UserStatisticMgr.h"
#include "engine/WebRequest.h"
#include "hotupdate/DownloadController.h"
#include "hotupdate/HotSettings.h"
#include "util/Md5.h"

namespace {

using namespace HotTest;

// Gives the md5 as lower-case hex, the form in which these tests put it into a manifest entry.
std::string Md5Of(const std::string& text) { return Vorn::Md5::LowerHex(Vorn::Md5::Compute(text)); }

// An earlier update left revision 6 with an old a.lua; the server's revision 7 changes a.lua
// and adds b.lua and c.lua. Each case runs with its own definitions.
struct TrustTest : HotUpdateTest {
  // 51 characters, so a transfer cut in the middle leaves 25 bytes and has 26 to go.
  const std::string newA = "return 'new a, long enough to be cut in the middle'";

  // Brings the folders, the App and the served files to the same starting point: inner revision 5,
  // outer 6, server 7. The server object itself is not renewed, so its request counts and forced
  // answers carry over from one call to the next, and a loop that depends on them has to clear
  // them itself.
  void Use(const std::vector<std::string>& definitions) {
    app.reset();
    app = std::make_unique<App>(server.url(), definitions);
    Revisions(5, 6, 7);
    Outer("src_versions_streaming", ManifestLine("a.lua", "a6"));
    Outer("Lua/a.lua", "return 'old a'");
    // Served again on each call, because an earlier case may have replaced the manifest.
    ServeManifest(Md5Of(newA), static_cast<long long>(newA.size()));
    Server("Lua/a.lua", newA);
    Server("Lua/b.lua", "return 'b'");
    Server("Lua/c.lua", "return 'c'");
    endCalls = 0;
  }
  // The caller can make a.lua's entry wrong, while those of b.lua and c.lua match their 10-byte
  // bodies, so a failed check points to a.lua.
  void ServeManifest(const std::string& md5A, long long sizeA) {
    Server("src_versions_streaming", ManifestLine("a.lua", md5A, sizeA) + ManifestLine("b.lua", Md5Of("return 'b'"), 10) +
                                         ManifestLine("c.lua", Md5Of("return 'c'"), 10));
  }
  int Failures() const { return static_cast<int>(std::count_if(stages.begin(), stages.end(), [](const Stage& s) { return s.code == -1; })); }
  // Returns the text of the first stage -1, or an empty text when there is none. Tests pair it
  // with Failures() to know that the first is also the last.
  std::string FailureText() const {
    for (const auto& s : stages) {
      if (s.code == -1) return s.text;
    }
    return {};
  }
  // The force-update check answers, and answers that no update is forced.
  void ExpectNoForcedUpdate() {
    bool answered = false;
    // Starts as true, so the final check can pass only on a false that the callback delivered.
    bool forced = true;
    HotUpdateController::Builder()->StartCheckForceUpdate([&](bool force) {
      answered = true;
      forced = force;
    });
    // A failed ASSERT returns from this helper alone, which is why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop their own test too.
    ASSERT_TRUE(app->RunUntil([&] { return answered; }));
    EXPECT_FALSE(forced);
  }
  std::string OuterManifest() const { return ReadFile(app->outer() / "src_versions_streaming"); }
  // Looks at the revision and a.lua. Tests that depend on b.lua or c.lua check those files
  // separately.
  bool Updated() const { return ReadFile(app->outer() / "src_revision") == "7" && ReadFile(app->outer() / "Lua/a.lua") == newA; }
  // The staged manifest and revision 7 of a.lua and b.lua, and the journal that moves them
  // into place, as a crash in the middle of the moves leaves them.
  void StageRevision7JournalOfAAndB() {
    Outer("Staging/src_versions_streaming", ManifestLine("a.lua", "a7") + ManifestLine("b.lua", "b7"));
    Outer("Staging/src_revision", "7");
    // Tabs divide the fields, and the paths are relative to the data folder. The scripts come
    // first, then the manifest, and the revision is the last move, so until the rest is in place
    // src_revision still reads 6.
    Outer("Staging/journal",
          "vorn staged moves 1\nmove\tStaging/Lua/a.lua\tLua/a.lua\nmove\tStaging/Lua/b.lua\tLua/b.lua\n"
          "move\tStaging/src_versions_streaming\tsrc_versions_streaming\nmove\tStaging/src_revision\tsrc_revision\n"
          "drop\tStaging/Lua.staged\nend\n");
  }
  // Both conditions have to hold: a new a.lua under revision 6, or the old one under 7, would be a
  // half-done update.
  bool Untouched() const {
    return ReadFile(app->outer() / "src_revision") == "6" && ReadFile(app->outer() / "Lua/a.lua") == "return 'old a'";
  }
};

TEST_F(TrustTest, ATransferThatStopsSendingFailsAfterTheStallTimeButASlowOneFinishes) {
  struct Case {
    const char* what;
    void (*arrange)(UpdateServer&);
    bool updated;
  } cases[] = {
      {"headers sent, then the body stalls", [](UpdateServer& s) { s.StallMidBody("/Lua/a.lua"); }, false},
      // Ten bytes 0.25 s apart take longer than the 2 s stall time while no gap comes near it,
      // so a slow machine has 1.75 s to spare on every byte.
      {"a byte every 0.25 s, for longer than the stall time", [](UpdateServer& s) { s.Trickle("/Lua/b.lua", 250); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With retries off, the first stalled try is also the last, so one timeout decides the case.
    Use({"iHotStallSeconds:2", "iHotRetries:0"});
    c.arrange(server);
    RunFullCheck();
    EXPECT_EQ(endCalls, 1);
    if (c.updated) {
      EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 5, 5, 6, 7, 8}));
      EXPECT_TRUE(Updated());
      EXPECT_EQ(ReadFile(app->outer() / "Lua/b.lua"), "return 'b'");
    } else {
      EXPECT_EQ(Failures(), 1) << ::testing::PrintToString(stages);
      EXPECT_EQ(FailureText(), server.url() + "/Lua/a.lua is download fail");
      EXPECT_TRUE(Untouched());
      // The status is 200 because the headers had arrived before the body stopped; the error
      // beside it is what marks the transfer as failed.
      EXPECT_EQ(app->LogLinesStartingWith("Load Fail: GET " + server.url() + "/Lua/a.lua: ConnectionError (status 200): Timeout"), 1)
          << ::testing::PrintToString(app->LogLines());
    }
    // Lets the stalled answer go, so that the next case gets a.lua whole.
    server.Release("/Lua/a.lua");
  }
}

TEST_F(TrustTest, ADownloadWaitingForAConnectionDoesNotCountItsWaitAsAStall) {
  // Five times as many files as the transport opens connections to one host, each taking
  // 0.6 s: the last ones wait about 2.4 s for a connection, longer than the 2 s stall limit,
  // though none of them goes 2 s without a byte once it has started.
  Use({"iHotStallSeconds:2", "iHotRetries:0"});
  // Derived from the transport's own limit, so the downloads still come in five waves if that
  // limit changes.
  const int files = static_cast<int>(5 * Engine::WebRequest::kMaxConnectionsPerHost);
  std::string manifest;
  for (int i = 0; i < files; ++i) {
    const std::string name = "q" + std::to_string(i) + ".lua";
    manifest += ManifestLine(name, "q", 1);
    Server("Lua/" + name, "q");
    // The body is one byte, so the 600 ms gap is the whole transfer and stays well below the 2 s
    // limit.
    server.Trickle("/Lua/" + name, 600);
  }
  Server("src_versions_streaming", manifest);
  RunFullCheck();
  // A stall clock started when a download is queued would run out for the fifth wave, which begins
  // after 4 x 0.6 = 2.4 s.
  EXPECT_EQ(Failures(), 0) << ::testing::PrintToString(app->LogLines());
  // Updated() would not fit here: the manifest served above does not list a.lua, so the old copy
  // stays in place.
  EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "7");
}

TEST_F(TrustTest, TheUpdateDoesNotWaitForConnectionsHeldByReportsThatAreNeverAnswered) {
  // The usage reports go to the update server's host, which never answers them: more of them
  // than the transport opens connections to one host.
  Use({"iHotStallSeconds:2", "iHotRetries:0", "sAccountUrl:" + server.url()});
  server.Hold("/event");
  // Two more than the limit, so the connections to this host are taken and further reports are
  // still waiting.
  const int reports = static_cast<int>(Engine::WebRequest::kMaxConnectionsPerHost) + 2;
  Vorn::UserStatisticMgr* statistics = Vorn::UserStatisticMgr::Inst();
  ASSERT_NE(statistics, nullptr);
  for (int i = 0; i < reports; ++i) statistics->EventNotify(1);
  // Waits for as many requests as there are connections, not for the full number of reports: the
  // last two cannot be counted on to reach the server while the others hold theirs.
  ASSERT_TRUE(app->RunUntil([&] { return server.Requests("/event") >= Engine::WebRequest::kMaxConnectionsPerHost; }));

  // A check that had to share the reports' connections would get none before /event is released,
  // and that happens after the assertions below.
  RunFullCheck();
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 5, 5, 6, 7, 8}));
  EXPECT_TRUE(Updated());
  server.Release("/event");
}

TEST_F(TrustTest, AServerThatTakesTheConnectionAndNeverAnswersCountsAsUnreachable) {
  SilentServer silent;
  app.reset();
  app = std::make_unique<App>(silent.url(), std::vector<std::string>{"iHotStallSeconds:1", "iHotRetries:0"});
  Revisions(5, 0, 6);
  RunFullCheck();
  // Without an answer the server's revision counts as 0, which is not above the inner 5, so the
  // check ends the short way and reports no -1.
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 3, 8}));
  EXPECT_EQ(endCalls, 1);
  EXPECT_EQ(app->LogLinesStartingWith("HotUpdate: GET " + silent.url() + "/src_revision: ConnectionError: Timeout"), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectNoForcedUpdate());
}

TEST_F(TrustTest, TransientFailuresAreTriedAgainAndOthersAreNot) {
  // The expected requests are the first try plus the repeats. Two 503s with two retries make 3
  // requests and succeed; three 503s use up the same 3 and fail. A 404 stops at 1 although retries
  // are left, and with retries at 0 a 503 stops at 1 as well.
  struct Case {
    const char* what;
    const char* path;
    int times;
    int status;  // 0: the connection drops before the answer
    int retries;
    bool updated;
    int requests;  // of path
  } cases[] = {
      {"503 twice, then served", "/Lua/a.lua", 2, 503, 2, true, 3},
      {"dropped once, then served", "/Lua/a.lua", 1, 0, 2, true, 2},
      {"429, then served", "/Lua/a.lua", 1, 429, 2, true, 2},
      {"408, then served", "/Lua/a.lua", 1, 408, 2, true, 2},
      {"the revision fetch fails with 500 once", "/src_revision", 1, 500, 2, true, 2},
      {"404 is not tried again", "/Lua/a.lua", 1, 404, 2, false, 1},
      {"503 on every try", "/Lua/a.lua", 3, 503, 2, false, 3},
      {"retries off", "/Lua/a.lua", 1, 503, 0, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The server outlives the rows, so without this the count for a.lua would include the requests
    // of earlier ones.
    server.ForgetRequests();
    Use({"iHotRetries:" + std::to_string(c.retries)});
    // Each row makes at least as many requests as it has forced failures, so they are used up by
    // its end and need no Heal before the next row.
    server.FailFirst(c.path, c.times, c.status);
    RunFullCheck();
    EXPECT_EQ(server.Requests(c.path), c.requests);
    EXPECT_EQ(endCalls, 1);
    if (c.updated) {
      EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 5, 5, 6, 7, 8}));
      EXPECT_TRUE(Updated());
      EXPECT_EQ(app->LogLinesStartingWith("Load Fail: "), 0) << "no log line for a try that was repeated";
    } else {
      EXPECT_EQ(Failures(), 1) << ::testing::PrintToString(stages);
      // One line per failed file, however many tries it took: the row with three 503s logs once,
      // just as the 404 does.
      EXPECT_EQ(app->LogLinesStartingWith("Load Fail: GET " + server.url() + c.path), 1);
      EXPECT_TRUE(Untouched());
    }
  }
}

TEST_F(TrustTest, AVerifiedDownloadThatDiffersFromItsEntryFailsAndKeepsTheOldFile) {
  // The failing rows have a single fault each: the first has the right size with a wrong md5, the
  // second the right md5 with a size of 52 instead of 51. The last row is wrong in both and still
  // succeeds, which shows that neither is compared when bHotVerify is false.
  struct Case {
    const char* what;
    bool verify;
    std::string md5;
    long long size;
    std::string failure;  // "" = the download succeeds
  } cases[] = {
      {"md5 differs", true, Md5Of("something else"), static_cast<long long>(newA.size()), "md5 check failed"},
      {"size differs", true, Md5Of(newA), static_cast<long long>(newA.size()) + 1, "size check failed"},
      {"both match", true, Md5Of(newA), static_cast<long long>(newA.size()), ""},
      {"md5 differs, checks off", false, "not an md5", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Use({c.verify ? "bHotVerify:true" : "bHotVerify:false"});
    // Has to come after Use, which serves the correct manifest and would overwrite this one.
    ServeManifest(c.md5, c.size);
    RunFullCheck();
    if (c.failure.empty()) {
      EXPECT_EQ(Failures(), 0) << ::testing::PrintToString(stages);
      EXPECT_TRUE(Updated());
      continue;
    }
    EXPECT_EQ(Failures(), 1);
    EXPECT_TRUE(FailureText().starts_with(server.url() + "/Lua/a.lua is download fail: " + c.failure)) << FailureText();
    EXPECT_TRUE(Untouched());
    EXPECT_FALSE(fs::exists(app->outer() / "Lua/a.lua.tmp"));
    // Outside staging, files are recorded one by one: b.lua and c.lua get their new entries
    // although the revision stays at 6.
    EXPECT_EQ(Names(OuterManifest()), (std::vector<std::string>{"a.lua=a6", "b.lua=" + Md5Of("return 'b'"),
                                                                  "c.lua=" + Md5Of("return 'c'")}))
        << "the failed file keeps its old entry";
  }
}

TEST_F(TrustTest, ABodyFarPastItsKnownSizeIsCutOffWhereItPassesIt) {
  // A gibibyte offered where a few bytes are expected: the fetch fails once the body passes
  // what it can be, long before the server has sent it all (the socket buffers hold a few
  // mebibytes at most).
  constexpr std::uint64_t kOffered = 1ull << 30;
  // 16 MiB of allowance for data the server can push into socket buffers after the client has
  // given up, still far below the 1 GiB on offer.
  constexpr std::uint64_t kLittle = 16ull << 20;
  // The first two rows show that bHotVerify and bHotStaged each bring in the size limit without
  // the other. A manifest has no entry that gives its size, so it is held to the fixed
  // kManifestMaxBytes.
  struct Case {
    const char* what;
    std::vector<std::string> definitions;
    std::string path;
    std::uint64_t sentBelow;
    std::string failure;  // a part of the stage -1 text; "" = no stage -1
  } cases[] = {
      {"a checked file", {"bHotVerify:true"}, "/Lua/b.lua", kLittle, "/Lua/b.lua is download fail: size check failed"},
      {"a staged file", {"bHotStaged:true"}, "/Lua/b.lua", kLittle, "/Lua/b.lua is download fail: size check failed"},
      {"a manifest", {}, "/src_versions_streaming", Vorn::Exclude::kManifestMaxBytes + kLittle,
       "/src_versions_streaming is download fail"},
      {"a revision", {}, "/src_revision", kLittle, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto definitions = c.definitions;
    definitions.push_back("iHotRetries:0");
    Use(definitions);
    server.Endless(c.path, kOffered);
    RunFullCheck();
    // With retries at 0 there is a single request, so the bytes counted next belong to one
    // transfer.
    EXPECT_EQ(server.Requests(c.path), 1);
    EXPECT_LT(server.SentBytes(c.path), c.sentBelow);
    EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "6");
    EXPECT_FALSE(fs::exists(app->outer() / "Lua/b.lua"));
    if (c.failure.empty()) {
      EXPECT_EQ(Codes(stages), (std::vector<int>{1, 3, 8})) << "a revision that cannot be read is 0";
    } else {
      EXPECT_EQ(Failures(), 1) << ::testing::PrintToString(stages);
      EXPECT_NE(FailureText().find(c.failure), std::string::npos) << FailureText();
    }
    // An offer of 0 turns the oversized body off again, or the next case would meet it on the same
    // path.
    server.Endless(c.path, 0);
    server.ForgetRequests();
  }
}

TEST_F(TrustTest, AStagedSideWithAFailureMovesNothingAndTheNextCheckFetchesOnlyWhatIsMissing) {
  Use({"bHotStaged:true", "iHotRetries:0"});
  // Taken before the run, so the later comparison covers the exact text of the manifest and not
  // just its names and md5s.
  const std::string manifestBefore = OuterManifest();
  server.FailWith("/Lua/c.lua", 500);
  RunFullCheck();
  EXPECT_EQ(Codes(stages).size(), 10u) << ::testing::PrintToString(stages);
  EXPECT_EQ(Failures(), 1);
  // Stages 6, 7 and 8 close the run, so the last stage 5 is the fourth from the end. It reads 3 of
  // 3 because the failed c.lua counts as well.
  EXPECT_EQ(stages[stages.size() - 4], (Stage{5, 3, 3, ""})) << "the stages stay as they are";
  EXPECT_TRUE(Untouched());
  EXPECT_FALSE(fs::exists(app->outer() / "Lua/b.lua")) << "nothing of the side moves";
  EXPECT_EQ(OuterManifest(), manifestBefore) << "nothing of the side is recorded";
  EXPECT_EQ(SrcList(), std::vector<std::string>{"a.lua"}) << "only the earlier update's file is read from outside";
  // a.lua and b.lua stay here for the next check, which takes them from this folder and asks the
  // server for c.lua alone.
  EXPECT_EQ(ReadFile(app->outer() / "Staging/Lua/a.lua"), newA);
  EXPECT_EQ(ReadFile(app->outer() / "Staging/Lua/b.lua"), "return 'b'");

  server.Heal("/Lua/c.lua");
  RunFullCheck();
  // Three stage 5s for one real download: files already waiting in Staging/ still count as
  // progress.
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 5, 5, 6, 7, 8}));
  EXPECT_EQ(server.Requests("/Lua/a.lua"), 1) << "a staged file is not fetched again";
  EXPECT_EQ(server.Requests("/Lua/b.lua"), 1);
  EXPECT_EQ(server.Requests("/Lua/c.lua"), 2);
  EXPECT_TRUE(Updated());
  EXPECT_EQ(ReadFile(app->outer() / "Lua/c.lua"), "return 'c'");
  EXPECT_EQ(Names(OuterManifest()), (std::vector<std::string>{"a.lua=" + Md5Of(newA), "b.lua=" + Md5Of("return 'b'"),
                                                                "c.lua=" + Md5Of("return 'c'")}));
  EXPECT_FALSE(fs::exists(app->outer() / "Staging/journal"));
  EXPECT_FALSE(fs::exists(app->outer() / "Staging/Lua")) << "nothing is left in Staging/";
}

TEST_F(TrustTest, AVerifiedFileDamagedWhileItWaitsInStagingIsFetchedAgainNotInstalled) {
  Use({"bHotStaged:true", "bHotVerify:true", "iHotRetries:0"});
  server.FailWith("/Lua/c.lua", 500);
  RunFullCheck();
  ASSERT_EQ(Failures(), 1);
  const fs::path waiting = app->outer() / "Staging/Lua/a.lua";
  ASSERT_EQ(ReadFile(waiting), newA);
  // The same size, one byte changed: only its md5 tells.
  std::string damaged = newA;
  // Index 3 is the "u" of "return"; flipping this bit makes it "U". The length stays 51, so a
  // comparison of sizes would let the file pass.
  damaged[3] ^= 0x20;
  WriteFile(waiting, damaged);

  server.Heal("/Lua/c.lua");
  RunFullCheck();
  EXPECT_EQ(Failures(), 0) << ::testing::PrintToString(stages);
  EXPECT_EQ(server.Requests("/Lua/a.lua"), 2) << "the damaged file is fetched again";
  EXPECT_EQ(server.Requests("/Lua/b.lua"), 1) << "a sound waiting file is not";
  EXPECT_TRUE(Updated()) << ReadFile(app->outer() / "Lua/a.lua");
}

TEST_F(TrustTest, AFileWhereAStagingFolderMustBeIsClearedWithAWarning) {
  // The last name belongs to the resource side. It is cleared and warned about like the others,
  // although this test looks at a script update.
  for (const char* name : {"Staging", "Staging/Lua", "Staging/Res"}) {
    SCOPED_TRACE(name);
    Use({"bHotStaged:true"});
    WriteFile(app->outer() / name, "in the way");
    RunFullCheck();
    EXPECT_EQ(Failures(), 0) << ::testing::PrintToString(stages);
    EXPECT_TRUE(Updated());
    EXPECT_EQ(app->LogLinesStartingWith("HotUpdate: " + (app->outer() / name).string() + " was not a folder; removed"), 1)
        << ::testing::PrintToString(app->LogLines());
  }
}

TEST_F(TrustTest, ADownloadThatCannotBeWrittenSaysWhyInItsFailure) {
  Use({"bHotStaged:true"});
  // A folder with something in it can be neither replaced by a file nor removed by a plain delete,
  // so the downloaded b.lua cannot be put in its place.
  fs::create_directories(app->outer() / "Staging/Lua/b.lua/in the way");
  RunFullCheck();
  ASSERT_EQ(Failures(), 1) << ::testing::PrintToString(stages);
  EXPECT_TRUE(FailureText().starts_with(server.url() + "/Lua/b.lua is download fail: write failed: ")) << FailureText();
  EXPECT_NE(FailureText().find("Staging/Lua/b.lua"), std::string::npos) << FailureText();
  // In a staged update one file that cannot be written holds back the whole side, so a.lua stays
  // old as well.
  EXPECT_TRUE(Untouched());
}

TEST_F(TrustTest, AStagedSideWhoseFilesCannotBeCommittedRecordsNothing) {
  Use({"bHotStaged:true"});
  // A folder where the staged manifest has to go: its write fails.
  fs::create_directories(app->outer() / "Staging/src_versions_streaming/in the way");
  RunFullCheck();
  // The one failure is the write of the staged manifest, not a download. It comes before the
  // side's files are moved, so b.lua is still absent from Lua/ below.
  EXPECT_EQ(Failures(), 1) << ::testing::PrintToString(stages);
  EXPECT_NE(FailureText().find("src_versions_streaming is write fail"), std::string::npos) << FailureText();
  EXPECT_TRUE(Untouched());
  EXPECT_FALSE(fs::exists(app->outer() / "Lua/b.lua"));
  EXPECT_EQ(SrcList(), std::vector<std::string>{"a.lua"}) << "no name of a file still in Staging/ is listed";
  EXPECT_EQ(endCalls, 1);
}

TEST_F(TrustTest, AStagedFileCutShortIsResumedWithARangeRequest) {
  Use({"bHotStaged:true", "bHotVerify:true", "iHotRetries:0"});
  server.DropMidBody("/Lua/a.lua");
  RunFullCheck();
  EXPECT_EQ(Failures(), 1);
  EXPECT_TRUE(Untouched());
  // 51 / 2 rounds down to 25, which is also how much the server sends before it drops the
  // connection.
  const std::string half = newA.substr(0, newA.size() / 2);
  // The unfinished file is kept apart from Staging/Lua/, where complete files wait, so it cannot
  // be mistaken for one of them.
  EXPECT_EQ(ReadFile(app->outer() / "Staging/.parts/data/Lua/a.lua"), half);

  server.Release("/Lua/a.lua");
  RunFullCheck();
  EXPECT_EQ(Failures(), 0) << ::testing::PrintToString(stages);
  // With 25 bytes kept the header is "bytes=25-": from the first missing byte to the end of the
  // file.
  EXPECT_EQ(server.LastRange("/Lua/a.lua"), "bytes=" + std::to_string(half.size()) + "-");
  EXPECT_TRUE(Updated()) << "the kept half and the rest make the whole file, md5 checked";
  EXPECT_FALSE(fs::exists(app->outer() / "Staging/.parts/data/Lua/a.lua"));
}

TEST_F(TrustTest, AResumedFileIsNeverInstalledShort) {
  using Answer = UpdateServer::RangeAnswer;
  // Continuing a 51-byte file at byte 25, an answer one byte short would make a file of 50. The
  // first answer admits this in its range header; the second promises the full range and does not
  // deliver it, so the header alone is not enough to go by.
  struct Case {
    const char* what;
    Answer answer;
  } cases[] = {
      {"the 206 says its range ends a byte before the file does", Answer::RangeEndsEarly},
      {"the 206 runs to the end but its body stops a byte before it", Answer::BodyEndsEarly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No md5 check: a continued file is held to its entry's size all the same.
    Use({"bHotStaged:true", "iHotRetries:0"});
    // Clears the counts left by the previous case, since the expected 3 requests include the cut
    // one made just below.
    server.ForgetRequests();
    server.DropMidBody("/Lua/a.lua");
    RunFullCheck();
    ASSERT_EQ(Failures(), 1);
    server.Release("/Lua/a.lua");
    server.AnswerRanges("/Lua/a.lua", c.answer);
    RunFullCheck();
    // iHotRetries is 0, yet the file is fetched once more: giving up a bad continuation and
    // starting over is not counted as a retry and reports no -1.
    EXPECT_EQ(Failures(), 0) << ::testing::PrintToString(stages);
    EXPECT_EQ(server.Requests("/Lua/a.lua"), 3) << "cut, answered short, then fetched whole from the first byte";
    // An empty range means that the last request asked for the whole file.
    EXPECT_EQ(server.LastRange("/Lua/a.lua"), "");
    EXPECT_TRUE(Updated()) << ReadFile(app->outer() / "Lua/a.lua");
    // Puts the normal range answer back for the next case.
    server.AnswerRanges("/Lua/a.lua", Answer::Whole);
  }
}

TEST_F(TrustTest, AServerFileNamedLikeAKeptPartStaysApartFromIt) {
  Use({"bHotStaged:true", "iHotRetries:0"});
  // The two extra files carry names that a download might give to its own leftovers beside a.lua.
  // Unfinished data is kept below Staging/.parts/data/ instead, so the names do not meet.
  const std::string named = "return 'a file of its own'";
  Server("Lua/a.lua.part", named);
  Server("Lua/a.lua.part.id", named);
  // b.lua and c.lua are left out of this manifest. Updated() still fits, as it looks at a.lua and
  // the revision.
  Server("src_versions_streaming", ManifestLine("a.lua", Md5Of(newA), static_cast<long long>(newA.size())) +
                                       ManifestLine("a.lua.part", Md5Of(named), static_cast<long long>(named.size())) +
                                       ManifestLine("a.lua.part.id", Md5Of(named), static_cast<long long>(named.size())));
  server.DropMidBody("/Lua/a.lua");
  RunFullCheck();
  ASSERT_EQ(Failures(), 1);
  server.Release("/Lua/a.lua");
  RunFullCheck();
  EXPECT_EQ(Failures(), 0) << ::testing::PrintToString(stages);
  EXPECT_EQ(server.Requests("/Lua/a.lua.part"), 1) << "the staged file was not taken for a part";
  // The kept part of a.lua is still recognised as such: the request goes on from byte 25, not from
  // the length of the served a.lua.part.
  EXPECT_EQ(server.LastRange("/Lua/a.lua"), "bytes=" + std::to_string(newA.size() / 2) + "-");
  EXPECT_TRUE(Updated());
  EXPECT_EQ(ReadFile(app->outer() / "Lua/a.lua.part"), named);
  EXPECT_EQ(ReadFile(app->outer() / "Lua/a.lua.part.id"), named);
}

TEST_F(TrustTest, AStagedSideWhoseMoveFailsKeepsItsWholeOldRevisionUntilTheNextCheck) {
  Use({"bHotStaged:true"});
  const std::string manifestBefore = OuterManifest();
  // A folder where a downloaded file has to go: its move fails after others may be done.
  fs::create_directories(app->outer() / "Lua/c.lua/in the way");
  RunFullCheck();
  EXPECT_EQ(Failures(), 1) << ::testing::PrintToString(stages);
  // The downloads have succeeded by now, so the failure names the target of the move that was
  // refused.
  EXPECT_NE(FailureText().find("Lua/c.lua is write fail"), std::string::npos) << FailureText();
  EXPECT_TRUE(Untouched()) << "the old revision, with its old a.lua";
  EXPECT_FALSE(fs::exists(app->outer() / "Lua/b.lua")) << "a file moved before the failure went back";
  EXPECT_EQ(OuterManifest(), manifestBefore);
  EXPECT_EQ(SrcList(), std::vector<std::string>{"a.lua"});
  EXPECT_EQ(ReadFile(app->outer() / "Staging/Lua/a.lua"), newA) << "the side's files wait in Staging/";
  EXPECT_EQ(ReadFile(app->outer() / "Staging/Lua/b.lua"), "return 'b'");
  // The moves have been undone, so a journal left behind would ask the next start to carry them
  // out again.
  EXPECT_FALSE(fs::exists(app->outer() / "Staging/journal"));

  // The in/out check also looks after unfinished moves, so running it alone shows that the undo
  // left nothing for it to redo.
  RunInOut();
  EXPECT_EQ(HotUpdateController::Builder()->OuterSrcRevision(), 6) << "the next start reads the same old revision";

  fs::remove_all(app->outer() / "Lua/c.lua");
  RunFullCheck();
  EXPECT_EQ(Failures(), 0) << ::testing::PrintToString(stages);
  EXPECT_EQ(server.Requests("/Lua/a.lua"), 1) << "the waiting files are not fetched again";
  EXPECT_TRUE(Updated());
  EXPECT_EQ(ReadFile(app->outer() / "Lua/c.lua"), "return 'c'");
  EXPECT_EQ(Sorted(SrcList()), (std::vector<std::string>{"a.lua", "b.lua", "c.lua"}));
  EXPECT_FALSE(fs::exists(app->outer() / "Staging/Lua"));
  // This is where old copies are put aside while new files move in. It must be gone once the
  // update is in place, as those copies are needed only to go back.
  EXPECT_FALSE(fs::exists(app->outer() / "Staging/.replaced"));
}

TEST_F(TrustTest, AMoveThatACrashCutShortIsFinishedBeforeTheOuterFilesAreRead) {
  Use({"bHotStaged:true"});
  // What a crash leaves after the journal was written and the first move was done.
  Outer("Lua/a.lua", newA);
  // b.lua still waits in Staging/ while a.lua is no longer there. Finishing the journal therefore
  // has to accept a move whose source is gone and whose target is already in place.
  Outer("Staging/Lua/b.lua", "return 'b'");
  StageRevision7JournalOfAAndB();
  // No network check runs here: the in/out check has to finish the moves itself before it reads,
  // or it would find revision 6 and the old manifest.
  RunInOut();
  EXPECT_EQ(HotUpdateController::Builder()->OuterSrcRevision(), 7);
  EXPECT_EQ(Sorted(SrcList()), (std::vector<std::string>{"a.lua", "b.lua"}));
  EXPECT_EQ(ReadFile(app->outer() / "Lua/b.lua"), "return 'b'");
  EXPECT_FALSE(fs::exists(app->outer() / "Staging/journal"));
}

TEST_F(TrustTest, AJournalWhoseFileIsGoneFromBothPlacesLeavesItsSideOld) {
  Use({"bHotStaged:true"});
  // A crash after a.lua moved (its old copy put aside); b.lua is in neither place.
  Outer("Lua/a.lua", newA);
  // The copy put aside is what makes going back possible: it returns to Lua/a.lua, and the new
  // text moved there earlier goes back to Staging/Lua/.
  Outer("Staging/.replaced/Lua/a.lua", "return 'old a'");
  StageRevision7JournalOfAAndB();
  RunInOut();
  // Revision 7 and its manifest lie ready in Staging/, but with b.lua lost they would list a file
  // that does not exist, so the side stays at 6.
  EXPECT_EQ(HotUpdateController::Builder()->OuterSrcRevision(), 6);
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(SrcList(), std::vector<std::string>{"a.lua"});
  EXPECT_EQ(ReadFile(app->outer() / "Staging/Lua/a.lua"), newA);
  EXPECT_EQ(app->LogLinesStartingWith("HotUpdate: " + (app->outer() / "Lua/b.lua").string() + " is write fail: neither it nor"), 1)
      << ::testing::PrintToString(app->LogLines());
  // The journal goes although its moves were not completed; if it stayed, the next start would run
  // into the same missing file.
  EXPECT_FALSE(fs::exists(app->outer() / "Staging/journal"));
}

TEST_F(TrustTest, AServerAddressThatIsNotHttpIsNotConfiguredAndReadsNothing) {
  // A folder that looks like an update server with a newer revision, had it been read.
  TempDir local;
  // 9 is above the inner 5 set below, so a check that did read this folder would start an update
  // and copy a.lua.
  WriteFile(local.path() / "src_revision", "9");
  // The force-update check asks for this file, so both kinds of check have something to find if
  // the folder is taken for a server.
  WriteFile(local.path() / "revision", "9");
  WriteFile(local.path() / "src_versions_streaming", ManifestLine("a.lua", "a9"));
  WriteFile(local.path() / "Lua/a.lua", "return 'local a'");
  // The last two name the folder itself, once as a file address and once as a bare path.
  const std::string cases[] = {"", "ftp://127.0.0.1/x", "file://" + local.path().string(), local.path().string()};
  for (const auto& hotUrl : cases) {
    SCOPED_TRACE(hotUrl);
    app.reset();
    app = std::make_unique<App>(hotUrl);
    endCalls = 0;
    Revisions(5, 0, 6);
    RunFullCheck();
    // The second run in the same App shows that the warning is not repeated, and it brings
    // endCalls to 2.
    RunFullCheck();
    EXPECT_EQ(Codes(stages), (std::vector<int>{1, 3, 8}));
    EXPECT_EQ(endCalls, 2);
    ASSERT_NO_FATAL_FAILURE(ExpectNoForcedUpdate());
    EXPECT_FALSE(fs::exists(app->outer() / "Lua/a.lua"));
    int warnings = 0;
    for (const auto& line : app->LogLines()) warnings += line.starts_with("HotUpdate: the definition sHotUrl") ? 1 : 0;
    EXPECT_EQ(warnings, 1) << "one warning per start, naming the definition";
  }
}

TEST_F(TrustTest, AScriptsJobForTheSameUrlIsFollowedOnlyWhenItSavesWhereTheUpdateDoes) {
  struct Case {
    const char* what;
    bool samePath;
  } cases[] = {{"the script saves elsewhere", false}, {"the script saves to the update's path", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Use({});
    // Held so that the script's job is still running when the update comes to the same URL; a
    // finished job would not put the two in conflict.
    server.Hold("/Lua/b.lua");
    const fs::path scriptPath = c.samePath ? app->outer() / "Lua/b.lua" : app->outer() / "mine/b.lua";
    auto scriptJob = Vorn::DownloadController::Builder(server.url() + "/Lua/b.lua", scriptPath.string(), true);
    ASSERT_TRUE(scriptJob);
    RunInOut();
    StartHot();
    // A last stage of 5 shows that the check has entered its downloads while b.lua is still held
    // at the server.
    ASSERT_TRUE(app->RunUntil([&] { return !stages.empty() && stages.back().code == 5; }));
    server.Release("/Lua/b.lua");
    ASSERT_TRUE(app->RunUntil([&] { return endCalls == 1; }));
    // When the script saves elsewhere, the update does not follow its job, so that job may still
    // be running when endCall arrives.
    ASSERT_TRUE(app->RunUntil([&] { return scriptJob->IsDone(); }));
    EXPECT_EQ(ReadFile(scriptPath), "return 'b'") << "the script's job still ends well";
    if (c.samePath) {
      // Both want the file in the same place, so the result of the script's job serves the update
      // too and the side completes.
      EXPECT_EQ(Failures(), 0) << ::testing::PrintToString(stages);
      EXPECT_TRUE(Updated());
    } else {
      EXPECT_EQ(Failures(), 1) << ::testing::PrintToString(app->LogLines()) << ::testing::PrintToString(stages);
      EXPECT_EQ(FailureText(), server.url() + "/Lua/b.lua is download fail");
      EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "6") << "the side's revision is not written";
      EXPECT_FALSE(fs::exists(app->outer() / "Lua/b.lua"));
      // Guards the loop below, which would pass without checking anything if the list were empty.
      EXPECT_FALSE(Names(OuterManifest()).empty());
      for (const auto& name : Names(OuterManifest())) EXPECT_FALSE(name.starts_with("b.lua")) << "b.lua is not recorded";
    }
  }
}

}  // namespace
