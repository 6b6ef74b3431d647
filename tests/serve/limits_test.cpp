// vorn-serve, started as a real child process, against clients that a development server
// on a shared machine meets: a report body built to crash a parser, and many connections
// that are opened and never used.
#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ServeChild.h"
#include "util/cipher/LoginAES.h"

namespace {

namespace fs = std::filesystem;

class ServeLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vorn-serve-limits-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    server = std::make_unique<DiagTest::ServeChild>(dir / "stats.jsonl");
  }
  void TearDown() override {
    server.reset();
    fs::remove_all(dir);
  }

  fs::path dir;
  std::unique_ptr<DiagTest::ServeChild> server;
};

std::string Nested(std::size_t depth, const std::string& inside = "1") {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

// A report nested far deeper than any report is refused with 400 and the server goes on;
// moderate nesting, and brackets inside strings, are reports like any other.
TEST_F(ServeLimits, AReportNestedWithoutEndIsRefusedAndTheServerGoesOn) {
  struct Case {
    const char* name;
    std::string json;
    int status;
  };
  const std::vector<Case> cases{
      {"50,000 arrays deep", "{\"eventId\": " + Nested(50000) + "}", 400},
      {"50,000 objects deep", [] {
         std::string j;
         for (int i = 0; i < 50000; ++i) j += "{\"a\":";
         return j + "1" + std::string(50000, '}');
       }(), 400},
      {"one level past the limit", "{\"eventId\": " + Nested(256) + "}", 400},
      {"at the limit", "{\"eventId\": " + Nested(255) + "}", 200},
      {"brackets inside a string", "{\"eventId\": \"" + std::string(50000, '[') + "\"}", 200},
  };
  httplib::Client client("127.0.0.1", server->port());
  std::size_t accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto res = client.Post("/event", LoginAES::AESEncrypt(c.json), "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << res->body;
    if (c.status == 200) ++accepted;
  }
  const auto lines = server->Lines();
  EXPECT_EQ(lines.size(), accepted);
  const auto after = client.Post("/event", LoginAES::AESEncrypt(R"({"eventId": 5})"), "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// Connections that are opened and never send a byte hold no worker a request needs: the
// request is answered while every one of them is still open (the server ends idle ones
// only after its idle time, so an answer that had to wait for them would find some closed).
TEST_F(ServeLimits, TwoHundredIdleConnectionsDoNotHoldUpARequest) {
  std::vector<int> idle;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 200; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    idle.push_back(fd);
  }
  httplib::Client client("127.0.0.1", server->port());
  client.set_read_timeout(120);
  const auto res = client.Post("/event", LoginAES::AESEncrypt(R"({"eventId": 7})"), "application/json");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  std::size_t closedByServer = 0;
  for (const int fd : idle) {
    char byte = 0;
    if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) ++closedByServer;
    ::close(fd);
  }
  EXPECT_EQ(closedByServer, 0u) << "the request was answered only after idle connections were dropped";
}

}  // namespace
