/*
 * Renders clips through OpenAL: a clip's decoded samples are copied into an OpenAL buffer when it
 * loads, and each voice drives one OpenAL source that the buffer is attached to on Start. The al
 * calls carry no device argument and act on the current context, which is why opening makes the
 * context current before any buffer or voice exists. Once the output is open, running out of
 * buffers or sources yields a null buffer or a muted voice, so the game goes on without that
 * sound.
 */
#include "openal/OpenAlBackend.h"

#include <fmt/format.h>

#include "engine/Debug.h"
#include "openal/OpenAlLibrary.h"

namespace Engine::AudioBackend {
namespace {

// The device and its context. Buffers and voices share it, so it closes only after the last
// of them is gone, whatever order the backend, clips and sources are released in.
class Device {
 public:
  Device(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {}
  // The order matters: a context is detached before it is destroyed, and a device refuses to close
  // while it still has contexts.
  ~Device() {
    OpenAl().alcMakeContextCurrent(nullptr);
    OpenAl().alcDestroyContext(context_);
    OpenAl().alcCloseDevice(device_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The query may give null, which std::string must not be built from.
  std::string name() const {
    const ALCchar* name = OpenAl().alcGetString(device_, ALC_DEVICE_SPECIFIER);
    return name ? name : "";
  }

 private:
  ALCdevice* device_;
  ALCcontext* context_;
};

class OpenAlBuffer final : public ClipBuffer {
 public:
  OpenAlBuffer(std::shared_ptr<Device> device, ALuint id) : device_(std::move(device)), id_(id) {}
  // This body runs before device_ drops its share, so the context still exists here even when this
  // buffer is the last holder.
  ~OpenAlBuffer() override { OpenAl().alDeleteBuffers(1, &id_); }
  ALuint id() const { return id_; }

 private:
  std::shared_ptr<Device> device_;
  ALuint id_;
};

class OpenAlVoice final : public Voice {
 public:
  OpenAlVoice(std::shared_ptr<Device> device, ALuint source) : device_(std::move(device)), source_(source) {}
  ~OpenAlVoice() override {
    OpenAl().alSourceStop(source_);
    OpenAl().alSourcei(source_, AL_BUFFER, 0);
    OpenAl().alDeleteSources(1, &source_);
  }

  // Looping and gain are set before the play call so that the first samples heard already have
  // them. The cast is unchecked: the buffer must come from this backend.
  void Start(const ClipBuffer* buffer, bool loop, float volume) override {
    Stop();
    const auto* al = static_cast<const OpenAlBuffer*>(buffer);
    if (!al) return;
    OpenAl().alSourcei(source_, AL_BUFFER, static_cast<ALint>(al->id()));
    OpenAl().alSourcei(source_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    OpenAl().alSourcef(source_, AL_GAIN, volume);
    OpenAl().alSourcePlay(source_);
  }
  void Pause() override { OpenAl().alSourcePause(source_); }
  // Playing a source that is not paused would start it from the beginning, so a clip that already
  // ran out on the device stays silent. A failed query leaves AL_STOPPED and does nothing.
  void Resume() override {
    ALint state = AL_STOPPED;
    OpenAl().alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) OpenAl().alSourcePlay(source_);
  }
  void Stop() override {
    // OpenAL rejects a buffer change on a playing or paused source, so the stop comes first.
    OpenAl().alSourceStop(source_);
    OpenAl().alSourcei(source_, AL_BUFFER, 0);  // lets the clip's buffer be deleted
  }
  void SetVolume(float volume) override { OpenAl().alSourcef(source_, AL_GAIN, volume); }
  void SetLoop(bool loop) override { OpenAl().alSourcei(source_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE); }

 private:
  std::shared_ptr<Device> device_;
  ALuint source_;
};

class OpenAlBackend final : public Backend {
 public:
  explicit OpenAlBackend(std::shared_ptr<Device> device) : device_(std::move(device)) {}

  bool rendersSound() const override { return true; }
  std::string deviceName() const override { return device_->name(); }

  std::unique_ptr<ClipBuffer> CreateBuffer(const Pcm& pcm) override {
    if (pcm.samples.empty() || (pcm.channels != 1 && pcm.channels != 2)) return nullptr;
    // OpenAL holds an error until it is read; this clears an older one that would otherwise be
    // blamed on the next call.
    OpenAl().alGetError();
    ALuint id = 0;
    OpenAl().alGenBuffers(1, &id);
    if (OpenAl().alGetError() != AL_NO_ERROR) {
      Debug::LogError("Audio: OpenAL could not make a buffer; the clip plays silently");
      return nullptr;
    }
    const ALenum format = pcm.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    // The size is in bytes over all channels: one second of stereo at 44100 Hz is 88200 samples,
    // 176400 bytes. OpenAL copies them, so pcm may go afterwards.
    OpenAl().alBufferData(id, format, pcm.samples.data(), static_cast<ALsizei>(pcm.samples.size() * sizeof(std::int16_t)),
                 pcm.frequency);
    if (const ALenum error = OpenAl().alGetError(); error != AL_NO_ERROR) {
      // No OpenAlBuffer owns the id yet, so it is deleted by hand.
      OpenAl().alDeleteBuffers(1, &id);
      Debug::LogError(fmt::format("Audio: OpenAL refused {} samples at {} Hz (error 0x{:x}); the clip plays silently",
                                  pcm.samples.size(), pcm.frequency, error));
      return nullptr;
    }
    return std::make_unique<OpenAlBuffer>(device_, id);
  }

  std::unique_ptr<Voice> CreateVoice() override {
    OpenAl().alGetError();
    ALuint source = 0;
    OpenAl().alGenSources(1, &source);
    if (OpenAl().alGetError() != AL_NO_ERROR) {
      Debug::LogError("Audio: OpenAL has no more voices; this source plays silently");
      return std::make_unique<MutedVoice>();
    }
    return std::make_unique<OpenAlVoice>(device_, source);
  }

 private:
  std::shared_ptr<Device> device_;
};

}  // namespace

// On success why is left untouched.
std::unique_ptr<Backend> OpenOpenAlBackend(std::string& why) {
  if (!OpenAl().error.empty()) {
    why = OpenAl().error;
    return nullptr;
  }
  ALCdevice* device = OpenAl().alcOpenDevice(nullptr);
  if (!device) {
    why = "no OpenAL device opens";
    return nullptr;
  }
  ALCcontext* context = OpenAl().alcCreateContext(device, nullptr);
  if (!context || OpenAl().alcMakeContextCurrent(context) != ALC_TRUE) {
    why = "the OpenAL device gives no context";
    if (context) OpenAl().alcDestroyContext(context);
    OpenAl().alcCloseDevice(device);
    return nullptr;
  }
  // From here Device owns both handles; the failure paths above release them themselves.
  return std::make_unique<OpenAlBackend>(std::make_shared<Device>(device, context));
}

}  // namespace Engine::AudioBackend
