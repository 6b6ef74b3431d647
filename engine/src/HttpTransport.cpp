#include "HttpTransport.h"

#include "CurlLibrary.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

namespace Engine {

namespace {

struct Transfer {
  std::shared_ptr<WebRequest> request;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  std::string statusLine;
  bool isFile = false;
  // HTTP thread only. A transfer that curl holds pending (the host's connections are all
  // busy) has not started; once it has, lastByte is when it started or last received a
  // byte of the response, and stalled tells that the stall limit ended it.
  bool started = false;
  std::chrono::steady_clock::time_point lastByte;
  bool stalled = false;
  bool tooLarge = false;  // the body passed the request's limit
};

WebRequest::Failure FailureOf(CURLcode code) {
  switch (code) {
    case CURLE_OK: return WebRequest::Failure::None;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return WebRequest::Failure::Connect;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return WebRequest::Failure::Interrupted;
    case CURLE_OPERATION_TIMEDOUT: return WebRequest::Failure::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return WebRequest::Failure::Certificate;
    default: return WebRequest::Failure::Other;
  }
}

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // The casts keep bytes above 127 from turning into negative values, which tolower does not
    // accept.
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// "/a b/c" -> "file:///a%20b/c": a plain absolute path is read as a file URL.
std::string FileUrl(std::string_view path) {
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      url += static_cast<char>(c);
    } else {
      // Works byte by byte, so a two-byte UTF-8 "é" becomes "%C3%A9".
      url += fmt::format("%{:02X}", c);
    }
  }
  return url;
}

// The library's global set-up and tear-down, which each pool's thread asks for, one at a time.
std::mutex& GlobalInitLock() {
  static std::mutex lock;
  return lock;
}

// The transports whose library is open, for the exit handler. Never destroyed: it is read at exit.
std::mutex& OpenTransportsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<Engine::HttpTransport*>& OpenTransports() {
  static auto* open = new std::vector<Engine::HttpTransport*>;
  return *open;
}

}  // namespace

// Friend of WebRequest: the HTTP thread's side of a request.
class HttpTransportAccess {
 public:
  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->started = true;
    t->lastByte = std::chrono::steady_clock::now();
    const std::int64_t limit = t->request->maxBodyBytes_;
    if (limit >= 0 && t->request->BodySize() + n > static_cast<std::uint64_t>(limit)) {
      // Returning less than n ends the transfer before the excess is held anywhere.
      t->tooLarge = true;
      return 0;
    }
    if (!t->request->AppendBody(data, n)) return 0;  // ends the transfer as a write error
    t->request->downloaded_.store(t->request->BodySize(), std::memory_order_relaxed);
    return n;
  }
  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->started = true;
    t->lastByte = std::chrono::steady_clock::now();
    std::string_view line(data, n);
    if (StartsWithNoCase(line, "HTTP/")) {
      // A new response (after a redirect or a 100 Continue): its headers replace the last.
      t->statusLine = Trim(line);
      t->request->responseHeaders_.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      auto& header = t->request->responseHeaders_.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
      if (EqualsNoCase(header.first, "Content-Length")) ReserveBody(*t, header.second);
    }
    return n;
  }
  // The body grows to its announced length in one allocation rather than by doubling, which
  // would copy a large body several times and hold up to twice its size for a moment. A
  // length past the request's limit or past kLargestReserve is not believed in advance: the
  // body then grows as it comes (and the limit ends it). A compressed body's length is a
  // lower bound of the decoded one.
  static void ReserveBody(Transfer& t, const std::string& value) {
    constexpr std::uint64_t kLargestReserve = 256ull << 20;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc() || end != value.data() + value.size() || length > kLargestReserve) return;
    const std::int64_t limit = t.request->maxBodyBytes_;
    if (limit >= 0 && length > static_cast<std::uint64_t>(limit)) return;
    t.request->ReserveBody(static_cast<std::size_t>(length));
  }

  static int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<Transfer*>(user);
    WebRequest& r = *t->request;
    if (!t->started) {
      t->started = true;
      t->lastByte = std::chrono::steady_clock::now();
    }
    if (dlTotal > 0) r.downloadTotal_.store(dlTotal, std::memory_order_relaxed);
    if (ulTotal > 0) r.uploadTotal_.store(ulTotal, std::memory_order_relaxed);
    r.uploaded_.store(static_cast<std::uint64_t>(ulNow), std::memory_order_relaxed);
    (void)dlNow;
    return r.abortRequested_.load(std::memory_order_relaxed) ? 1 : 0;
  }

  static bool Setup(Transfer& t) {
    WebRequest& r = *t.request;
    const CurlLibrary& curl = Curl();
    t.easy = curl.easy_init();
    if (!t.easy) return false;
    CURL* e = t.easy;
    std::string url = r.url_;
    if (!url.empty() && url.front() == '/') url = FileUrl(url);
    t.isFile = StartsWithNoCase(url, "file:");
    curl.easy_setopt(e, CURLOPT_URL, url.c_str());
    curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    if (r.timeoutSeconds_ > 0) curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeoutSeconds_ * 1000));
    curl.easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    if (!r.caFile_.empty()) curl.easy_setopt(e, CURLOPT_CAINFO, r.caFile_.c_str());
    curl.easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
    curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl.easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl.easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl.easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl.easy_setopt(e, CURLOPT_PRIVATE, &t);
    if (r.method_ == "POST") {
      curl.easy_setopt(e, CURLOPT_POST, 1L);
      curl.easy_setopt(e, CURLOPT_POSTFIELDS, r.requestBody_.data());
      curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.requestBody_.size()));
      r.uploadTotal_.store(static_cast<std::int64_t>(r.requestBody_.size()), std::memory_order_relaxed);
      // No "Expect: 100-continue" round trip before the body.
      t.headers = curl.slist_append(t.headers, "Expect:");
    }
    bool ranged = false;
    for (const auto& [name, value] : r.requestHeaders_) {
      ranged = ranged || EqualsNoCase(name, "Range");
      t.headers = curl.slist_append(t.headers, fmt::format("{}: {}", name, value).c_str());
    }
    if (t.headers) curl.easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    // curl sends the header and decodes the answer as it arrives, so every callback above
    // sees the decoded bytes.
    if (r.acceptCompressed_ && !ranged && !t.isFile) curl.easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    return true;
  }

  // A request that cannot run: the HTTP library is not there.
  static void Refuse(WebRequest& r, const std::string& why) {
    r.result_ = WebRequest::Result::ConnectionError;
    r.failure_ = WebRequest::Failure::Other;
    r.error_ = why;
    r.done_.store(true, std::memory_order_release);
  }

  static void Finish(Transfer& t, CURLcode code) {
    WebRequest& r = *t.request;
    long status = 0;
    if (t.easy) Curl().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (t.stalled) {
      r.result_ = WebRequest::Result::ConnectionError;
      r.failure_ = WebRequest::Failure::TimedOut;
      r.error_ = fmt::format("Timeout was reached: no byte received for {} s", r.stallSeconds_);
    } else if (t.tooLarge) {
      r.result_ = WebRequest::Result::DataProcessingError;
      r.failure_ = WebRequest::Failure::TooLarge;
      r.error_ = fmt::format("the body is larger than its limit of {} bytes", r.maxBodyBytes_);
    } else if (r.abortRequested_.load(std::memory_order_relaxed) && code != CURLE_OK) {
      r.result_ = WebRequest::Result::ConnectionError;
      r.error_ = "Request aborted";
    } else if (code != CURLE_OK) {
      r.failure_ = FailureOf(code);
      r.result_ = code == CURLE_WRITE_ERROR || code == CURLE_BAD_CONTENT_ENCODING
                      ? WebRequest::Result::DataProcessingError
                      : WebRequest::Result::ConnectionError;
      r.error_ = t.errorText[0] ? fmt::format("{}: {}", Curl().easy_strerror(code), t.errorText)
                                : std::string(Curl().easy_strerror(code));
    } else if (t.isFile) {
      status = 200;
      r.result_ = WebRequest::Result::Success;
    } else if (status >= 400) {
      r.result_ = WebRequest::Result::ProtocolError;
      r.error_ = t.statusLine.empty() ? fmt::format("HTTP {}", status) : t.statusLine;
    } else {
      r.result_ = WebRequest::Result::Success;
    }
    r.responseCode_ = status;
    r.downloaded_.store(r.BodySize(), std::memory_order_relaxed);
    if (r.result_ == WebRequest::Result::Success) {
      r.downloadTotal_.store(static_cast<std::int64_t>(r.BodySize()), std::memory_order_relaxed);
    }
    // Everything above happens-before whatever the main thread reads after isDone().
    r.done_.store(true, std::memory_order_release);
  }
};

HttpTransport& HttpTransport::ForPool(const std::string& pool) {
  // The common pool is made before any other, so it is stopped after every other at exit.
  static HttpTransport common;
  if (pool.empty()) return common;
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<HttpTransport>> pools;
  std::lock_guard guard(lock);
  auto& transport = pools[pool];
  if (!transport) transport = std::make_unique<HttpTransport>();
  return *transport;
}

HttpTransport::HttpTransport() {
  // The library is opened on the HTTP thread: loading it and the libraries it needs takes
  // milliseconds that the frame of the first web request should not wait for.
  thread_ = std::thread([this] {
    if (Open()) {
      Run();
    } else {
      RefuseAll();
    }
  });
}

HttpTransport::~HttpTransport() {
  Shutdown();
  std::lock_guard lock(OpenTransportsLock());
  auto& open = OpenTransports();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void HttpTransport::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  void* multi = nullptr;
  {
    std::lock_guard lock(mutex_);
    std::swap(multi, multi_);
  }
  if (multi) {
    Curl().multi_cleanup(static_cast<CURLM*>(multi));
    std::lock_guard global(GlobalInitLock());
    Curl().global_cleanup();
  }
}

void HttpTransport::ShutdownAll() {
  std::lock_guard lock(OpenTransportsLock());
  for (HttpTransport* transport : OpenTransports()) transport->Shutdown();
}

bool HttpTransport::Open() {
  const CurlLibrary& curl = Curl();
  {
    std::lock_guard lock(mutex_);
    if (!curl.error.empty()) {
      unavailable_ = "WebRequest: " + curl.error;
      return false;
    }
    {
      std::lock_guard global(GlobalInitLock());
      curl.global_init(CURL_GLOBAL_DEFAULT);
    }
    CURLM* multi = curl.multi_init();
    curl.multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, WebRequest::kMaxConnectionsPerHost);
    multi_ = multi;
  }
  // Not under mutex_: ShutdownAll takes the list's lock first, then each transport's.
  {
    std::lock_guard open(OpenTransportsLock());
    OpenTransports().push_back(this);
  }
  // The TLS library may have been set up just now, by the line above, on this thread: its
  // own exit handler was then registered after every static of the process, and would run
  // before their destructors. A handler registered after it runs before it, so every
  // transport stops and cleans up while that library still stands.
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(&HttpTransport::ShutdownAll); });
  return true;
}

void HttpTransport::RefuseAll() {
  std::unique_lock lock(mutex_);
  for (;;) {
    for (auto& request : incoming_) HttpTransportAccess::Refuse(*request, unavailable_);
    incoming_.clear();
    if (stopping_) return;
    unavailableWake_.wait(lock);
  }
}

void HttpTransport::Submit(std::shared_ptr<WebRequest> request) {
  {
    std::lock_guard lock(mutex_);
    if (!unavailable_.empty()) return HttpTransportAccess::Refuse(*request, unavailable_);
    incoming_.push_back(std::move(request));
  }
  Wake();
}

void HttpTransport::Wake() {
  std::lock_guard lock(mutex_);
  if (multi_) {
    Curl().multi_wakeup(static_cast<CURLM*>(multi_));
  } else {
    // Still opening (Run looks at the queue once it starts), or without a library.
    unavailableWake_.notify_one();
  }
}

void HttpTransport::Run() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
  std::vector<std::shared_ptr<WebRequest>> arrived;

  auto end = [&](CURL* easy, CURLcode code) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    Curl().multi_remove_handle(multi, easy);
    HttpTransportAccess::Finish(*t, code);
    Curl().easy_cleanup(easy);
    Curl().slist_free_all(t->headers);
  };

  for (;;) {
    bool stopping;
    {
      std::lock_guard lock(mutex_);
      std::swap(arrived, incoming_);
      stopping = stopping_;
    }
    for (auto& request : arrived) {
      auto t = std::make_unique<Transfer>();
      t->request = std::move(request);
      if (!HttpTransportAccess::Setup(*t)) {
        HttpTransportAccess::Finish(*t, CURLE_OUT_OF_MEMORY);
        Curl().slist_free_all(t->headers);
        continue;
      }
      CURL* easy = t->easy;
      active.emplace(easy, std::move(t));
      if (Curl().multi_add_handle(multi, easy) != CURLM_OK) end(easy, CURLE_FAILED_INIT);
    }
    arrived.clear();
    if (stopping) {
      while (!active.empty()) end(active.begin()->first, CURLE_ABORTED_BY_CALLBACK);
      return;
    }

    int running = 0;
    Curl().multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = Curl().multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) end(msg->easy_handle, msg->data.result);
    }
    // Aborts of transfers that curl holds pending (no progress callback runs for them), and
    // transfers that have gone without a byte for longer than their stall limit.
    const auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::milliseconds(1000);
    for (auto it = active.begin(); it != active.end();) {
      auto next = std::next(it);
      Transfer& t = *it->second;
      const WebRequest& r = *t.request;
      if (r.abortRequested_.load(std::memory_order_relaxed)) {
        end(it->first, CURLE_ABORTED_BY_CALLBACK);
      } else if (r.stallSeconds_ > 0 && t.started) {
        const auto deadline =
            t.lastByte + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(r.stallSeconds_));
        if (now >= deadline) {
          t.stalled = true;
          end(it->first, CURLE_OPERATION_TIMEDOUT);
        } else {
          wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        }
      }
      it = next;
    }
    Curl().multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
}

}  // namespace Engine
