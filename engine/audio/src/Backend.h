#pragma once
// The small interface behind the audio output: OpenAL (openal/) or nothing (silent/).
// Sources keep their own state on the engine clock; a backend only renders what they say.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Engine::AudioBackend {

// Decoded samples of one clip, interleaved 16-bit.
struct Pcm {
  std::vector<std::int16_t> samples;
  int channels = 0;
  int frequency = 0;
};

// What a backend keeps of one clip (an OpenAL buffer), made when the clip is loaded.
class ClipBuffer {
 public:
  virtual ~ClipBuffer() = default;
};

// One playing voice of a source. A voice keeps the buffer it plays attached only between
// Start and Stop, so a clip outlives every voice that plays it as long as its source holds
// the clip.
class Voice {
 public:
  virtual ~Voice() = default;
  // From the beginning; nullptr buffer plays nothing.
  virtual void Start(const ClipBuffer* buffer, bool loop, float volume) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  virtual void SetVolume(float volume) = 0;
  virtual void SetLoop(bool loop) = 0;
};

// Plays nothing: the voice of the silent output, and what an OpenAL source gets when the
// device has no more voices to give.
class MutedVoice final : public Voice {
 public:
  void Start(const ClipBuffer*, bool, float) override {}
  void Pause() override {}
  void Resume() override {}
  void Stop() override {}
  void SetVolume(float) override {}
  void SetLoop(bool) override {}
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Whether clips need their samples: a silent output needs only their lengths, so clips
  // are not decoded for it.
  virtual bool rendersSound() const = 0;
  virtual std::string deviceName() const = 0;
  virtual std::unique_ptr<ClipBuffer> CreateBuffer(const Pcm& pcm) = 0;
  virtual std::unique_ptr<Voice> CreateVoice() = 0;
};

// The output chosen at first use (Audio.h); never null.
Backend& Current();

}  // namespace Engine::AudioBackend
