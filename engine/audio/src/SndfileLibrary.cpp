#include "SndfileLibrary.h"

#include "engine/SharedLibrary.h"

namespace Engine::AudioBackend {

namespace {

SndfileLibrary Load() {
  SndfileLibrary sndfile;
#if VORN_DEVICE_BUILD
#define VORN_SNDFILE_LINKED(name) sndfile.name = &::name;
  VORN_SNDFILE_FUNCTIONS(VORN_SNDFILE_LINKED)
#undef VORN_SNDFILE_LINKED
#else
  static SharedLibrary library("libsndfile.so.1");
#define VORN_SNDFILE_FOUND(name) library.Find(sndfile.name, #name);
  VORN_SNDFILE_FUNCTIONS(VORN_SNDFILE_FOUND)
#undef VORN_SNDFILE_FOUND
  sndfile.error = library.error();
#endif
  return sndfile;
}

}  // namespace

const SndfileLibrary& Sndfile() {
  // Never destroyed: it may be called while other statics are torn down at exit (the
  // transport's and the audio output's last calls).
  static const SndfileLibrary* sndfile = new SndfileLibrary(Load());
  return *sndfile;
}

}  // namespace Engine::AudioBackend
