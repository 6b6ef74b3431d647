// A statistics server that cannot be reached: the send fails in the background, the error
// log says so, and the frame loop runs on meanwhile.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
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

}  // namespace
