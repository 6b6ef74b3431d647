// A statistics server that cannot be reached: the send fails in the background, the error
// log says so, and the frame loop runs on meanwhile.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "../support/RefusingPort.h"
#include "LogFixture.h"
#include "core/ProcessState.h"
#include "diag/UserStatisticMgr.h"
#include "engine/Debug.h"

namespace {

using VornTest::RefusingPort;

class UnreachableTest : public DiagTest::TempApp {
 protected:
  void TearDown() override {
    TempApp::TearDown();
    Vorn::ResetProcessStateForTests();
  }
};

TEST_F(UnreachableTest, FailedSendIsLoggedAndFramesGoOn) {
  const RefusingPort refusing;
  DiagTest::WriteFile(root / "data" / "Definition",
                      "sAccountUrl:http://127.0.0.1:" + std::to_string(refusing.port()) + "\r\n");
  std::vector<std::string> errors;
  const auto id = Engine::Debug::AddLogListener([&](const std::string& c, const std::string&, Engine::LogType t) {
    if (t == Engine::LogType::Error) errors.push_back(c);
  });
  int frames = 0;
  player->AddFrameHook([&] { ++frames; });

  Vorn::UserStatisticMgr* mgr = Vorn::UserStatisticMgr::Inst();
  ASSERT_NE(mgr, nullptr);
  mgr->EventNotify(1);  // returns at once; the request runs in the background
  EXPECT_EQ(frames, 0);
  EXPECT_TRUE(errors.empty());

  const bool logged = player->RunUntil(
      [&] {
        std::this_thread::yield();
        return !errors.empty();
      },
      2'000'000);
  Engine::Debug::RemoveLogListener(id);
  ASSERT_TRUE(logged);
  EXPECT_GE(frames, 1);
  ASSERT_EQ(errors.size(), 1u);
  const std::string prefix = "网络异常 : ";
  EXPECT_TRUE(errors[0].starts_with(prefix)) << errors[0];
  EXPECT_GT(errors[0].size(), prefix.size()) << "the request's error text follows the prefix";

  player->RunFrames(10);
  EXPECT_EQ(errors.size(), 1u);
}

// A statistics server address that is empty or not http(s) is no server: every kind of
// report is built but none is sent, nothing is read from the local disk in its place, and
// one warning per start names the definition key, whatever the number of reports.
struct AccountUrlCase {
  const char* name;
  std::string definition;      // the writable Definition's text; "@" stands for the temp root
  std::string warningNames;    // a part of the one warning
};

class UnconfiguredServerTest : public UnreachableTest, public ::testing::WithParamInterface<AccountUrlCase> {};

TEST_P(UnconfiguredServerTest, SendsNothingAndWarnsOncePerStart) {
  std::string definition = GetParam().definition;
  if (const auto at = definition.find('@'); at != std::string::npos) definition.replace(at, 1, root.string());
  // What a file read of the report addresses would find, were one made.
  DiagTest::WriteFile(root / "stats" / "appStartUp", "not a server");
  DiagTest::WriteFile(root / "data" / "Definition", definition);
  std::vector<std::pair<Engine::LogType, std::string>> lines;
  const auto id = Engine::Debug::AddLogListener([&](const std::string& c, const std::string&, Engine::LogType t) {
    if (t != Engine::LogType::Log) lines.emplace_back(t, c);
  });

  Vorn::UserStatisticMgr* mgr = Vorn::UserStatisticMgr::Inst();
  ASSERT_NE(mgr, nullptr);
  mgr->OnInit();
  mgr->LoadingBegin(2);
  mgr->LoadingEnd(2);
  mgr->EventNotify(7);
  mgr->ErrorNotify(3, "boom");
  Vorn::UserStatisticMgr::AppForceTiming = 1;
  mgr->AppForce(true);
  Vorn::UserStatisticMgr::AppForceTiming = 0;
  player->RunFrames(20);
  Engine::Debug::RemoveLogListener(id);

  EXPECT_TRUE(Vorn::UserStatisticMgr::OnlyGame.has_value()) << "the launch id is still made";
  ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "no warning" : lines.back().second);
  EXPECT_EQ(lines[0].first, Engine::LogType::Warning);
  EXPECT_NE(lines[0].second.find("\"sAccountUrl\""), std::string::npos) << lines[0].second;
  EXPECT_NE(lines[0].second.find(GetParam().warningNames), std::string::npos) << lines[0].second;
}

INSTANTIATE_TEST_SUITE_P(
    AccountUrl, UnconfiguredServerTest,
    ::testing::Values(AccountUrlCase{"Absent", "", "is empty"},
                      AccountUrlCase{"Blank", "sAccountUrl:   \r\n", "is empty"},
                      AccountUrlCase{"PlainPath", "sAccountUrl:@/stats\r\n", "not an http:// or https:// address"},
                      AccountUrlCase{"FileUrl", "sAccountUrl:file://@/stats\r\n", "\"file://"},
                      AccountUrlCase{"OtherScheme", "sAccountUrl:ftp://127.0.0.1/stats\r\n", "\"ftp://127.0.0.1/stats\""},
                      AccountUrlCase{"NoHost", "sAccountUrl:http://\r\n", "\"http://\""}),
    [](const ::testing::TestParamInfo<AccountUrlCase>& param) { return std::string(param.param.name); });

}  // namespace
