// The one place where the audio output is chosen.
#include <memory>
#include <string>

#include <fmt/format.h>

#include "Backend.h"
#include "engine/Audio.h"
#include "engine/Debug.h"
#include "openal/OpenAlBackend.h"
#include "silent/SilentBackend.h"

namespace Engine {
namespace {

struct OutputState {
  Audio::Choice requested = Audio::Choice::Auto;
  // Never destroyed: clips and sources may outlive any static that would own it, and the
  // device closes when its last user goes (or at Shutdown).
  AudioBackend::Backend* backend = nullptr;
  Audio::Output output = Audio::Output::Silent;
};

OutputState& State() {
  static OutputState state;
  return state;
}

void Open() {
  OutputState& s = State();
  std::string why = "silence was asked for";
  if (s.requested != Audio::Choice::Silent) {
    if (auto openal = AudioBackend::OpenOpenAlBackend(why)) {
      s.backend = openal.release();
      s.output = Audio::Output::OpenAL;
      Debug::Log(fmt::format("Audio: playing through the OpenAL device \"{}\"", s.backend->deviceName()));
      return;
    }
  }
  s.backend = AudioBackend::MakeSilentBackend().release();
  s.output = Audio::Output::Silent;
  const std::string line = fmt::format("Audio: silent ({}); sources keep their state on the engine clock", why);
  if (s.requested == Audio::Choice::OpenAL) {
    Debug::LogWarning(line);
  } else {
    Debug::Log(line);
  }
}

}  // namespace

namespace AudioBackend {

Backend& Current() {
  if (!State().backend) Open();
  return *State().backend;
}

}  // namespace AudioBackend

namespace Audio {

bool Choose(Choice choice) {
  OutputState& s = State();
  if (s.backend) return false;
  s.requested = choice;
  return true;
}

Output output() {
  AudioBackend::Current();
  return State().output;
}

std::string deviceName() { return AudioBackend::Current().deviceName(); }

void Shutdown() {
  OutputState& s = State();
  if (s.output == Output::Silent && s.backend) return;
  delete s.backend;
  s.backend = AudioBackend::MakeSilentBackend().release();
  s.output = Output::Silent;
}

}  // namespace Audio
}  // namespace Engine
