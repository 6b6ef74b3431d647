#pragma once
// Fixtures of the audio tests: sound files written by libsndfile into a temporary app
// folder, a Player on the virtual clock, and a capture of the engine log. Audio is asked to
// be silent, so a test never sounds on a machine that has speakers; the sources keep the
// same state either way.
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ProcessState.h"
#include "engine/Application.h"
#include "engine/Audio.h"
#include "engine/Debug.h"
#include "engine/Player.h"

namespace MediaTest {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vorn-media-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A sine tone of `seconds` at `hz`, amplitude 0.5, in the given libsndfile format.
struct Tone {
  double seconds = 1;
  int frequency = 8000;
  int channels = 1;
  int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  double hz = 440;
};

inline void WriteTone(const fs::path& file, const Tone& tone) {
  fs::create_directories(file.parent_path());
  SF_INFO info{};
  info.samplerate = tone.frequency;
  info.channels = tone.channels;
  info.format = tone.format;
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!out) throw std::runtime_error("WriteTone: " + file.string() + ": " + sf_strerror(nullptr));
  const auto frames = static_cast<sf_count_t>(std::llround(tone.seconds * tone.frequency));
  std::vector<float> samples(static_cast<std::size_t>(frames * tone.channels));
  for (sf_count_t i = 0; i < frames; ++i) {
    const float v = static_cast<float>(0.5 * std::sin(2 * M_PI * tone.hz * static_cast<double>(i) / tone.frequency));
    for (int c = 0; c < tone.channels; ++c) samples[static_cast<std::size_t>(i * tone.channels + c)] = v;
  }
  const sf_count_t written = sf_writef_float(out, samples.data(), frames);
  sf_close(out);
  if (written != frames) throw std::runtime_error("WriteTone: short write to " + file.string());
}

inline std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Every engine log line from construction on.
class LogCapture {
 public:
  LogCapture() {
    id_ = Engine::Debug::AddLogListener([this](const std::string& condition, const std::string&, Engine::LogType type) {
      lines.push_back({condition, type});
    });
  }
  ~LogCapture() { Engine::Debug::RemoveLogListener(id_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  int Count(Engine::LogType type, const std::string& part) const {
    int n = 0;
    for (const auto& line : lines) n += line.type == type && line.text.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  int Count(Engine::LogType type) const { return Count(type, ""); }

  struct Line {
    std::string text;
    Engine::LogType type;
  };
  std::vector<Line> lines;

 private:
  Engine::Debug::ListenerId id_ = 0;
};

// A temporary app folder (clips go to Data/Resources) with a Player on the virtual clock.
class AudioApp {
 public:
  AudioApp() {
    Engine::Audio::Choose(Engine::Audio::Choice::Silent);
    Engine::AppFolders folders;
    folders.appDir = dir_.path() / "app";
    folders.persistentDir = dir_.path() / "data";
    folders.cacheDir = dir_.path() / "cache";
    fs::create_directories(folders.appDir / "Data" / "Resources");
    Engine::Application::Configure(folders);
    player_ = std::make_unique<Engine::Player>();
  }
  ~AudioApp() {
    player_.reset();
    Vorn::ResetProcessStateForTests();
  }
  AudioApp(const AudioApp&) = delete;
  AudioApp& operator=(const AudioApp&) = delete;

  Engine::Player& player() { return *player_; }
  fs::path resources() const { return dir_.path() / "app" / "Data" / "Resources"; }
  // Writes Resources/<name>.wav (a tone of `seconds`) and returns the resource name.
  std::string AddClip(const std::string& name, double seconds) {
    Tone tone;
    tone.seconds = seconds;
    WriteTone(resources() / (name + ".wav"), tone);
    return name;
  }
  const fs::path& root() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::unique_ptr<Engine::Player> player_;
};

}  // namespace MediaTest
