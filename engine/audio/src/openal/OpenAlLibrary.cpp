#include "openal/OpenAlLibrary.h"

#include "engine/SharedLibrary.h"

namespace Engine::AudioBackend {

namespace {

OpenAlLibrary Load() {
  OpenAlLibrary al;
#if VORN_DEVICE_BUILD
#define VORN_OPENAL_LINKED(name) al.name = &::name;
  VORN_OPENAL_FUNCTIONS(VORN_OPENAL_LINKED)
#undef VORN_OPENAL_LINKED
#else
  static SharedLibrary library("libopenal.so.1");
#define VORN_OPENAL_FOUND(name) library.Find(al.name, #name);
  VORN_OPENAL_FUNCTIONS(VORN_OPENAL_FOUND)
#undef VORN_OPENAL_FOUND
  al.error = library.error();
#endif
  return al;
}

}  // namespace

const OpenAlLibrary& OpenAl() {
  // Never destroyed: it may be called while other statics are torn down at exit (the
  // transport's and the audio output's last calls).
  static const OpenAlLibrary* al = new OpenAlLibrary(Load());
  return *al;
}

}  // namespace Engine::AudioBackend
