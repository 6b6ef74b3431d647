// Engine audio on real files: clips of every format libsndfile writes here, from files,
// memory and bundles, and sources whose state runs on the engine clock.
#include <gtest/gtest.h>
#include <zip.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioApp.h"
#include "engine/AssetBundle.h"
#include "engine/Audio.h"
#include "engine/AudioClip.h"
#include "engine/AudioSource.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "engine/Time.h"

namespace {

using namespace MediaTest;
using Engine::AudioClip;
using Engine::AudioSource;
using Engine::LogType;

// One row of the format test: how the tone is written and what the loaded clip must report.
// `format` is a libsndfile container flag joined by OR with a sample encoding, so a new row needs
// both halves.
struct FormatCase {
  const char* file;
  int format;
  int channels;
  int frequency;
  double seconds;
};

TEST(AudioClipTest, LengthAndFormatAreTheFilesOwnForEveryFormat) {
  AudioApp app;
  const FormatCase cases[] = {
      {"mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 2.0},
      {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 0.75},
      {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, 1.5},
      {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 1.25},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.file);
    Tone tone;
    tone.seconds = c.seconds;
    tone.frequency = c.frequency;
    tone.channels = c.channels;
    tone.format = c.format;
    const fs::path file = app.root() / c.file;
    WriteTone(file, tone);

    auto clip = AudioClip::LoadFromFile(file);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->name(), fs::path(c.file).stem().string());
    EXPECT_EQ(clip->channels(), c.channels);
    EXPECT_EQ(clip->frequency(), c.frequency);
    // Encoders may round the length, so one sample period of error is allowed: 1/8000 = 0.000125 s
    // for mono16.wav, about 0.000023 s at 44100 Hz.
    EXPECT_NEAR(clip->length(), c.seconds, 1.0 / c.frequency);

    const std::vector<std::uint8_t> bytes = ReadBytes(file);
    auto fromMemory = AudioClip::LoadFromMemory("memory", bytes);
    ASSERT_NE(fromMemory, nullptr);
    // Both clips come from the same encoded bytes, so their decoded samples must match exactly,
    // even for lossy Vorbis. Only the name differs: memory has no file stem, so the caller's name
    // is used.
    EXPECT_EQ(fromMemory->samples(), clip->samples());
    EXPECT_EQ(fromMemory->name(), "memory");
  }
}

TEST(AudioClipTest, WhatIsNotAPlayableSoundGivesNoClipAndSaysWhy) {
  AudioApp app;
  LogCapture log;
  WriteText(app.root() / "text.wav", "RIFF? not really");
  Tone surround;
  surround.channels = 6;
  WriteTone(app.root() / "surround.wav", surround);

  EXPECT_EQ(AudioClip::LoadFromFile(app.root() / "text.wav"), nullptr);
  // The message must name the file and appear once, so a load that logged its failure twice would
  // fail here too.
  EXPECT_EQ(log.Count(LogType::Error, "text.wav\" is not a readable sound"), 1);
  EXPECT_EQ(AudioClip::LoadFromFile(app.root() / "surround.wav"), nullptr);
  EXPECT_EQ(log.Count(LogType::Error, "surround.wav\" has 6 channels; expected 1 or 2"), 1);
  EXPECT_EQ(AudioClip::LoadFromFile(app.root() / "missing.wav"), nullptr);
  const std::vector<std::uint8_t> garbage(100, 0x5a);
  EXPECT_EQ(AudioClip::LoadFromMemory("garbage", garbage), nullptr);
  // An empty buffer must be refused like garbage, without a crash.
  EXPECT_EQ(AudioClip::LoadFromMemory("empty", {}), nullptr);
}

TEST(AudioClipTest, ResourcesFindClipsByNameAndShareTheLiveOne) {
  AudioApp app;
  LogCapture log;
  app.AddClip("Sounds/click", 0.5);
  Tone ogg;
  ogg.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  ogg.seconds = 1;
  WriteTone(app.resources() / "Music" / "theme.ogg", ogg);

  auto click = Engine::Resources::LoadAudioClip("Sounds/click");
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->name(), "click");
  EXPECT_DOUBLE_EQ(click->length(), 0.5);
  // `click` still holds the clip, so a second load must return the same pointer, not an equal
  // copy. This is what lets many sources share one set of samples.
  EXPECT_EQ(Engine::Resources::LoadAudioClip("Sounds/click"), click);
  auto theme = Engine::Resources::LoadAudioClip("Music/theme");
  ASSERT_NE(theme, nullptr);
  EXPECT_NEAR(theme->length(), 1.0, 1e-3);

  // Absent names and names that leave the resources folder find nothing, quietly.
  for (const char* name : {"Sounds/none", "../app/Data/Resources/Sounds/click", "/Sounds/click", ""}) {
    EXPECT_EQ(Engine::Resources::LoadAudioClip(name), nullptr) << name;
  }
  EXPECT_EQ(log.Count(LogType::Error), 0);

  // A released clip is read again from its file.
  click.reset();
  auto again = Engine::Resources::LoadAudioClip("Sounds/click");
  ASSERT_NE(again, nullptr);
  EXPECT_DOUBLE_EQ(again->length(), 0.5);
}

// Writes a zip with one entry. It returns void because the ASSERT macros leave by a plain
// `return`; a failure here therefore ends only this helper, and the calling test goes on.
void WriteArchive(const fs::path& path, const std::string& entry, const std::vector<std::uint8_t>& data) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  // The last argument, 0, means libzip neither copies nor frees the buffer. The bytes are read in
  // `zip_close`, so `data` must live until then; a temporary passed by the caller does, as it
  // lasts to the end of the call.
  zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
  ASSERT_GE(zip_file_add(archive, entry.c_str(), source, ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(zip_close(archive), 0);
}

TEST(AudioClipTest, ABundleAssetBecomesAClipUntilItsBundleReleasesIt) {
  AudioApp app;
  LogCapture log;
  Tone tone;
  tone.seconds = 1.25;
  WriteTone(app.root() / "step.wav", tone);
  WriteArchive(app.root() / "sounds.ab", "Sounds/step.wav", ReadBytes(app.root() / "step.wav"));

  auto bundle = Engine::AssetBundle::LoadFromFile((app.root() / "sounds.ab").string());
  ASSERT_NE(bundle, nullptr);
  auto asset = bundle->LoadAsset("Sounds/step.wav");
  ASSERT_NE(asset, nullptr);
  auto clip = AudioClip::FromAsset(*asset);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->name(), "step");
  EXPECT_DOUBLE_EQ(clip->length(), 1.25);

  // Passing true releases the bundle's assets as well. The clip was made before this line, so it
  // shows that a clip keeps its own samples, while a new conversion of the same asset must fail
  // with an error.
  bundle->Unload(true);
  EXPECT_EQ(AudioClip::FromAsset(*asset), nullptr);
  EXPECT_EQ(log.Count(LogType::Error, "\"Sounds/step.wav\" was released with its bundle"), 1);
  EXPECT_DOUBLE_EQ(clip->length(), 1.25);  // the clip made before stays whole
}

// Frames last 0.1 s and the clip 1.0 s, so ten frames play it through and expected times can be
// read off the frame counts. `object` and `source` are plain pointers that the fixture never
// deletes; they are made once `app` exists.
class AudioSourceTest : public ::testing::Test {
 protected:
  AudioSourceTest() {
    app.player().SetFrameDelta(0.1);
    clip = Engine::Resources::LoadAudioClip(app.AddClip("tone", 1.0));
    object = Engine::GameObject::Create("Speaker");
    source = object->AddComponent<AudioSource>();
    source->SetClip(clip);
    // This frame passes before a test calls Play, so it adds nothing to the playing time.
    app.player().RunFrames(1);  // Start
  }

  AudioApp app;
  std::shared_ptr<AudioClip> clip;
  Engine::GameObject* object = nullptr;
  AudioSource* source = nullptr;
};

TEST_F(AudioSourceTest, APlayingSourceRunsOnTheEngineClockToTheClipsEnd) {
  ASSERT_NE(clip, nullptr);
  source->Play();
  EXPECT_TRUE(source->isPlaying());
  // Five frames of 0.1 s give 0.5 s; the next five reach the clip's end, where the source stops
  // and its time goes back to 0 rather than staying at 1.0.
  app.player().RunFrames(5);
  EXPECT_NEAR(source->time(), 0.5, 1e-9);
  EXPECT_TRUE(source->isPlaying());
  app.player().RunFrames(5);
  EXPECT_FALSE(source->isPlaying());
  EXPECT_EQ(source->time(), 0);
}

TEST_F(AudioSourceTest, ALoopingSourceWrapsAndKeepsPlaying) {
  source->SetLoop(true);
  source->Play();
  // 13 frames make 1.3 s; less one clip length of 1.0 s, that leaves 0.3 s.
  app.player().RunFrames(13);
  EXPECT_TRUE(source->isPlaying());
  EXPECT_NEAR(source->time(), 0.3, 1e-9);
}

TEST_F(AudioSourceTest, PauseHoldsThePlaceUnPauseGoesOnPlayStartsOver) {
  source->Play();
  app.player().RunFrames(3);
  source->Pause();
  EXPECT_FALSE(source->isPlaying());
  EXPECT_TRUE(source->isPaused());
  // Twenty frames are twice the clip's length, so a pause that let the clock run would have ended
  // the sound. After resuming, two frames lead from 0.3 to 0.5 s.
  app.player().RunFrames(20);
  EXPECT_NEAR(source->time(), 0.3, 1e-9);
  source->UnPause();
  app.player().RunFrames(2);
  EXPECT_NEAR(source->time(), 0.5, 1e-9);
  source->Play();
  EXPECT_EQ(source->time(), 0);
  EXPECT_TRUE(source->isPlaying());
  // Pausing a stopped source, or resuming a playing one, changes nothing.
  source->Stop();
  // Were a stopped source to become paused here, a later UnPause could start a sound nobody
  // played.
  source->Pause();
  EXPECT_FALSE(source->isPaused());
  source->Play();
  source->UnPause();
  EXPECT_TRUE(source->isPlaying());
}

TEST_F(AudioSourceTest, ANewClipOrDeactivationStopsItAndAnInactiveSourceDoesNotStart) {
  source->Play();
  source->SetClip(clip);  // the same clip: goes on
  EXPECT_TRUE(source->isPlaying());
  source->SetClip(nullptr);
  EXPECT_FALSE(source->isPlaying());
  source->Play();  // nothing to play
  EXPECT_FALSE(source->isPlaying());

  source->SetClip(clip);
  source->Play();
  object->SetActive(false);
  EXPECT_FALSE(source->isPlaying());
  // The capture starts after the deactivation, so the one warning counted belongs to the refused
  // Play below.
  LogCapture log;
  source->Play();
  EXPECT_FALSE(source->isPlaying());
  EXPECT_EQ(log.Count(LogType::Warning, "the source on \"Speaker\" is disabled or its object inactive"), 1);
}

TEST_F(AudioSourceTest, VolumeIsClampedToZeroOne) {
  // NaN compares false with both limits, so a plain clamp would let it through; it has to end up
  // as 0.
  const std::pair<float, float> cases[] = {{0.25f, 0.25f}, {1.5f, 1.0f}, {-2.0f, 0.0f}, {NAN, 0.0f}, {1.0f, 1.0f}};
  for (auto [given, stored] : cases) {
    source->SetVolume(given);
    EXPECT_EQ(source->volume(), stored) << given;
  }
}

TEST(AudioSourceScene, ASceneFileMakesASourceWithItsClip) {
  AudioApp app;
  app.AddClip("Sounds/bell", 0.4);
  // The scene names the component by its type string, so the type is registered before the text is
  // loaded.
  Engine::AudioSource::RegisterType();
  ASSERT_TRUE(Engine::Scene::LoadText(R"({"objects": [{"name": "Bell", "components": [
      {"type": "Engine.AudioSource", "fields": {"clip": "Sounds/bell", "loop": true, "volume": 0.5}}]}]})"));
  auto* source = Engine::GameObject::Find("Bell")->GetComponent<AudioSource>();
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->clip(), nullptr);
  EXPECT_DOUBLE_EQ(source->clip()->length(), 0.4);
  EXPECT_TRUE(source->loop());
  EXPECT_EQ(source->volume(), 0.5f);
}

TEST(AudioOutputTest, IsChosenOnceAtFirstUse) {
  AudioApp app;  // asks for silence
  EXPECT_EQ(Engine::Audio::output(), Engine::Audio::Output::Silent);
  EXPECT_EQ(Engine::Audio::deviceName(), "");
  // The output is already open by now, so the choice is refused with false and the silent output
  // stays.
  EXPECT_FALSE(Engine::Audio::Choose(Engine::Audio::Choice::OpenAL));
  EXPECT_EQ(Engine::Audio::output(), Engine::Audio::Output::Silent);
}

}  // namespace
