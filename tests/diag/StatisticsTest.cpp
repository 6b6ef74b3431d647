// The usage reports end to end: the manager on a live Player sends them through the
// engine's web requests to a real vorn-serve, which deciphers each body with the login key
// and appends it to a JSON-lines file that the test reads back.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogFixture.h"
#include "ServeChild.h"
#include "core/ProcessState.h"
#include "diag/StatisticRecords.h"
#include "diag/UserStatisticMgr.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/SystemInfo.h"
#include "util/Tools.h"
#include "util/cipher/LoginAES.h"

namespace {

using nlohmann::ordered_json;
using Vorn::UserStatisticMgr;

constexpr Vorn::DateTime kNow{2025, 3, 4, 10, 20, 30};

Engine::SystemInfoValues Device() {
  Engine::SystemInfoValues v;
  v.deviceUniqueIdentifier = "dev-\"1\"";
  v.deviceModel = "Model X";
  v.deviceName = "测试机";
  v.deviceType = Engine::DeviceType::Handheld;
  v.operatingSystem = "Android OS 13 / API-33";
  v.systemMemorySize = 7680;
  v.processorType = "ARM64 FP ASIMD AES";
  v.processorCount = 8;
  v.graphicsDeviceName = "Adreno (TM) 730";
  v.graphicsDeviceType = Engine::GraphicsDeviceType::Vulkan;
  v.graphicsMemorySize = 2048;
  return v;
}

class StatisticsTest : public DiagTest::TempApp {
 protected:
  void SetUp() override {
    TempApp::SetUp();
    server = std::make_unique<DiagTest::ServeChild>(root / "stats.jsonl");
    DiagTest::WriteFile(root / "data" / "Definition", "sAccountUrl:" + server->baseUrl() + "\r\n");
    Vorn::Clock::SetLocalNowForTesting([] { return kNow; });
    Engine::SystemInfo::Override(Device());
    UserStatisticMgr::OnlyGame.reset();
    UserStatisticMgr::AppForceTiming = 0;
    UserStatisticMgr::SkipErrEvent = UserStatisticMgr::SkipEvent = UserStatisticMgr::SkipAppForce = false;
    player->SetFrameDelta(0.25);
    errorsListener = Engine::Debug::AddLogListener(
        [this](const std::string& c, const std::string&, Engine::LogType t) {
          if (t == Engine::LogType::Error) errors.push_back(c);
        });
    mgr = UserStatisticMgr::Inst();
    ASSERT_NE(mgr, nullptr);
  }
  void TearDown() override {
    Engine::Debug::RemoveLogListener(errorsListener);
    Engine::SystemInfo::ResetOverride();
    TempApp::TearDown();
    Vorn::ResetProcessStateForTests();
    server.reset();
  }

  // Runs frames until the server has `count` reports; every report so far, in arrival order.
  std::vector<ordered_json> WaitForReports(std::size_t count) {
    std::vector<ordered_json> lines;
    const bool arrived = player->RunUntil(
        [&] {
          lines = server->Lines();
          if (lines.size() >= count) return true;
          std::this_thread::yield();
          return false;
        },
        2'000'000);
    EXPECT_TRUE(arrived) << "only " << lines.size() << " of " << count << " reports arrived";
    return lines;
  }

  // The one report that arrived on `path` among `lines`.
  static ordered_json Only(const std::vector<ordered_json>& lines, const std::string& path) {
    std::vector<ordered_json> found;
    for (const auto& l : lines) {
      if (l["path"] == path) found.push_back(l["report"]);
    }
    EXPECT_EQ(found.size(), 1u) << path;
    return found.empty() ? ordered_json() : found[0];
  }

  std::unique_ptr<DiagTest::ServeChild> server;
  UserStatisticMgr* mgr = nullptr;
  std::vector<std::string> errors;
  Engine::Debug::ListenerId errorsListener = 0;
};

TEST_F(StatisticsTest, AppStartReportDescribesTheDeviceUnderANewLaunchId) {
  mgr->OnInit();
  const auto lines = WaitForReports(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["path"], "/appStartUp");
  EXPECT_EQ(lines[0]["contentType"], "application/json");

  Vorn::StatisticRecords::AppStartParam first{"dev-\"1\"", "Model X", "测试机", 1, Engine::Application::version(),
                                              "Android OS 13 / API-33", 7680, "ARM64 FP ASIMD AES", 8,
                                              "Adreno (TM) 730", 21, 2048, ""};
  const std::string launchId =
      Vorn::Tools::GetMD5HashFromString(Vorn::StatisticRecords::ToJson(first) +
                                        std::to_string(Vorn::Tools::GetNowTime()));
  EXPECT_EQ(UserStatisticMgr::OnlyGame, launchId);
  first.only = launchId;
  EXPECT_EQ(lines[0]["report"].dump(), Vorn::StatisticRecords::ToJson(first));

  // Every later report carries the launch id.
  mgr->EventNotify(3);
  EXPECT_EQ(Only(WaitForReports(2), "/event")["only"], launchId);
}

TEST_F(StatisticsTest, LoadingReportsShareTheirIdAndTimeThePhaseOnTheEngineClock) {
  mgr->LoadingBegin(2);
  player->RunFrames(6);  // 1.5 s of engine time
  mgr->LoadingEnd(2);
  auto lines = WaitForReports(2);
  const ordered_json begin = Only(lines, "/loadingStart");
  const ordered_json end = Only(lines, "/loadingEnd");
  EXPECT_EQ(begin.dump(), ordered_json::parse(Vorn::StatisticRecords::ToJson(
                              {"dev-\"1\"", begin["salt"].get<std::string>(), 2, 0, ""})).dump());
  EXPECT_EQ(begin["salt"].get<std::string>().size(), 32u);
  EXPECT_EQ(end["salt"], begin["salt"]);
  EXPECT_EQ(end["loadType"], 2);
  EXPECT_EQ(end["loadTime"], 1500);

  // An end without a running begin sends nothing: type 7 never began, type 2 already ended.
  mgr->LoadingEnd(7);
  mgr->LoadingEnd(2);

  // A second begin replaces the id and restarts the watch. Waiting for a report runs
  // frames, so only the first begin is waited for before the watch that counts starts.
  mgr->LoadingBegin(2);
  const ordered_json firstBegin = WaitForReports(3).back()["report"];
  mgr->LoadingBegin(2);
  player->RunFrames(1);
  mgr->LoadingEnd(2);
  lines = WaitForReports(5);
  ASSERT_EQ(lines.size(), 5u);
  const ordered_json secondBegin = Only({lines[3], lines[4]}, "/loadingStart");
  const ordered_json secondEnd = Only({lines[3], lines[4]}, "/loadingEnd");
  EXPECT_NE(firstBegin["salt"], secondBegin["salt"]);
  EXPECT_EQ(secondEnd["salt"], secondBegin["salt"]);
  EXPECT_EQ(secondEnd["loadTime"], 250);

  // The end cleared the watch: a further end sends nothing, the next event arrives alone.
  mgr->LoadingEnd(2);
  mgr->EventNotify(1);
  lines = WaitForReports(6);
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.back()["path"], "/event");
}

TEST_F(StatisticsTest, EventsErrorsAndPausesFollowTheirFlags) {
  // Before any app-start report the launch id is empty.
  mgr->EventNotify(300);
  mgr->ErrorNotify(513, "bad \"thing\"\n失败");
  auto lines = WaitForReports(2);
  EXPECT_EQ(Only(lines, "/event").dump(), R"({"devId":"dev-\"1\"","only":"","eventId":44})");
  EXPECT_EQ(Only(lines, "/errevent").dump(),
            R"({"devId":"dev-\"1\"","only":"","errId":1,"content":"bad \"thing\"\n失败"})");

  // Pauses go out only for the listed timings.
  struct Timing {
    int value;
    bool sent;
  };
  const std::vector<Timing> timings = {{0, false}, {1, true},  {2, true},  {3, true},   {4, false},
                                       {5, false}, {6, true},  {7, false}, {255, true}, {-1, false}};
  std::size_t expected = lines.size();
  for (const Timing& t : timings) {
    SCOPED_TRACE(t.value);
    UserStatisticMgr::AppForceTiming = t.value;
    mgr->AppForce(t.value % 2 == 0);
    if (!t.sent) continue;
    lines = WaitForReports(++expected);
    ASSERT_EQ(lines.size(), expected);
    EXPECT_EQ(lines.back()["path"], "/appforce");
    EXPECT_EQ(lines.back()["report"].dump(),
              ordered_json::parse(Vorn::StatisticRecords::ToJson(Vorn::StatisticRecords::AppForceParam{
                                      "dev-\"1\"", "", static_cast<std::uint8_t>(t.value), t.value % 2 == 0}))
                  .dump());
  }

  // The skip flags silence their report kind.
  UserStatisticMgr::AppForceTiming = 1;
  UserStatisticMgr::SkipEvent = UserStatisticMgr::SkipErrEvent = UserStatisticMgr::SkipAppForce = true;
  mgr->EventNotify(1);
  mgr->ErrorNotify(1, "x");
  mgr->AppForce(true);
  UserStatisticMgr::SkipEvent = false;
  mgr->EventNotify(9);
  lines = WaitForReports(expected + 1);
  EXPECT_EQ(lines.size(), expected + 1);
  EXPECT_EQ(lines.back()["report"]["eventId"], 9);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(StatisticsTest, ReceiverAnswersBodiesThatDoNotDecipherWith400) {
  httplib::Client client("127.0.0.1", server->port());
  const std::string notJson = LoginAES::AESEncrypt("not a report");
  for (const std::string& body : {std::string("plain text"), std::string("AAAA"), notJson}) {
    SCOPED_TRACE(body);
    const auto res = client.Post("/event", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
  // Still serving, and the rejects left no lines.
  mgr->EventNotify(5);
  const auto lines = WaitForReports(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["report"]["eventId"], 5);
}

}  // namespace
