#include "CurlLibrary.h"

#include "engine/SharedLibrary.h"

namespace Engine {

namespace {

CurlLibrary Load() {
  CurlLibrary curl;
#if VORN_DEVICE_BUILD
#define VORN_CURL_LINKED(name) curl.name = &::curl_##name;
  VORN_CURL_FUNCTIONS(VORN_CURL_LINKED)
#undef VORN_CURL_LINKED
#else
  // The soname of libcurl's ABI since 7.16; it names no particular TLS build.
  static SharedLibrary library("libcurl.so.4");
#define VORN_CURL_FOUND(name) library.Find(curl.name, "curl_" #name);
  VORN_CURL_FUNCTIONS(VORN_CURL_FOUND)
#undef VORN_CURL_FOUND
  curl.error = library.error();
#endif
  return curl;
}

}  // namespace

const CurlLibrary& Curl() {
  // Never destroyed: it may be called while other statics are torn down at exit (the
  // transport's and the audio output's last calls).
  static const CurlLibrary* curl = new CurlLibrary(Load());
  return *curl;
}

}  // namespace Engine
