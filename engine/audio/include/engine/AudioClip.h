#pragma once
// AudioClip: a sound read by libsndfile (WAV, FLAC, Ogg Vorbis and the rest it knows) from a
// file, from bytes in memory or from a bundle asset. Its length is the file's true length.
// The samples are decoded only when the audio output renders sound (Audio.h); a silent
// output needs the length alone. Clips have one or two channels. Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Engine {

class BundleAsset;

namespace AudioBackend {
class ClipBuffer;
}

class AudioClip {
 public:
  // nullptr, with an error log naming the file and the reason, when it cannot be read as
  // sound. The clip's name is the file name without its extension.
  static std::shared_ptr<AudioClip> LoadFromFile(const std::filesystem::path& file);
  static std::shared_ptr<AudioClip> LoadFromMemory(std::string name, std::span<const std::uint8_t> bytes);
  // From the bytes of an asset loaded from a bundle; nullptr (with an error log) for a
  // released asset. The clip keeps no reference to the asset.
  static std::shared_ptr<AudioClip> FromAsset(const BundleAsset& asset);

  ~AudioClip();
  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;

  const std::string& name() const { return name_; }
  double length() const { return frequency_ > 0 ? static_cast<double>(samples_) / frequency_ : 0.0; }
  std::int64_t samples() const { return samples_; }  // sample frames per channel
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }

  // What the output keeps for playing it; nullptr on a silent output.
  const AudioBackend::ClipBuffer* buffer() const { return buffer_.get(); }

  struct Info;
  AudioClip(std::string name, const Info& info, std::unique_ptr<AudioBackend::ClipBuffer> buffer);

 private:
  std::string name_;
  std::int64_t samples_ = 0;
  int channels_ = 0;
  int frequency_ = 0;
  std::unique_ptr<AudioBackend::ClipBuffer> buffer_;
};

namespace Resources {

// The clip for a resource name ("Sounds/click"): the first of <name>.wav, .ogg, .oga,
// .flac, .aiff, .mp3 in the resources folder. nullptr when there is none (no log) or it is
// not a readable sound (an error log). Loading the same file again while a clip of it is
// alive returns that clip.
std::shared_ptr<AudioClip> LoadAudioClip(std::string_view name);

}  // namespace Resources
}  // namespace Engine
