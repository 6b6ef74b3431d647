#pragma once
// The one HTTP thread: a libcurl multi handle that runs every web request's transfer.
// Requests arrive through a locked queue; the thread writes each outcome into its request
// and publishes it with a release store of the request's done flag.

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
  static HttpTransport& Instance();
  ~HttpTransport();

  void Submit(std::shared_ptr<WebRequest> request);
  void Wake();

 private:
  HttpTransport();
  void Run();

  // Set once, in the constructor: why no request can run (the HTTP library is missing).
  std::string unavailable_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<WebRequest>> incoming_;  // guarded by mutex_
  bool stopping_ = false;                              // guarded by mutex_
  void* multi_ = nullptr;                              // CURLM*, HTTP thread after start
  std::thread thread_;
};

}  // namespace Engine
