#pragma once
// An HTTP thread per connection pool: a libcurl multi handle that runs the transfers of the
// pool's web requests, with its own connections and its own cap per host. Requests arrive
// through a locked queue; the thread writes each outcome into its request and publishes it
// with a release store of the request's done flag.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/WebRequest.h"

namespace Engine {

class HttpTransport {
 public:
  // The transport of a connection pool ("" = the common one), started on first use and
  // stopped at exit. Main thread (where requests are sent).
  static HttpTransport& ForPool(const std::string& pool);
  HttpTransport();
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  void Submit(std::shared_ptr<WebRequest> request);
  void Wake();

  // Stops the thread (requests still queued never finish) and closes the library's state;
  // once is enough, later calls do nothing. ShutdownAll does it for every open transport, at
  // exit, before the TLS library cleans up.
  void Shutdown();
  static void ShutdownAll();

 private:
  // HTTP thread. Opens the library and the multi handle; false when there is no library.
  bool Open();
  void Run();
  // HTTP thread, with no library: ends every request with the reason until the stop.
  void RefuseAll();

  std::mutex mutex_;
  std::vector<std::shared_ptr<WebRequest>> incoming_;  // guarded by mutex_
  bool stopping_ = false;                              // guarded by mutex_
  // Why no request can run (the HTTP library is missing); set once by Open. Guarded by mutex_.
  std::string unavailable_;
  std::condition_variable unavailableWake_;
  // CURLM*, made by Open on the HTTP thread; guarded by mutex_ until then, so a Wake from
  // the main thread sees either null or the handle.
  void* multi_ = nullptr;
  std::thread thread_;
};

}  // namespace Engine
