#pragma once
// Web requests on jar:file:// addresses (JarUrl.h), read from the package on a reader
// thread of their own and published like the HTTP thread's: the outcome first, then a
// release store of the done flag.

#include <memory>

#include "engine/WebRequest.h"

namespace Engine {

class JarRequests {
 public:
  static void Submit(std::shared_ptr<WebRequest> request);

 private:
  class Worker;
  static void Finish(WebRequest& request);
};

}  // namespace Engine
