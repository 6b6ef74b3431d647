// Web requests against a real HTTP server on loopback.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Support.h"
#include "../support/RefusingPort.h"
#include "engine/Engine.h"

using namespace Engine;

// Read by ThreadSanitizer builds only: the loopback server's workers share state inside the
// (uninstrumented) cpp-httplib library in ways the sanitizer cannot follow. Only reports
// whose stacks run through that library are left out; the transport's own are not.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n"
         "race:libcpp-httplib.so\n";
}

namespace {

using VornTest::RefusingPort;

// A megabyte of text that no two cuts of it repeat.
const std::string& BigBody() {
  static const std::string body = [] {
    std::string text;
    for (int i = 0; text.size() < (1 << 20); ++i) text += std::to_string(i) + (i % 10 ? ' ' : '\n');
    return text;
  }();
  return body;
}

// A cpp-httplib server on 127.0.0.1 with an ephemeral port, on its own thread.
class Server {
 public:
  explicit Server(int keepAliveSeconds = 1) {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi there", "text/plain"); });
    server_.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        lastBody_ = req.body;
        lastToken_ = req.get_header_value("X-Token");
        lastType_ = req.get_header_value("Content-Type");
      }
      res.set_content("got " + std::to_string(req.body.size()), "text/plain");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      const int now = ++inFlight_;
      for (int seen = maxInFlight_.load(); now > seen && !maxInFlight_.compare_exchange_weak(seen, now);) {
      }
      // Holds the connection until enough requests have queued up behind the cap.
      for (int i = 0; i < 200 && !release_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --inFlight_;
      res.set_content("slow", "text/plain");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(BigBody(), "text/plain"); });
    server_.Get("/redirect-to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname");
    });
    server_.set_keep_alive_max_count(1000);
    // stop() waits for open keep-alive connections; the transport keeps its connections
    // pooled, so a short idle timeout keeps each test from waiting out the default.
    server_.set_keep_alive_timeout(keepAliveSeconds);
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait (bounded) for it.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  std::string lastBody() {
    std::lock_guard lock(mutex_);
    return lastBody_;
  }
  std::string lastToken() {
    std::lock_guard lock(mutex_);
    return lastToken_;
  }
  std::string lastType() {
    std::lock_guard lock(mutex_);
    return lastType_;
  }

  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
  std::atomic<bool> release_{false};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string lastBody_, lastToken_, lastType_;
};

// Polls on the main thread through the virtual-clock loop, never by sleeping a fixed time.
bool Finish(Player& player, const WebRequest& request) {
  return player.RunUntil([&] {
    if (request.isDone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // yields; the bound is the frame count
    return false;
  }, 20000);
}

TEST(WebRequest, GetReturnsStatusAndBody) {
  Server server;
  Player player;
  auto request = WebRequest::Get(server.Url("/hello"));
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(request->result(), WebRequest::Result::InProgress);
  request->Send();
  ASSERT_TRUE(Finish(player, *request));
  EXPECT_EQ(request->result(), WebRequest::Result::Success);
  EXPECT_EQ(request->responseCode(), 200);
  EXPECT_EQ(request->body(), "hi there");
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(request->GetResponseHeader("content-type"), "text/plain");
  EXPECT_FLOAT_EQ(request->downloadProgress(), 1.0f);
}

// The server listens on IPv4 only; "localhost" may resolve to ::1 first, which refuses at
// once, and the transport goes on to 127.0.0.1.
TEST(WebRequest, LocalhostReachesAnIpv4OnlyServer) {
  Server server;
  Player player;
  auto request = WebRequest::Get(server.Url("/hello", "localhost"));
  request->Send();
  ASSERT_TRUE(Finish(player, *request));
  EXPECT_EQ(request->result(), WebRequest::Result::Success) << request->error();
  EXPECT_EQ(request->body(), "hi there");
}

TEST(WebRequest, MissingPageIsAProtocolErrorWithItsStatus) {
  Server server;
  Player player;
  auto request = WebRequest::Get(server.Url("/nothing-here"));
  request->Send();
  ASSERT_TRUE(Finish(player, *request));
  EXPECT_EQ(request->result(), WebRequest::Result::ProtocolError);
  EXPECT_EQ(request->responseCode(), 404);
  EXPECT_NE(request->error().find("404"), std::string::npos) << request->error();
}

TEST(WebRequest, RefusedConnectionIsAConnectionError) {
  RefusingPort refusing;
  Player player;
  auto request = WebRequest::Get("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x");
  request->Send();
  ASSERT_TRUE(Finish(player, *request));
  EXPECT_EQ(request->result(), WebRequest::Result::ConnectionError);
  EXPECT_EQ(request->responseCode(), 0);
  EXPECT_NE(request->error().find("onnect"), std::string::npos) << request->error();
}

// A peer that takes connections and never answers: the kernel completes the connect into
// the listen backlog and nobody reads. Without a timeout such a request waits for good;
// with one it ends as a connection error.
class SilentPeer {
 public:
  SilentPeer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "SilentPeer: cannot listen on loopback";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(WebRequest, ATimeoutEndsARequestThatGetsNoAnswer) {
  SilentPeer peer;
  Player player;
  auto request = WebRequest::Get("http://127.0.0.1:" + std::to_string(peer.port()) + "/x");
  request->SetTimeout(0.2);
  request->Send();
  ASSERT_TRUE(Finish(player, *request));
  EXPECT_EQ(request->result(), WebRequest::Result::ConnectionError);
  EXPECT_NE(request->error().find("imeout"), std::string::npos) << request->error();
}

TEST(WebRequest, PostSendsBodyAndHeaders) {
  Server server;
  Player player;
  const std::string body = std::string("payload with \0 byte", 19);
  auto request = WebRequest::Post(server.Url("/echo"), body,
                                  {{"X-Token", "abc123"}, {"Content-Type", "application/octet-stream"}});
  request->Send();
  ASSERT_TRUE(Finish(player, *request));
  EXPECT_EQ(request->result(), WebRequest::Result::Success);
  EXPECT_EQ(request->body(), "got 19");
  EXPECT_EQ(server.lastBody(), body);
  EXPECT_EQ(server.lastToken(), "abc123");
  EXPECT_EQ(server.lastType(), "application/octet-stream");
}

TEST(WebRequest, HeadersThatWouldSplitTheRequestAreRefused) {
  EngineTest::LogCapture log;
  auto request = WebRequest::Get("http://127.0.0.1:1/");
  EXPECT_FALSE(request->SetRequestHeader("X-A", "ok\r\nX-Injected: yes"));
  EXPECT_FALSE(request->SetRequestHeader("X-B\n", "v"));
  EXPECT_FALSE(request->SetRequestHeader("", "v"));
  EXPECT_TRUE(request->SetRequestHeader("X-C", "fine"));
  EXPECT_TRUE(log.Contains("refused", LogType::Error));
}

TEST(WebRequest, FileUrlsAndPlainPathsReadFiles) {
  EngineTest::TempDir dir;
  const auto file = dir.Write("with space/revision", "42\n");
  Player player;
  for (const std::string& url : {std::string("file://") + dir.path().string() + "/with%20space/revision",
                                 file.string()}) {
    auto request = WebRequest::Get(url);
    request->Send();
    ASSERT_TRUE(Finish(player, *request)) << url;
    EXPECT_EQ(request->result(), WebRequest::Result::Success) << url << ": " << request->error();
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->body(), "42\n");
  }
  auto missing = WebRequest::Get((dir.path() / "nope").string());
  missing->Send();
  ASSERT_TRUE(Finish(player, *missing));
  EXPECT_EQ(missing->result(), WebRequest::Result::ConnectionError);
}

// A body handed to a reader as it arrives, over HTTP and from a file: in order and whole,
// never kept, and the reader or the size limit can end the transfer.
TEST(WebRequest, ABodyReaderGetsTheBodyAsItArrivesInsteadOfKeepingIt) {
  Server server;
  EngineTest::TempDir dir;
  const std::string file = dir.Write("big", BigBody()).string();
  Player player;
  struct Case {
    std::string url;
    bool refuse;          // the reader returns false at its first call
    std::uint64_t limit;  // SetMaxBodyBytes; 0 for none
    WebRequest::Result result;
  };
  const std::vector<Case> cases = {
      {server.Url("/big"), false, 0, WebRequest::Result::Success},
      {file, false, 0, WebRequest::Result::Success},
      {server.Url("/big"), true, 0, WebRequest::Result::DataProcessingError},
      {file, true, 0, WebRequest::Result::DataProcessingError},
      {server.Url("/big"), false, 1000, WebRequest::Result::DataProcessingError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + (c.refuse ? " refused" : "") + (c.limit ? " limited" : ""));
    auto read = std::make_shared<std::string>();
    auto announced = std::make_shared<std::uint64_t>(0);
    auto request = WebRequest::Get(c.url);
    if (c.limit) request->SetMaxBodyBytes(c.limit);
    request->SetBodyReader(
        [read, announced, refuse = c.refuse](std::string_view bytes) {
          EXPECT_TRUE(*announced == 0 || *announced == BigBody().size()) << "told before the first byte";
          read->append(bytes);
          return !refuse;
        },
        [read, announced](std::uint64_t bytes) {
          EXPECT_TRUE(read->empty());
          *announced = bytes;
        });
    request->Send();
    ASSERT_TRUE(Finish(player, *request));
    EXPECT_EQ(request->result(), c.result) << request->error();
    EXPECT_EQ(request->body(), "") << "the body is the reader's, not kept";
    if (c.result == WebRequest::Result::Success) {
      EXPECT_EQ(*read, BigBody());
      if (c.url.starts_with("http")) {
        EXPECT_EQ(*announced, BigBody().size()) << "its Content-Length";
      }
      EXPECT_EQ(request->downloadedBytes(), BigBody().size());
    } else if (c.limit) {
      EXPECT_EQ(request->failure(), WebRequest::Failure::TooLarge);
      EXPECT_LE(read->size(), c.limit);
    } else {
      EXPECT_LT(read->size(), BigBody().size()) << "the transfer ended at the reader's refusal";
    }
  }
}

TEST(WebRequest, RedirectToAFileUrlIsNotFollowed) {
  Server server;
  Player player;
  auto request = WebRequest::Get(server.Url("/redirect-to-file"));
  request->Send();
  ASSERT_TRUE(Finish(player, *request));
  EXPECT_NE(request->result(), WebRequest::Result::Success);
}

TEST(WebRequest, ASecondRequestToTheSameHostReusesTheConnection) {
  // The server waits out its keep-alive time on stop, so keep it short but far above the
  // gap between two requests.
  Server server(/*keepAliveSeconds=*/3);
  Player player;
  std::vector<std::string> clientPorts;
  for (int i = 0; i < 3; ++i) {
    auto request = WebRequest::Get(server.Url("/port"));
    request->Send();
    ASSERT_TRUE(Finish(player, *request));
    ASSERT_EQ(request->result(), WebRequest::Result::Success) << request->error();
    clientPorts.push_back(request->body());
  }
  EXPECT_EQ(clientPorts[1], clientPorts[0]);
  EXPECT_EQ(clientPorts[2], clientPorts[0]);
}

TEST(WebRequest, ManyRequestsStartAtOnceAndTheTransportCapsConnectionsPerHost) {
  Server server;
  Player player;
  std::vector<std::shared_ptr<WebRequest>> requests;
  for (int i = 0; i < 20; ++i) requests.push_back(WebRequest::Get(server.Url("/slow")));
  for (auto& r : requests) r->Send();
  // Let the first wave fill the cap, then release them all.
  player.RunUntil([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server.inFlight_.load() >= static_cast<int>(WebRequest::kMaxConnectionsPerHost);
  }, 5000);
  server.release_ = true;
  for (auto& r : requests) {
    ASSERT_TRUE(Finish(player, *r));
    EXPECT_EQ(r->result(), WebRequest::Result::Success);
    EXPECT_EQ(r->body(), "slow");
  }
  EXPECT_LE(server.maxInFlight_.load(), WebRequest::kMaxConnectionsPerHost);
}

TEST(WebRequest, AbortEndsATransferInFlight) {
  Server server;
  Player player;
  auto request = WebRequest::Get(server.Url("/slow"));
  request->Send();
  player.RunUntil([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server.inFlight_.load() > 0;
  }, 5000);
  request->Abort();
  ASSERT_TRUE(Finish(player, *request));
  server.release_ = true;
  EXPECT_EQ(request->result(), WebRequest::Result::ConnectionError);
  EXPECT_EQ(request->error(), "Request aborted");
}

TEST(WebRequest, ARoutineWaitsForItsRequest) {
  Server server;
  Player player;
  struct Fetcher : Behaviour {
    std::string got;
    void Start() override {
      StartRoutine([](Fetcher& self, std::string url) -> Routine {
        auto request = WebRequest::Get(url);
        request->Send();
        co_await WaitUntilDone(*request);
        self.got = request->body();
      }(*this, url));
    }
    std::string url;
  };
  auto* fetcher = GameObject::Create("F")->AddComponent<Fetcher>();
  fetcher->url = server.Url("/hello");
  ASSERT_TRUE(player.RunUntil([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !fetcher->got.empty();
  }, 20000));
  EXPECT_EQ(fetcher->got, "hi there");
}

}  // namespace
