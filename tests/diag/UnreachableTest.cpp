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

#include "LogFixture.h"
#include "core/ProcessState.h"
#include "diag/UserStatisticMgr.h"
#include "engine/Debug.h"

namespace {

// A loopback port that refuses connections: bound but never listening, and held for the
// whole test so that no test running beside it can take the port and answer.
class RefusingPort {
 public:
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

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
