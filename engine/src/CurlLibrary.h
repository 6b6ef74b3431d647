#pragma once
// The libcurl functions the HTTP transport calls. A desktop build opens the library on the
// first web request (SharedLibrary.h): a run that makes none never maps it or the libraries
// it needs. A device build links it and takes the functions directly.
#include <curl/curl.h>

#include <string>

namespace Engine {

#define VORN_CURL_FUNCTIONS(X)                                                                          \
  X(global_init) X(global_cleanup) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo)          \
  X(easy_strerror) X(multi_init) X(multi_cleanup) X(multi_setopt) X(multi_add_handle)                   \
  X(multi_remove_handle) X(multi_perform) X(multi_info_read) X(multi_poll) X(multi_wakeup) X(slist_append) \
  X(slist_free_all)

struct CurlLibrary {
#define VORN_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  VORN_CURL_FUNCTIONS(VORN_CURL_MEMBER)
#undef VORN_CURL_MEMBER
  // Why the library cannot be used (it is missing, or lacks a function); "" when it can.
  std::string error;
};

// Loaded by the first call, from any thread; the same table for the life of the process.
const CurlLibrary& Curl();

}  // namespace Engine
