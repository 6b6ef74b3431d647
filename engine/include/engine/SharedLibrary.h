#pragma once
// A C library opened when it is first needed rather than by the loader at start-up, for the
// libraries a player may never use in a run (the HTTP client, the audio libraries). They
// cost a desktop start more than the rest of the host does: dozens of libraries to map and
// relocate. A device build links them into libvorn instead (docs/android.md).
//
// A library, once opened, stays open for the life of the process: pointers to its
// functions and data may be held anywhere.
#include <string>

namespace Engine {

class SharedLibrary {
 public:
  // Opens `soname` (e.g. "libcurl.so.4"); whether it opened, and why not, are below.
  explicit SharedLibrary(const char* soname);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool ok() const { return error_.empty(); }
  // Why the library, or the last symbol looked up, is not there; "" when all is well.
  const std::string& error() const { return error_; }

  // Sets `function` to the library's `symbol`; on failure leaves it null and records why.
  template <class Function>
  void Find(Function& function, const char* symbol) {
    function = reinterpret_cast<Function>(FindSymbol(symbol));
  }

 private:
  void* FindSymbol(const char* symbol);

  const char* soname_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace Engine
