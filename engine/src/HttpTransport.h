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

 private:
  void Run();

  std::mutex mutex_;
  std::vector<std::shared_ptr<WebRequest>> incoming_;  // guarded by mutex_
  bool stopping_ = false;                              // guarded by mutex_
  void* multi_ = nullptr;                              // CURLM*, HTTP thread after start
  std::thread thread_;
};

}  // namespace Engine
