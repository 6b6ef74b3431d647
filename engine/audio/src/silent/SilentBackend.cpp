/*
 * Supplies the backend used without a device: it has an empty name, makes no clip buffers and
 * gives out muted voices, so sources run the same code either way.
 */
#include "silent/SilentBackend.h"

namespace Engine::AudioBackend {
namespace {

class SilentBackend final : public Backend {
 public:
  bool rendersSound() const override { return false; }
  std::string deviceName() const override { return {}; }
  std::unique_ptr<ClipBuffer> CreateBuffer(const Pcm&) override { return nullptr; }
  std::unique_ptr<Voice> CreateVoice() override { return std::make_unique<MutedVoice>(); }
};

}  // namespace

std::unique_ptr<Backend> MakeSilentBackend() { return std::make_unique<SilentBackend>(); }

}  // namespace Engine::AudioBackend
