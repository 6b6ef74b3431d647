#pragma once
// Web requests over libcurl's multi interface, all on one background HTTP thread.
//
//   auto req = Engine::WebRequest::Get("http://127.0.0.1:8080/revision");
//   req->Send();
//   co_await Engine::WaitUntilDone(*req);
//   if (req->result() == Engine::WebRequest::Result::Success) use(req->body());
//
// Every request is started at once by Send; the transport caps connections per host (in
// each connection pool) and holds the rest pending, reusing connections. http://, https:// (TLS verified, always) and
// file:// URLs; a plain absolute path is read as a file:// URL; jar:file://PATH!/MEMBER
// reads a member of a zip package (JarUrl.h) on a reader thread of its own. Redirects are
// followed to http(s) only. HTTP/2 is used over TLS when the server offers it. A status
// >= 400 is a ProtocolError with the body still readable.
//
// Threads: create, Send and read on the main thread. The HTTP thread writes the outcome and
// then publishes it with a release store of the done flag; isDone() is the acquire load, so
// result(), error(), responseCode(), body() and headers are safe to read once it is true
// (and meaningless before). Progress is readable at any time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

class WebRequest : public std::enable_shared_from_this<WebRequest> {
 public:
  enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // Connections the transport keeps open to one host at a time, per connection pool;
  // further requests of the pool to it wait inside the transport, though each counts as
  // started.
  static constexpr long kMaxConnectionsPerHost = 6;

  static std::shared_ptr<WebRequest> Get(std::string url);
  static std::shared_ptr<WebRequest> Post(std::string url, std::string body,
                                          Headers headers = {});

  // Before Send. A name or value with a CR, LF or NUL (or an empty name) is refused.
  bool SetRequestHeader(std::string name, std::string value);
  // Whole-transfer timeout in seconds; 0 = none (the default; connecting still times out
  // after 30 s).
  void SetTimeout(double seconds);
  // Fails the transfer (a ConnectionError with Failure::TimedOut) once no byte of the
  // response has arrived for this many seconds, counted from Send and from each byte
  // received; 0 = no such limit (the default). A slow but steady trickle never trips it.
  void SetStallTimeout(double seconds);
  // Asks for a gzip-compressed answer ("Accept-Encoding: gzip"); body() is then always the
  // decoded bytes, whichever way the server answered. A request with a "Range" header is
  // always asked for uncompressed bytes: a range of a compressed answer is a range of the
  // compressed form, which is not the part of the file it continues.
  void SetAcceptCompressed(bool accept);
  // The authorities that https:// certificates are checked against: a PEM file; empty (the
  // default) = the system's. Checks stay on either way.
  void SetTrustedCaFile(std::string path);
  // Before Send. A body that grows past this many bytes ends the transfer at once as a
  // DataProcessingError (Failure::TooLarge), so a server cannot fill the memory with an
  // answer far larger than the caller can use. No limit unless set.
  void SetMaxBodyBytes(std::uint64_t bytes);
  // Before Send. Hands the body to `reader` as it arrives instead of keeping it: a piece at
  // a time, in order, on the HTTP thread (a package member's on its reader thread), error
  // statuses' bodies too; body() stays empty. A reader that returns false ends the transfer
  // as a DataProcessingError. SetMaxBodyBytes holds as for a kept body. `expect`, when
  // given, is told first the body's length where it is known in advance (a hint: a
  // compressed body's decoded length is more). What the reader made is safe to read on the
  // main thread once isDone().
  using BodyReader = std::function<bool(std::string_view bytes)>;
  using BodyLength = std::function<void(std::uint64_t bytes)>;
  void SetBodyReader(BodyReader reader, BodyLength expect = nullptr);
  // Before Send. Requests of one pool share its connections (and its HTTP thread); a
  // request never waits for a connection held by a request of another pool, so work that
  // must not queue behind others' hanging requests takes a pool of its own. "" (the
  // default) is the common pool. Use a few fixed names: each pool lives until exit.
  void SetConnectionPool(std::string name);
  const std::string& connectionPool() const { return pool_; }

  // Why a transfer that ended in a ConnectionError failed, for callers that retry.
  enum class Failure {
    None,         // it did not fail, or failed with an error status (see responseCode)
    Connect,      // no connection: refused, unreachable, name not resolved
    Interrupted,  // the connection broke: reset, closed before the whole body, empty reply
    TimedOut,     // the stall or whole-transfer time-out
    Certificate,  // the server's certificate was not trusted or did not match
    TooLarge,     // the body passed the limit of SetMaxBodyBytes (a DataProcessingError)
    Other,
  };

  // Starts the transfer (once; later calls do nothing). Returns this.
  WebRequest& Send();
  // Cancels a transfer in flight: it ends as a ConnectionError "Request aborted".
  void Abort();

  bool isDone() const { return done_.load(std::memory_order_acquire); }
  Result result() const { return isDone() ? result_ : Result::InProgress; }
  // The outcome; empty (0) until isDone().
  const std::string& error() const;  // empty on success
  long responseCode() const;         // 200 for a file read that worked
  const std::string& body() const;   // bytes; also for error statuses
  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }
  // The response header's value (name matched case-insensitively), or "".
  std::string GetResponseHeader(const std::string& name) const;
  Failure failure() const { return isDone() ? failure_ : Failure::None; }
  float downloadProgress() const;  // 0..1; 1 when done; -1 while the size is unknown
  float uploadProgress() const;
  std::uint64_t downloadedBytes() const { return downloaded_.load(std::memory_order_relaxed); }

  // Private to the transport; public for std::make_shared.
  struct Token {};
  WebRequest(Token, std::string method, std::string url);
  ~WebRequest();

 private:
  friend class HttpTransport;
  friend class HttpTransportAccess;
  friend class JarRequests;

  // The HTTP thread's side of the body, kept in body_ or handed to bodyReader_.
  std::size_t BodySize() const;
  bool AppendBody(const char* data, std::size_t n);  // false when no memory is left for it
  void ReserveBody(std::size_t bytes);

  std::string method_;
  std::string url_;
  std::string requestBody_;
  Headers requestHeaders_;
  double timeoutSeconds_ = 0;
  double stallSeconds_ = 0;
  std::string caFile_;
  bool acceptCompressed_ = false;
  std::string pool_;
  std::int64_t maxBodyBytes_ = -1;  // -1: no limit
  BodyReader bodyReader_;
  BodyLength bodyLength_;
  bool sent_ = false;

  // Written by the HTTP thread before the release store of done_.
  Result result_ = Result::InProgress;
  Failure failure_ = Failure::None;
  std::string error_;
  long responseCode_ = 0;
  std::string body_;
  std::uint64_t bodyReadBytes_ = 0;       // what bodyReader_ was handed
  std::vector<std::pair<std::string, std::string>> responseHeaders_;

  std::atomic<bool> done_{false};
  std::atomic<bool> abortRequested_{false};
  std::atomic<std::uint64_t> downloaded_{0};
  std::atomic<std::int64_t> downloadTotal_{-1};
  std::atomic<std::uint64_t> uploaded_{0};
  std::atomic<std::int64_t> uploadTotal_{-1};
};

const char* ResultName(WebRequest::Result result);

}  // namespace Engine
