#pragma once
// The OpenAL functions the backend calls. A desktop build opens the library when audio is
// first used (engine/SharedLibrary.h); a device build links it and takes them directly.
#include <AL/al.h>
#include <AL/alc.h>

#include <string>

namespace Engine::AudioBackend {

#define VORN_OPENAL_FUNCTIONS(X)                                                                          \
  X(alBufferData) X(alDeleteBuffers) X(alDeleteSources) X(alGenBuffers) X(alGenSources) X(alGetError)      \
  X(alGetSourcei) X(alSourcePause) X(alSourcePlay) X(alSourceStop) X(alSourcef) X(alSourcei)                \
  X(alcCloseDevice) X(alcCreateContext) X(alcDestroyContext) X(alcGetString) X(alcMakeContextCurrent)       \
  X(alcOpenDevice)

struct OpenAlLibrary {
#define VORN_OPENAL_MEMBER(name) decltype(&::name) name = nullptr;
  VORN_OPENAL_FUNCTIONS(VORN_OPENAL_MEMBER)
#undef VORN_OPENAL_MEMBER
  // Why the library cannot be used; "" when it can.
  std::string error;
};

// Loaded by the first call; the same table for the life of the process.
const OpenAlLibrary& OpenAl();

}  // namespace Engine::AudioBackend
