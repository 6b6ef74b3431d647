#pragma once
// The libsndfile functions clips are decoded with. A desktop build opens the library at the
// first clip (engine/SharedLibrary.h); a device build links it and takes them directly.
#include <sndfile.h>

#include <string>

namespace Engine::AudioBackend {

#define VORN_SNDFILE_FUNCTIONS(X) X(sf_open) X(sf_open_virtual) X(sf_readf_short) X(sf_close) X(sf_strerror)

struct SndfileLibrary {
#define VORN_SNDFILE_MEMBER(name) decltype(&::name) name = nullptr;
  VORN_SNDFILE_FUNCTIONS(VORN_SNDFILE_MEMBER)
#undef VORN_SNDFILE_MEMBER
  // Why the library cannot be used; "" when it can.
  std::string error;
};

// Loaded by the first call; the same table for the life of the process.
const SndfileLibrary& Sndfile();

}  // namespace Engine::AudioBackend
