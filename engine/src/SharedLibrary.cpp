#include "engine/SharedLibrary.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace Engine {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
  // Local: its symbols stay out of the process's global scope, so they never stand in for
  // another library's.
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = fmt::format("cannot load {}: {}", soname, why ? why : "unknown error");
  }
}

void* SharedLibrary::FindSymbol(const char* symbol) {
  if (!handle_) return nullptr;
  ::dlerror();
  void* address = ::dlsym(handle_, symbol);
  if (!address && error_.empty()) error_ = fmt::format("{} has no function {}", soname_, symbol);
  return address;
}

}  // namespace Engine
