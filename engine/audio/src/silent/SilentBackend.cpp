#include "silent/SilentBackend.h"

namespace Engine::AudioBackend {
namespace {

class SilentVoice final : public Voice {
 public:
  void Start(const ClipBuffer*, bool, float) override {}
  void Pause() override {}
  void Resume() override {}
  void Stop() override {}
  void SetVolume(float) override {}
  void SetLoop(bool) override {}
};

class SilentBackend final : public Backend {
 public:
  bool rendersSound() const override { return false; }
  std::string deviceName() const override { return {}; }
  std::unique_ptr<ClipBuffer> CreateBuffer(const Pcm&) override { return nullptr; }
  std::unique_ptr<Voice> CreateVoice() override { return std::make_unique<SilentVoice>(); }
};

}  // namespace

std::unique_ptr<Backend> MakeSilentBackend() { return std::make_unique<SilentBackend>(); }

}  // namespace Engine::AudioBackend
