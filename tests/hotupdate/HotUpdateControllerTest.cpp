// The hot update's three checks, run on the virtual clock against a real update server on
// loopback, with the package copies and the writable data directory in real folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "HotCheckFixture.h"
#include "core/AppMgr.h"
#include "engine/GameObject.h"
#include "hotupdate/HotUpdateController.h"
#include "hotupdate/files/VersionFiles.h"

namespace {

using namespace HotTest;
using Vorn::AppMgr;
using Vorn::HotUpdateController;

// Each row must end in the short run of stages 1, 3 and 8. The expected version text is the
// smaller of the server's revision and the inner one, with an unreachable server read as 0: inner
// 5 and server 7 give "5", inner 5 and server 4 give "4".
TEST_F(HotUpdateTest, NoSideNeedsAnUpdateWhenTheServerIsNotNewerThanBoth) {
  struct Case {
    const char* what;
    int inner, outer, net;
    bool reachable;
    const char* srcVersion;
  } cases[] = {
      {"server revisions 0", 5, 0, 0, true, "0"},
      {"server unreachable", 5, 0, 6, false, "0"},
      {"server equal to the outer copy", 5, 7, 7, true, "5"},
      {"server older than the inner copy", 5, 0, 4, true, "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateServer caseServer;
    const int closed = ClosedPort();
    // The old App is destroyed before the next one is built. A bare assignment would construct the
    // new one first and have two alive at the same time.
    app.reset();
    app = std::make_unique<App>(c.reachable ? caseServer.url() : "http://127.0.0.1:" + std::to_string(closed));
    Inner("src_revision", std::to_string(c.inner));
    Inner("src_versions_streaming", ManifestLine("a.lua", "1"));
    // An outer revision of 0 stands for no outer file, which is why the revision check further
    // down expects an empty text there and not "0".
    if (c.outer) Outer("src_revision", std::to_string(c.outer));
    caseServer.Put("src_revision", std::to_string(c.net));
    caseServer.Put("res_revision", "0");
    // The server's md5 differs from the package's and the script is served, so a check that
    // wrongly went on would fetch this manifest and download a.lua, and the request count and file
    // checks below would show it.
    caseServer.Put("src_versions_streaming", ManifestLine("a.lua", "2"));
    caseServer.Put("Lua/a.lua", "new");
    RunFullCheck();
    EXPECT_EQ(stages, (std::vector<Stage>{{1, 1, 1, ""}, {3, 1, 1, ""}, {8, 1, 1, ""}}));
    EXPECT_EQ(endCalls, 1);
    EXPECT_EQ(AppMgr::Inst().SrcVersion(), std::optional<std::string>(c.srcVersion));
    EXPECT_FALSE(fs::exists(app->outer() / "src_versions_streaming"));
    EXPECT_FALSE(fs::exists(app->outer() / "res_versions_streaming"));
    EXPECT_EQ(ReadFile(app->outer() / "src_revision"), c.outer ? std::to_string(c.outer) : "");
    EXPECT_EQ(caseServer.Requests("/src_versions_streaming"), 0);
    EXPECT_FALSE(Engine::GameObject::Find("HotUpdate")) << "Done closes the controller";
    // RunFullCheck starts stages afresh but lets endCalls add up, so the count is cleared for the
    // next row.
    endCalls = 0;
  }
}

TEST_F(HotUpdateTest, OneChangedScriptIsDownloadedRecordedAndListed) {
  Revisions(5, 0, 6);
  Inner("src_versions_streaming", ManifestLine("a.lua", "old-a") + ManifestLine("b.lua", "same-b"));
  // a.lua is the one entry that differs from the package. It gives a size of 7 while the served
  // body has 14 bytes; the plain flow takes the file all the same and records the entry as the
  // server wrote it.
  Server("src_versions_streaming", ManifestLine("a.lua", "new-a", 7) + ManifestLine("b.lua", "same-b"));
  Server("Lua/a.lua", "return 'new a'");
  RunFullCheck();

  EXPECT_EQ(stages, (std::vector<Stage>{{1, 1, 1, ""},
                                        {2, 1, 1, ""},
                                        {4, 1, 1, ""},
                                        {5, 1, 1, ""},
                                        {6, 1, 1, ""},
                                        {7, 1, 1, ""},
                                        {8, 1, 1, ""}}));
  EXPECT_EQ(endCalls, 1);
  EXPECT_EQ(ReadFile(app->outer() / "Lua/a.lua"), "return 'new a'");
  // b.lua matches the package and had no outer entry, so none is added for it.
  EXPECT_EQ(ReadFile(app->outer() / "src_versions_streaming"), ManifestLine("a.lua", "new-a", 7));
  EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "6");
  EXPECT_EQ(ReadFile(app->outer() / "res_versions_streaming"), "") << "both manifests are written";
  EXPECT_TRUE(fs::exists(app->outer() / "res_versions_streaming"));
  EXPECT_EQ(SrcList(), std::vector<std::string>{"a.lua"});
  EXPECT_EQ(server.Requests("/Lua/b.lua"), 0);
  EXPECT_EQ(AppMgr::Inst().SrcVersion(), std::optional<std::string>("5")) << "the smaller of 6 and 5";
  std::string path;
  EXPECT_TRUE(AppMgr::Inst().LuaPath("a.lua", path));
  EXPECT_EQ(path, AppMgr::PersistentDataPath() + "Lua/a.lua");

  // The next run of the checks finds the outer copy current.
  RunFullCheck();
  // The outer revision is now 6, equal to the server's, so this run takes the short way and a.lua
  // stays at its one request.
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 3, 8}));
  EXPECT_EQ(server.Requests("/Lua/a.lua"), 1);
}

// The outer copy at 7 is behind the server's 8, yet its a.lua entry already equals the server's.
// So stage 2 is reached, but the download stages 4, 5 and 6 are left out. The version text is the
// smaller of the recorded 8 and the inner 5.
TEST_F(HotUpdateTest, VersionTextIsTheSmallerOfTheFinalAndTheInnerRevision) {
  Revisions(5, 7, 8);
  Inner("src_versions_streaming", ManifestLine("a.lua", "1"));
  Outer("src_versions_streaming", ManifestLine("a.lua", "2"));
  Server("src_versions_streaming", ManifestLine("a.lua", "2"));
  RunFullCheck();
  EXPECT_EQ(AppMgr::Inst().SrcVersion(), std::optional<std::string>("5"));
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 7, 8})) << "nothing differs from the outer copy";
  EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "8") << "no download; the side is whole, so its revision is recorded";
  EXPECT_EQ(ReadFile(app->outer() / "src_versions_streaming"), ManifestLine("a.lua", "2"));
}

// a.lua is fetched although the package copy matches the server, because its outer entry is stale;
// b.lua is the reverse case. c.lua is in neither copy. d.lua and e.lua have no outer entry and are
// judged by the inner one, so e.lua is fetched and d.lua is not.
TEST_F(HotUpdateTest, TheOuterEntryDecidesAndServerOnlyFilesAreDownloaded) {
  Revisions(5, 6, 7);
  Inner("src_versions_streaming", ManifestLine("a.lua", "srv-a") + ManifestLine("b.lua", "stale-b") +
                                      ManifestLine("d.lua", "srv-d") + ManifestLine("e.lua", "stale-e"));
  Outer("src_versions_streaming", ManifestLine("a.lua", "stale-a") + ManifestLine("b.lua", "srv-b"));
  Server("src_versions_streaming", ManifestLine("a.lua", "srv-a", 10) + ManifestLine("b.lua", "srv-b") +
                                       ManifestLine("c.lua", "srv-c") + ManifestLine("d.lua", "srv-d") +
                                       ManifestLine("e.lua", "srv-e"));
  // Bodies are served for all five names, so a needless fetch would succeed and show up in the
  // request counts below, not as a failed download.
  for (const char* name : {"a", "b", "c", "d", "e"}) Server(std::string("Lua/") + name + ".lua", name);
  RunFullCheck();

  for (const auto& [name, fetched] : std::vector<std::pair<std::string, int>>{
           {"a", 1}, {"b", 0}, {"c", 1}, {"d", 0}, {"e", 1}}) {
    EXPECT_EQ(server.Requests("/Lua/" + name + ".lua"), fetched) << name;
  }
  // d.lua is absent because its package copy is current and no outer file was written for it.
  EXPECT_EQ(Names(ReadFile(app->outer() / "src_versions_streaming")),
            (std::vector<std::string>{"a.lua=srv-a", "b.lua=srv-b", "c.lua=srv-c", "e.lua=srv-e"}));
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 5, 5, 6, 7, 8}));
  // Indexes 0 to 2 hold stages 1, 2 and 4, so index 5 is the third stage 5: three files done out
  // of three.
  EXPECT_EQ(stages[5], (Stage{5, 3, 3, ""}));
  EXPECT_EQ(Sorted(SrcList()), (std::vector<std::string>{"a.lua", "b.lua", "c.lua", "e.lua"}));
  EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "7");
}

// The inner table takes the outer table's record for an entry both copies hold alike; the
// download that changes it must leave the inner table as the package has it, or the file
// would not be listed as an outer one.
TEST_F(HotUpdateTest, AnEntryTheInnerAndOuterCopiesHoldAlikeIsListedOnceTheServerChangesIt) {
  // Before the download a.lua reads same-a in both copies, so nothing marks it as an outer file.
  // It may be listed once its outer entry becomes srv-a while the inner table still says same-a.
  // b.lua differs from the package from the start and already matches the server.
  Revisions(5, 6, 7);
  Inner("src_versions_streaming", ManifestLine("a.lua", "same-a", 3) + ManifestLine("b.lua", "inner-b"));
  Outer("src_versions_streaming", ManifestLine("a.lua", "same-a", 3) + ManifestLine("b.lua", "outer-b"));
  Server("src_versions_streaming", ManifestLine("a.lua", "srv-a", 4) + ManifestLine("b.lua", "outer-b"));
  Server("Lua/a.lua", "new");
  RunFullCheck();
  EXPECT_EQ(server.Requests("/Lua/a.lua"), 1);
  EXPECT_EQ(server.Requests("/Lua/b.lua"), 0);
  EXPECT_EQ(ReadFile(app->outer() / "src_versions_streaming"),
            ManifestLine("a.lua", "srv-a", 4) + ManifestLine("b.lua", "outer-b"));
  EXPECT_EQ(Sorted(SrcList()), (std::vector<std::string>{"a.lua", "b.lua"}));
}

TEST_F(HotUpdateTest, OneFailedDownloadOfThreeKeepsTheRevisionAndRecordsTheOthers) {
  // The retry depends on the in/out check: only an outer revision above the inner one makes
  // it read the outer manifest, so only then does the next check skip the files that arrived.
  struct Case {
    const char* what;
    int outer;
    std::vector<int> retryStages;
    // Requests for a.lua over both checks. With outer 6 above inner 5, the retry knows a.lua and
    // c.lua from the outer manifest and fetches b.lua alone, so the count stays 1. With outer 4
    // that manifest is not read, three files are fetched again and the count reaches 2.
    int aRequests;
  } cases[] = {
      {"outer revision above the inner one", 6, {1, 2, 4, 5, 6, 7, 8}, 1},
      {"outer revision below the inner one", 4, {1, 2, 4, 5, 5, 5, 6, 7, 8}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateServer caseServer;
    app.reset();
    app = std::make_unique<App>(caseServer.url());
    endCalls = 0;
    Inner("src_revision", "5");
    Outer("src_revision", std::to_string(c.outer));
    // The server's resource revision 0 is below this 1, so the resource side has nothing to fetch.
    // It is there to show that a failure on the script side does not hold back the other side's
    // record.
    Inner("res_revision", "1");
    caseServer.Put("src_revision", "7");
    caseServer.Put("res_revision", "0");
    caseServer.Put("src_versions_streaming",
                   ManifestLine("a.lua", "1") + ManifestLine("b.lua", "2") + ManifestLine("c.lua", "3"));
    caseServer.Put("Lua/a.lua", "a");
    caseServer.Put("Lua/c.lua", "c");
    caseServer.FailWith("/Lua/b.lua", 404);
    RunFullCheck();

    // Ten stages are expected: 1, 2, 4, then three 5s and one -1, then 6, 7, 8. The first and last
    // three are compared by place, while the -1 is searched for, because the failing file may
    // finish first, second or third.
    const std::vector<int> codes = Codes(stages);
    ASSERT_EQ(codes.size(), 10u) << ::testing::PrintToString(stages);
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 3), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(std::vector<int>(codes.end() - 3, codes.end()), (std::vector<int>{6, 7, 8}));
    const auto failed = std::find_if(stages.begin(), stages.end(), [](const Stage& s) { return s.code == -1; });
    ASSERT_NE(failed, stages.end());
    EXPECT_EQ(*failed, (Stage{-1, 1, 1, caseServer.url() + "/Lua/b.lua is download fail"}));
    EXPECT_EQ(std::next(failed)->code, 5) << "-1 comes right before the failed file's 5";
    std::vector<Stage> fives;
    std::copy_if(stages.begin(), stages.end(), std::back_inserter(fives), [](const Stage& s) { return s.code == 5; });
    // A failed file still counts as progress, so the fives run up to 3 of 3 although two files
    // arrived.
    EXPECT_EQ(fives, (std::vector<Stage>{{5, 1, 3, ""}, {5, 2, 3, ""}, {5, 3, 3, ""}}));

    EXPECT_EQ(Names(ReadFile(app->outer() / "src_versions_streaming")),
              (std::vector<std::string>{"a.lua=1", "c.lua=3"}));
    EXPECT_EQ(ReadFile(app->outer() / "src_revision"), std::to_string(c.outer))
        << "a side with a failure keeps its revision";
    EXPECT_EQ(ReadFile(app->outer() / "res_revision"), "0") << "the other side is written";
    EXPECT_EQ(endCalls, 1);

    // The failed file can be fetched again in the same run: the next check gets a fresh job.
    caseServer.Heal("/Lua/b.lua");
    // The body was not on the server during the first run, so lifting the forced 404 alone would
    // leave nothing to serve.
    caseServer.Put("Lua/b.lua", "b");
    RunFullCheck();
    EXPECT_EQ(Codes(stages), c.retryStages);
    EXPECT_EQ(caseServer.Requests("/Lua/a.lua"), c.aRequests);
    EXPECT_EQ(ReadFile(app->outer() / "Lua/b.lua"), "b");
    EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "7");
    EXPECT_EQ(Names(ReadFile(app->outer() / "src_versions_streaming")),
              (std::vector<std::string>{"a.lua=1", "b.lua=2", "c.lua=3"}));
    EXPECT_EQ(Sorted(SrcList()), (std::vector<std::string>{"a.lua", "b.lua", "c.lua"}));
  }
}

// The answer is true when the server's revision is above the inner 3. Text that is no number and a
// server that cannot be reached both count as 0, so neither forces an update.
TEST_F(HotUpdateTest, ForceUpdateIsAnsweredByTheServersRevision) {
  struct Case {
    const char* net;  // nullptr: the server is unreachable
    bool expected;
  } cases[] = {{"4", true}, {"3", false}, {"0", false}, {"junk", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.net ? c.net : "unreachable");
    UpdateServer caseServer;
    if (c.net) caseServer.Put("revision", c.net);
    app.reset();
    app = std::make_unique<App>(c.net ? caseServer.url() : "http://127.0.0.1:" + std::to_string(ClosedPort()));
    Inner("revision", "3");
    // An optional tells "no answer yet" from "answered false", which a plain bool could not.
    std::optional<bool> answer;
    HotUpdateController::Builder()->StartCheckForceUpdate([&](bool force) { answer = force; });
    ASSERT_TRUE(app->RunUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, c.expected);
    const std::string net = c.net && std::string(c.net) != "junk" ? c.net : "0";
    EXPECT_EQ(app->LogLinesStartingWith("强更版本号: innerRevision:3,  netRevision:" + net), 1);
  }
}

TEST_F(HotUpdateTest, InOutCheckListsOuterFilesOnlyWhenTheOuterRevisionIsNewer) {
  Inner("src_revision", "5");
  Inner("src_versions_streaming", ManifestLine("a.lua", "1") + ManifestLine("b.lua", "2"));
  Outer("src_versions_streaming", ManifestLine("a.lua", "1") + ManifestLine("b.lua", "3") + ManifestLine("c.lua", "4"));
  Inner("res_revision", "2");
  Outer("res_revision", "3");
  Inner("res_versions_streaming", ManifestLine("x.ab", "1"));
  Outer("res_versions_streaming", ManifestLine("x.ab", "9"));

  Outer("src_revision", "5");  // not above the inner copy: the script side is left alone
  RunInOut();
  EXPECT_TRUE(SrcList().empty());
  // The two sides are judged apart: the resource revisions are 3 against 2, so x.ab is listed,
  // while the script side at 5 against 5 adds nothing.
  EXPECT_EQ(AppMgr::Inst().outSideResLst, std::vector<std::string>{"x.ab"});

  Outer("src_revision", "6");
  RunInOut();
  RunInOut();  // a second run adds nothing twice
  // a.lua is left out because its entry is the same in both copies; b.lua differs, and c.lua is in
  // the outer copy alone.
  EXPECT_EQ(SrcList(), (std::vector<std::string>{"b.lua", "c.lua"}));
  EXPECT_EQ(AppMgr::Inst().outSideResLst, std::vector<std::string>{"x.ab"});
}

TEST_F(HotUpdateTest, CloseStopsARunningCheckWithoutEndCall) {
  Revisions(5, 0, 6);
  Server("src_versions_streaming", ManifestLine("a.lua", "1"));
  Server("Lua/a.lua", "a");
  server.Hold("/src_versions_streaming");
  RunInOut();
  HotUpdateController* hot = StartHot();
  // Waits until the request has reached the server, so that Close comes while the held manifest is
  // outstanding and not before the fetch has begun.
  ASSERT_TRUE(app->RunUntil([&] { return server.Requests("/src_versions_streaming") == 1; }));
  hot->Close();
  server.Release("/src_versions_streaming");
  // Gives the late answer 200 frames to have an effect: a callback that outlived Close would add
  // stages, request a.lua or write the manifest.
  app->RunFrames(200);
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2}));
  EXPECT_EQ(endCalls, 0);
  EXPECT_EQ(server.Requests("/Lua/a.lua"), 0);
  EXPECT_FALSE(fs::exists(app->outer() / "src_versions_streaming"));

  // Builder brings it back for the next check, which runs to its end.
  RunFullCheck();
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
  EXPECT_EQ(endCalls, 1);
}

TEST_F(HotUpdateTest, ServerEntriesThatWouldLeaveTheDataFolderAreRefused) {
  Revisions(5, 0, 6);
  // Names as they stand in the JSON text of the manifest.
  const std::string bad[] = {"../escape.lua", "/tmp/absolute.lua", "sub/../../escape2.lua", R"(back\\slash.lua)",
                             R"(ctl\u0001.lua)"};
  std::string manifest = ManifestLine("ok.lua", "1");
  // Built by hand so that the escapes reach the server as they stand above; a JSON parser then
  // sees a single backslash and a control character in those two names.
  for (const auto& name : bad) manifest += R"({"fileName":")" + name + R"(", "md5":"1", "fileSize":1})" "\n";
  manifest += R"({"fileName":"nomd5.lua", "fileSize":1})" "\n";
  Server("src_versions_streaming", manifest);
  Server("Lua/ok.lua", "ok");
  RunFullCheck();
  // One stage 5 and no -1: a refused entry is neither counted as a download nor reported as a
  // failure, and the good entry beside it goes through.
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Names(ReadFile(app->outer() / "src_versions_streaming")), std::vector<std::string>{"ok.lua=1"});
  EXPECT_EQ(SrcList(), std::vector<std::string>{"ok.lua"});
  // Scripts are stored below Lua/, so "../escape.lua" would land in the data folder itself. Joined
  // straight to the data folder it would land one level higher, hence the check on the parent as
  // well.
  EXPECT_FALSE(fs::exists(app->outer() / "escape.lua"));
  EXPECT_FALSE(fs::exists(app->outer().parent_path() / "escape.lua"));
  EXPECT_FALSE(fs::exists(app->outer() / "escape2.lua"));
  int warnings = 0;
  for (const auto& line : app->LogLines()) warnings += line.starts_with("HotUpdate: skipped the entry") ? 1 : 0;
  // The five bad names plus the entry without an md5.
  EXPECT_EQ(warnings, 6);
}

TEST_F(HotUpdateTest, NamesThatJsonMustEscapeStayReadableInTheOuterManifest) {
  Revisions(5, 0, 6);
  // The quotes need escaping in JSON, while # and ? would end the path part of a URL unless
  // encoded, so this name tries both the manifest text and the download address.
  const std::string odd = R"(odd "name" #1?.lua)";
  Server("src_versions_streaming", ManifestLine(odd, R"(m"d5)", 3) + ManifestLine("plain.lua", "p"));
  Server("Lua/" + odd, "odd");
  Server("Lua/plain.lua", "plain");
  RunFullCheck();
  EXPECT_EQ(Codes(stages), (std::vector<int>{1, 2, 4, 5, 5, 6, 7, 8}));
  EXPECT_EQ(ReadFile(app->outer() / "Lua" / odd), "odd");
  const std::string text = ReadFile(app->outer() / "src_versions_streaming");
  EXPECT_EQ(Names(text), (std::vector<std::string>{odd + R"(=m"d5)", "plain.lua=p"}));

  // A later in/out check reads it back and lists both files.
  app->RunFrames(2);
  RunInOut();
  EXPECT_EQ(Sorted(SrcList()), Sorted({odd, "plain.lua"}));
}

TEST_F(HotUpdateTest, AFailedOuterWriteIsReportedAndTheCheckStillEnds) {
  Revisions(5, 0, 6);
  // Gives the check an outer revision to leave alone: it must still read 2 after the manifest
  // write has failed.
  Outer("src_revision", "2");
  Server("src_versions_streaming", ManifestLine("a.lua", "1"));
  Server("Lua/a.lua", "a");
  fs::create_directories(app->outer() / "src_versions_streaming.tmp");  // blocks the manifest write
  RunFullCheck();
  const std::vector<int> codes = Codes(stages);
  // Here the -1 follows the 5, since a.lua itself arrived and the failure belongs to the manifest
  // write after it.
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 4, 5, -1, 6, 7, 8}));
  // The comparison above does not stop the test, so the size is asserted before stages[4] is read.
  ASSERT_EQ(codes.size(), 8u);
  EXPECT_NE(stages[4].text.find("src_versions_streaming is write fail"), std::string::npos) << stages[4].text;
  EXPECT_EQ(endCalls, 1);
  EXPECT_EQ(ReadFile(app->outer() / "src_revision"), "2") << "no revision without its manifest";
  EXPECT_EQ(ReadFile(app->outer() / "res_revision"), "0") << "the other side is still written";
  EXPECT_EQ(ReadFile(app->outer() / "Lua/a.lua"), "a");
}

}  // namespace
