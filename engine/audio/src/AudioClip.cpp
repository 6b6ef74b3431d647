#include "engine/AudioClip.h"

#include "SndfileLibrary.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "Backend.h"
#include "engine/Application.h"
#include "engine/Resources.h"
#include "engine/AssetBundle.h"
#include "engine/Debug.h"
#include "engine/Resources.h"

namespace Engine {

struct AudioClip::Info {
  std::int64_t samples = 0;
  int channels = 0;
  int frequency = 0;
};

namespace {

// sf_open_virtual over bytes that stay put for the whole decode.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  sf_count_t position = 0;

  static sf_count_t Length(void* self) { return static_cast<sf_count_t>(Of(self).bytes.size()); }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    MemoryFile& f = Of(self);
    const sf_count_t size = static_cast<sf_count_t>(f.bytes.size());
    sf_count_t target = offset;
    if (whence == SEEK_CUR) target += f.position;
    if (whence == SEEK_END) target += size;
    f.position = std::clamp<sf_count_t>(target, 0, size);
    return f.position;
  }
  static sf_count_t Read(void* out, sf_count_t count, void* self) {
    MemoryFile& f = Of(self);
    const sf_count_t left = static_cast<sf_count_t>(f.bytes.size()) - f.position;
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, left);
    if (n > 0) std::memcpy(out, f.bytes.data() + f.position, static_cast<std::size_t>(n));
    f.position += n;
    return n;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* self) { return Of(self).position; }
  static MemoryFile& Of(void* self) { return *static_cast<MemoryFile*>(self); }
};

// An open libsndfile handle, closed on every path out.
class SoundFile {
 public:
  // With no libsndfile to read it, the file stays unopened and Why() says so.
  explicit SoundFile(const std::filesystem::path& file) {
    if (Library().error.empty()) handle_ = Library().sf_open(file.c_str(), SFM_READ, &info_);
  }
  explicit SoundFile(MemoryFile& memory) {
    static SF_VIRTUAL_IO io{&MemoryFile::Length, &MemoryFile::Seek, &MemoryFile::Read, &MemoryFile::Write,
                            &MemoryFile::Tell};
    if (Library().error.empty()) handle_ = Library().sf_open_virtual(&io, SFM_READ, &info_, &memory);
  }
  ~SoundFile() {
    if (handle_) Library().sf_close(handle_);
  }
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  static const AudioBackend::SndfileLibrary& Library() { return AudioBackend::Sndfile(); }
  // Why the last open or read failed.
  std::string Why() const {
    return Library().error.empty() ? Library().sf_strerror(handle_) : Library().error;
  }

  SNDFILE* handle() const { return handle_; }
  const SF_INFO& info() const { return info_; }

 private:
  SF_INFO info_{};
  SNDFILE* handle_ = nullptr;
};

// The clip's length and format, and its decoded samples when the output wants them. Logs
// and returns nothing when the sound cannot be used.
std::shared_ptr<AudioClip> Decode(std::string name, const SoundFile& file, std::string_view origin) {
  if (!file.handle()) {
    Debug::LogError(fmt::format("AudioClip: {} is not a readable sound: {}", origin, file.Why()));
    return nullptr;
  }
  const SF_INFO& info = file.info();
  if (info.channels != 1 && info.channels != 2) {
    Debug::LogError(fmt::format("AudioClip: {} has {} channels; expected 1 or 2", origin, info.channels));
    return nullptr;
  }
  if (info.samplerate <= 0 || info.frames < 0 || info.frames == std::numeric_limits<sf_count_t>::max()) {
    Debug::LogError(fmt::format("AudioClip: {} has no known length (rate {} Hz)", origin, info.samplerate));
    return nullptr;
  }
  AudioClip::Info clip{info.frames, info.channels, info.samplerate};

  std::unique_ptr<AudioBackend::ClipBuffer> buffer;
  AudioBackend::Backend& output = AudioBackend::Current();
  if (output.rendersSound() && info.frames > 0) {
    AudioBackend::Pcm pcm;
    pcm.channels = info.channels;
    pcm.frequency = info.samplerate;
    pcm.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t read = SoundFile::Library().sf_readf_short(file.handle(), pcm.samples.data(), info.frames);
    if (read <= 0) {
      Debug::LogError(fmt::format("AudioClip: {} has no readable samples: {}", origin, file.Why()));
      return nullptr;
    }
    // A damaged tail: keep what decoded; the length stays the header's so that every output
    // reports the same length.
    pcm.samples.resize(static_cast<std::size_t>(read) * static_cast<std::size_t>(info.channels));
    buffer = output.CreateBuffer(pcm);
  }
  return std::make_shared<AudioClip>(std::move(name), clip, std::move(buffer));
}

std::string Stem(const std::filesystem::path& file) { return file.stem().string(); }

}  // namespace

AudioClip::AudioClip(std::string name, const Info& info, std::unique_ptr<AudioBackend::ClipBuffer> buffer)
    : name_(std::move(name)),
      samples_(info.samples),
      channels_(info.channels),
      frequency_(info.frequency),
      buffer_(std::move(buffer)) {}

AudioClip::~AudioClip() = default;

std::shared_ptr<AudioClip> AudioClip::LoadFromFile(const std::filesystem::path& file) {
  SoundFile sound(file);
  return Decode(Stem(file), sound, fmt::format("\"{}\"", file.string()));
}

std::shared_ptr<AudioClip> AudioClip::LoadFromMemory(std::string name, std::span<const std::uint8_t> bytes) {
  MemoryFile memory{bytes};
  SoundFile sound(memory);
  const std::string origin = fmt::format("\"{}\" ({} bytes in memory)", name, bytes.size());
  return Decode(std::move(name), sound, origin);
}

std::shared_ptr<AudioClip> AudioClip::FromAsset(const BundleAsset& asset) {
  if (!asset.isLoaded()) {
    Debug::LogError(fmt::format("AudioClip: the asset \"{}\" was released with its bundle", asset.name()));
    return nullptr;
  }
  return LoadFromMemory(Stem(asset.name()), asset.bytes());
}

namespace Resources {

std::shared_ptr<AudioClip> LoadAudioClip(std::string_view name) {
  // Scripts ask for the same few sounds over and over: while a clip lives, it is the answer.
  // A package does not change while the game runs, so its clips are known by the name asked
  // for and found before the member is read and inflated again; a file by its path. Entries
  // of released clips are dropped as new ones come in.
  static std::unordered_map<std::string, std::weak_ptr<AudioClip>> loaded;
  auto cached = [](const std::string& key) -> std::shared_ptr<AudioClip> {
    auto it = loaded.find(key);
    return it == loaded.end() ? nullptr : it->second.lock();
  };

  std::optional<FoundFile> member;
  std::optional<std::filesystem::path> file;
  std::string key;
  if (Application::packaged()) {
    key = "package:" + std::string(name);
    if (auto clip = cached(key)) return clip;
    member = ReadFile(name, {".wav", ".ogg", ".oga", ".flac", ".aiff", ".mp3"});
    if (!member) return nullptr;
  } else {
    file = FindFile(name, {".wav", ".ogg", ".oga", ".flac", ".aiff", ".mp3"});
    if (!file) return nullptr;
    key = file->string();
    if (auto clip = cached(key)) return clip;
  }
  std::erase_if(loaded, [](const auto& entry) { return entry.second.expired(); });
  std::shared_ptr<AudioClip> clip =
      member ? AudioClip::LoadFromMemory(std::filesystem::path(std::string(name)).filename().string(), member->bytes)
             : AudioClip::LoadFromFile(*file);
  if (clip) loaded[key] = clip;
  return clip;
}

}  // namespace Resources
}  // namespace Engine
