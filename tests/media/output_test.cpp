// The audio output as a player process sees it: one log line naming the output, and through
// OpenAL a clip that is really rendered. OpenAL's wave driver writes what would be heard to
// a file, which the test reads back.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/Emulator.h"
#include "AudioApp.h"

namespace {

using namespace MediaTest;

struct ProbeRun {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the probe with `env` ("NAME=value ...", already quoted) in its environment.
ProbeRun RunProbe(const TempDir& dir, const std::string& env, const std::string& args) {
  const fs::path out = dir.path() / "probe.out";
  const std::string command = "env " + env + " " + VornTest::LaunchPrefix(VORN_AUDIO_PROBE) + Quote(VORN_AUDIO_PROBE) +
                              " " + args + " > " + Quote(out.string()) + " 2>&1";
  ProbeRun run;
  const int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

int CountLines(const std::string& text, const std::string& part) {
  int n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

fs::path WriteProbeClip(const TempDir& dir, double seconds) {
  Tone tone;
  tone.seconds = seconds;
  tone.frequency = 44100;
  tone.hz = 440;
  const fs::path clip = dir.path() / "tone.wav";
  WriteTone(clip, tone);
  return clip;
}

TEST(AudioOutputProcess, OpenAlRendersTheClipAndSaysSoOnce) {
  TempDir dir;
  const fs::path clip = WriteProbeClip(dir, 0.5);
  const fs::path wave = dir.path() / "rendered.wav";
  const fs::path config = dir.path() / "alsoft.conf";
  WriteText(config, "[general]\ndrivers=wave\n[wave]\nfile=" + wave.string() + "\n");

  const ProbeRun run = RunProbe(dir, "ALSOFT_CONF=" + Quote(config.string()) + " ALSOFT_DRIVERS=wave",
                                "--output openal --seconds 0.7 " + Quote(clip.string()));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(CountLines(run.output, "Audio: "), 1) << run.output;
  EXPECT_EQ(CountLines(run.output, "Audio: playing through the OpenAL device"), 1) << run.output;
  EXPECT_EQ(CountLines(run.output, "still playing: no"), 1) << run.output;

  SF_INFO info{};
  SNDFILE* in = sf_open(wave.c_str(), SFM_READ, &info);
  ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t frames = sf_readf_float(in, samples.data(), info.frames);
  sf_close(in);
  ASSERT_GT(frames, 0);

  // The first channel: where it is loud, it crosses zero twice per period of 440 Hz.
  float peak = 0;
  sf_count_t first = -1;
  sf_count_t last = -1;
  for (sf_count_t i = 0; i < frames; ++i) {
    const float v = samples[static_cast<std::size_t>(i * info.channels)];
    peak = std::max(peak, std::fabs(v));
    if (std::fabs(v) > 0.05f) {
      if (first < 0) first = i;
      last = i;
    }
  }
  ASSERT_GT(peak, 0.1f) << "the rendered file is silent";
  int crossings = 0;
  for (sf_count_t i = first + 1; i <= last; ++i) {
    const float a = samples[static_cast<std::size_t>((i - 1) * info.channels)];
    const float b = samples[static_cast<std::size_t>(i * info.channels)];
    crossings += (a < 0) != (b < 0) ? 1 : 0;
  }
  // However the device thread was scheduled, a good part of the tone is in the file; the
  // estimate is within two crossings over that part.
  const double heard = static_cast<double>(last - first) / info.samplerate;
  ASSERT_GT(heard, 0.05);
  EXPECT_NEAR(crossings / (2 * heard), 440.0, 440.0 * 0.03 + 1.0 / heard);
  EXPECT_LT(heard, 0.5 + 0.05);  // the clip's own length, not the run's
}

TEST(AudioOutputProcess, SilenceKeepsTheSameStateAndSaysSoOnce) {
  TempDir dir;
  const fs::path clip = WriteProbeClip(dir, 0.2);
  const ProbeRun run = RunProbe(dir, "ALSOFT_DRIVERS=null", "--output silent --seconds 0.4 " + Quote(clip.string()));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(CountLines(run.output, "Audio: "), 1) << run.output;
  EXPECT_EQ(CountLines(run.output, "Audio: silent (silence was asked for)"), 1) << run.output;
  EXPECT_EQ(CountLines(run.output, "still playing: no"), 1) << run.output;
}

TEST(AudioOutputProcess, AutoTakesTheDeviceThatOpens) {
  TempDir dir;
  const fs::path clip = WriteProbeClip(dir, 0.1);
  // OpenAL's null driver is a device that renders nowhere.
  const ProbeRun run = RunProbe(dir, "ALSOFT_DRIVERS=null", "--seconds 0.2 " + Quote(clip.string()));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(CountLines(run.output, "Audio: playing through the OpenAL device"), 1) << run.output;
}

}  // namespace
