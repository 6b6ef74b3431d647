#pragma once
// Stand-ins for a C library's functions, for a library the player opens when it is first
// needed rather than having the loader map it at start-up (CryptoOnFirstUse.cpp,
// ZipOnFirstUse.cpp). Each stand-in has the library's own name and the type its header
// declares, so no call site changes, and forwards to the library's function, found at the
// first call on any thread. The program does not export them (no library it links refers to
// them), so the library itself, and any library that loads it later, still binds its calls to
// its own; the test below checks both.
//
// The player links with --as-needed: once every function it calls has a stand-in, the
// library is left out of its start; one without a stand-in brings the library back, which
// tests/player/StartupLibrariesTest.cpp reports.
#include "engine/Debug.h"
#include "engine/SharedLibrary.h"

namespace VornPlayer {

// `name` in `library`; null, with the reason logged, when the library or the function is missing.
template <class Function>
Function FindOnFirstUse(Engine::SharedLibrary& library, const char* name) {
  Function function = nullptr;
  library.Find(function, name);
  if (!function) Engine::Debug::LogError(library.error());
  return function;
}

}  // namespace VornPlayer

// Defines `name (params)` forwarding `args` to the library's own; `failed` is what it
// returns when that is missing (the library's own failure value; void() for none).
#define VORN_ON_FIRST_USE(library, type, name, params, args, failed)                                 \
  extern "C" type name params {                                                                      \
    static const auto real = VornPlayer::FindOnFirstUse<decltype(&::name)>(library(), #name);        \
    return real ? real args : failed;                                                                \
  }
