// AudioManager on real sources and generated clips: pooling and takeover, the three
// loaders, volumes with mute and restart, and end detection frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AudioApp.h"
#include "engine/AudioClip.h"
#include "engine/GameObject.h"
#include "media/AudioManager.h"

namespace {

using namespace MediaTest;
using Engine::LogType;
using Vorn::AudioManager;
using UnitPtr = AudioManager::AudioUnitPtr;

// Gives each test a manager with one music unit and six idle sound units, plus clips of 2 and 10
// seconds. Tests start sounds through LoadPlaying, advance the player by frames, then look at the
// in-use and idle lists. A unit moves between those lists as it is taken and stopped, so most
// checks compare unit pointers. `manager` comes from Inst() and is not owned here.
class AudioManagerTest : public ::testing::Test {
 protected:
  AudioManagerTest() {
    manager = AudioManager::Inst();
    manager->InitAudio();
    app.AddClip("short", 2.0);
    app.AddClip("long", 10.0);
  }

  // A loader as scripts write one: the clip by url into the source, then play.
  static void PlayingLoader(const UnitPtr& unit) {
    // Relies on LoadSound or LoadMusic having stored the url in the unit before calling the
    // loader. The clip goes in before Play, since a unit played without one is stopped on the next
    // frame.
    unit->source->SetClip(Engine::Resources::LoadAudioClip(unit->url));
    unit->Play();
  }
  void UsePlayingLoader() { manager->loadAuido = [](UnitPtr unit) { PlayingLoader(unit); }; }

  // Returns a copy, so a test may stop or start sounds while it loops over the result.
  std::vector<UnitPtr> InUse() const { return manager->unitsInUse(); }
  bool Idle(const UnitPtr& unit) const {
    const auto& idle = manager->idleUnits();
    return std::find(idle.begin(), idle.end(), unit) != idle.end();
  }
  // Starts a sound and returns the unit it was given. The lambda writes to a local by reference,
  // which works because LoadSound calls the loader before it returns.
  UnitPtr LoadPlaying(const std::string& url) {
    UnitPtr taken;
    manager->LoadSound(url, [&](UnitPtr unit) {
      PlayingLoader(unit);
      taken = unit;
    });
    return taken;
  }

  AudioApp app;
  AudioManager* manager = nullptr;
};

TEST_F(AudioManagerTest, InitAudioMakesTheMusicUnitOnceAndSixSoundUnitsPerCall) {
  Engine::GameObject* root = manager->gameObject();
  ASSERT_NE(manager->musicUnit(), nullptr);
  EXPECT_TRUE(manager->musicUnit()->isBgm);
  EXPECT_EQ(manager->musicUnit()->source->gameObject(), root->FindChild("BGM"));
  ASSERT_EQ(manager->idleUnits().size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const UnitPtr& unit = manager->idleUnits()[static_cast<std::size_t>(i)];
    EXPECT_FALSE(unit->isBgm);
    EXPECT_EQ(unit->source->gameObject()->name(), "Sound" + std::to_string(i + 1));
    EXPECT_EQ(unit->source->gameObject()->parent(), root);
  }
  const UnitPtr music = manager->musicUnit();
  // A second call adds six more sound units but keeps the music unit: 1 + 6 + 6 = 13 children
  // under the root.
  manager->InitAudio();
  EXPECT_EQ(manager->musicUnit(), music);
  EXPECT_EQ(manager->idleUnits().size(), 12u);
  EXPECT_EQ(root->children().size(), 13u);
}

TEST_F(AudioManagerTest, TheSeventhAndEighthSoundsTakeOverTheFirstUnitTaken) {
  std::vector<UnitPtr> units;
  // Six requests empty the pool, so the next one has to take a unit that is still playing.
  for (int i = 0; i < 6; ++i) units.push_back(LoadPlaying("long"));
  app.player().RunFrames(10);
  EXPECT_TRUE(manager->idleUnits().empty());

  const UnitPtr seventh = LoadPlaying("short");
  EXPECT_EQ(seventh, units[0]);
  EXPECT_EQ(InUse().front(), units[0]);  // it keeps its place at the head
  EXPECT_EQ(seventh->url, "short");
  EXPECT_EQ(seventh->source->time(), 0);
  app.player().RunFrames(10);
  const UnitPtr eighth = LoadPlaying("long");
  EXPECT_EQ(eighth, units[0]);
  // The order in use is unchanged after two takeovers. As the reused unit stays at the head, it is
  // also the next to be taken, and the other five are left to play on.
  EXPECT_EQ(InUse(), units);
  for (int i = 1; i < 6; ++i) EXPECT_TRUE(units[static_cast<std::size_t>(i)]->source->isPlaying()) << i;
}

TEST_F(AudioManagerTest, TakingOverStopsOnlyTheSourceAndLoadSoundResetsTheRequestFlags) {
  for (int i = 0; i < 6; ++i) LoadPlaying("long");
  const UnitPtr head = InUse().front();
  // These flags are set by hand to stand for an earlier use, so the checks below can tell which
  // ones LoadSound clears.
  head->isLoop = true;
  head->loadDone = true;
  head->loadedAutoPlay = true;
  UnitPtr seen;
  // This loader only records the unit and never plays it, so the state seen afterwards is what the
  // takeover left.
  manager->LoadSound("next", [&](UnitPtr unit) { seen = unit; });
  ASSERT_EQ(seen, head);
  EXPECT_FALSE(head->source->isPlaying());
  EXPECT_FALSE(head->playing);
  EXPECT_FALSE(head->loadDone);
  EXPECT_FALSE(head->playEnd);
  EXPECT_TRUE(head->isLoop);          // left from the last use, for the loader to set
  EXPECT_TRUE(head->loadedAutoPlay);
}

TEST_F(AudioManagerTest, LoadSoundRunsExactlyOneOfTheThreeLoaders) {
  int call = 0;
  int shared = 0;
  manager->loadAuido = [&](UnitPtr) { ++shared; };
  manager->LoadSound("short", [&](UnitPtr) { ++call; });
  EXPECT_EQ(call, 1);
  EXPECT_EQ(shared, 0);  // a request's own loader wins
  manager->LoadSound("short", nullptr);
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(call, 1);

  // Neither: the clip comes from the resources; loadedAutoPlay decides whether it plays.
  manager->loadAuido = nullptr;
  // A request takes the front idle unit and appends it to those in use. Setting the flag on the
  // front therefore reaches the next request, whose unit is then found at the back.
  manager->idleUnits().front()->loadedAutoPlay = true;
  manager->LoadSound("short", nullptr);
  const UnitPtr autoPlayed = InUse().back();
  EXPECT_TRUE(autoPlayed->loadDone);
  EXPECT_TRUE(autoPlayed->playing);
  EXPECT_TRUE(autoPlayed->source->isPlaying());
  EXPECT_DOUBLE_EQ(autoPlayed->source->clip()->length(), 2.0);
  // This request gets another unit, whose flag was never set: its clip is loaded but stays silent.
  // Only four of the six units are taken in this test, so no takeover mixes the flags.
  manager->LoadSound("long", nullptr);
  const UnitPtr loadedOnly = InUse().back();
  EXPECT_TRUE(loadedOnly->loadDone);
  EXPECT_FALSE(loadedOnly->playing);
  EXPECT_FALSE(loadedOnly->source->isPlaying());
}

TEST_F(AudioManagerTest, AMissingResourceStopsTheUnitAndReportsTheLoadError) {
  std::vector<std::pair<UnitPtr, std::string>> errors;
  manager->error = [&](UnitPtr unit, std::string text) { errors.emplace_back(unit, text); };
  manager->LoadSound("Sounds/none", nullptr);
  // The failed unit is stopped and returned to the pool, so a bad url does not use up one of the
  // six. Its url can still be read from the callback's argument.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].second, "资源加载错误");
  EXPECT_EQ(errors[0].first->url, "Sounds/none");
  EXPECT_TRUE(errors[0].first->playEnd);
  EXPECT_TRUE(InUse().empty());
  EXPECT_EQ(manager->idleUnits().size(), 6u);

  manager->error = nullptr;  // a missing callback is skipped
  manager->LoadMusic("Music/none", nullptr);
  EXPECT_FALSE(manager->musicUnit()->loadDone);
  EXPECT_TRUE(manager->musicUnit()->playEnd);
}

TEST_F(AudioManagerTest, SoundVolumeZeroPausesAllAndRaisingItRestartsThemAtThatVolume) {
  UsePlayingLoader();
  for (int i = 0; i < 3; ++i) manager->LoadSound("long", nullptr);
  app.player().RunFrames(30);
  // Muting pauses the sounds, but raising the volume plays them from the start instead of
  // resuming. The frames run before and during the mute make a resumed sound show a time above 0.
  manager->SetSoundVoice(0);
  for (const UnitPtr& unit : InUse()) {
    EXPECT_TRUE(unit->pause);
    EXPECT_TRUE(unit->source->isPaused());
  }
  app.player().RunFrames(30);
  manager->SetSoundVoice(0.5f);
  for (const UnitPtr& unit : InUse()) {
    EXPECT_FALSE(unit->pause);
    EXPECT_TRUE(unit->source->isPlaying());
    EXPECT_EQ(unit->source->time(), 0);  // from the beginning
    EXPECT_EQ(unit->source->volume(), 0.5f);
  }
  // Not muted any more: a new value only changes the volume.
  app.player().RunFrames(6);
  manager->SetSoundVoice(0.8f);
  for (const UnitPtr& unit : InUse()) {
    // A time above 0 proves that this change did not restart the sound; only leaving zero does
    // that.
    EXPECT_GT(unit->source->time(), 0);
    EXPECT_EQ(unit->source->volume(), 0.8f);
  }
  // Zero twice pauses once; the music is not a sound.
  manager->LoadMusic("long", [](UnitPtr unit) { PlayingLoader(unit); });
  manager->SetSoundVoice(0);
  manager->SetSoundVoice(0);
  EXPECT_TRUE(manager->musicUnit()->source->isPlaying());
}

TEST_F(AudioManagerTest, VolumesAreClampedAndMusicVolumeZeroPausesTheMusic) {
  struct Case {
    float given;
    float stored;
  };
  // The last case leaves the sound volume at 1, so the cases at zero do not leave the sounds
  // muted.
  for (const Case& c : {Case{1.7f, 1.0f}, Case{-3.0f, 0.0f}, Case{0.25f, 0.25f}, Case{NAN, 0.0f}, Case{1.0f, 1.0f}}) {
    manager->SetSoundVoice(c.given);
    EXPECT_EQ(manager->SoundVoice(), c.stored) << c.given;
  }
  manager->LoadMusic("long", [](UnitPtr unit) { PlayingLoader(unit); });
  const UnitPtr music = manager->musicUnit();
  app.player().RunFrames(12);
  // The value is clamped before the test for zero, so -0.2 mutes the music just as 0 does.
  manager->SetMusicVoice(-0.2f);
  EXPECT_EQ(manager->MusicVoice(), 0.0f);
  EXPECT_TRUE(music->pause);
  EXPECT_TRUE(music->source->isPaused());
  manager->SetMusicVoice(0.3f);
  EXPECT_TRUE(music->source->isPlaying());
  EXPECT_EQ(music->source->time(), 0);
  EXPECT_EQ(music->source->volume(), 0.3f);
  // A sound played while muted plays at volume 0 until the volume comes back.
  manager->SetSoundVoice(0);
  const UnitPtr quiet = LoadPlaying("long");
  EXPECT_EQ(quiet->source->volume(), 0.0f);
}

TEST_F(AudioManagerTest, ATwoSecondSoundEndsOnceAfterOneHundredCountedStepsALoopGoesOn) {
  std::vector<UnitPtr> ended;
  manager->playAudioEnd = [&](UnitPtr unit) { ended.push_back(unit); };
  // Frames of 1/60 s: the count is one physics step (0.02 s) per frame, not the frame's time.
  const UnitPtr once = LoadPlaying("short");
  // The lambda is called on the spot so that `looping` can be const. The loop flag is set inside
  // the loader, before Play.
  const UnitPtr looping = [&] {
    UnitPtr taken;
    manager->LoadSound("short", [&](UnitPtr unit) {
      unit->isLoop = true;
      PlayingLoader(unit);
      taken = unit;
    });
    return taken;
  }();
  // 99 steps of 0.02 s count 1.98 s, just short of the 2 s clip. The source's own clock has moved
  // only 99/60 = 1.65 s, so the manager's count, not the source, decides the end.
  app.player().RunFrames(99);
  EXPECT_TRUE(ended.empty());
  EXPECT_TRUE(once->playing);
  EXPECT_NEAR(looping->playTime, 1.98f, 1e-3);

  // The sum of float steps may reach 2.0 a step early or late, so up to three frames are allowed
  // instead of exactly one.
  ASSERT_TRUE(app.player().RunUntil([&] { return !ended.empty(); }, 3));
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], once);
  EXPECT_FALSE(once->playing);
  EXPECT_TRUE(once->playEnd);
  // By the source's clock about 1.7 s of the 2 s have passed, so it is silent because the manager
  // stopped it.
  EXPECT_FALSE(once->source->isPlaying());
  EXPECT_TRUE(Idle(once));
  EXPECT_EQ(InUse(), std::vector<UnitPtr>{looping});

  EXPECT_TRUE(looping->playing);
  EXPECT_LT(looping->playTime, 0.05f);  // restarted from 0
  // 250 steps are 5 s, long enough for the 2 s loop to come round twice more without a report.
  app.player().RunFrames(250);
  EXPECT_EQ(ended.size(), 1u);  // reported once; the loop never ends
  EXPECT_TRUE(looping->playing);
  EXPECT_TRUE(looping->source->isPlaying());
}

TEST_F(AudioManagerTest, WithAllSixInUseAFinishedSoundStillGoesBackToThePool) {
  std::vector<UnitPtr> units;
  for (int i = 0; i < 5; ++i) units.push_back(LoadPlaying("long"));
  units.push_back(LoadPlaying("short"));
  int ended = 0;
  manager->playAudioEnd = [&](UnitPtr) { ++ended; };
  // The 2 s sound needs about 100 frames; 110 leaves a margin and is far below the 500 that the 10
  // s sounds need.
  ASSERT_TRUE(app.player().RunUntil([&] { return ended == 1; }, 110));
  EXPECT_TRUE(Idle(units[5]));
  EXPECT_EQ(InUse().size(), 5u);
  // The next request takes the freed unit, not the head.
  EXPECT_EQ(LoadPlaying("short"), units[5]);
}

TEST_F(AudioManagerTest, StoppingAnIdleUnitChangesNothingAndAUnitIsIdleOnce) {
  const UnitPtr unit = LoadPlaying("long");
  const UnitPtr other = LoadPlaying("long");
  unit->Stop();
  // `auto` makes a copy here, so the later comparison is with the pool as it was before the extra
  // stops.
  const auto idleBefore = manager->idleUnits();
  manager->StopSound(unit);  // idle: not in use, nothing happens
  unit->Stop();              // a script stopping twice
  EXPECT_EQ(manager->idleUnits(), idleBefore);
  // If a second stop added the unit again, two later requests could be handed the same unit.
  EXPECT_EQ(std::count(idleBefore.begin(), idleBefore.end(), unit), 1);
  EXPECT_EQ(InUse(), std::vector<UnitPtr>{other});
  // A null unit is accepted and ignored.
  manager->StopSound(nullptr);
  manager->StopSound(other);
  EXPECT_TRUE(InUse().empty());
  EXPECT_EQ(manager->idleUnits().size(), 6u);
}

TEST_F(AudioManagerTest, StopAllSoundStopsEveryUnitLastTakenFirst) {
  std::vector<UnitPtr> units;
  for (int i = 0; i < 4; ++i) units.push_back(LoadPlaying("long"));
  manager->LoadMusic("long", [](UnitPtr unit) { PlayingLoader(unit); });
  manager->StopAllSound();
  EXPECT_TRUE(InUse().empty());
  const auto& idle = manager->idleUnits();
  ASSERT_EQ(idle.size(), 6u);
  // Two never taken, then the four in the order they were stopped: last taken first.
  EXPECT_EQ(std::vector<UnitPtr>(idle.begin() + 2, idle.end()), (std::vector<UnitPtr>{units[3], units[2], units[1], units[0]}));
  // The order checked above matters to the next requests: they take from the front, so units that
  // were never used go before those just stopped.
  for (const UnitPtr& unit : units) EXPECT_FALSE(unit->source->isPlaying());
  EXPECT_TRUE(manager->musicUnit()->source->isPlaying());
  manager->StopBGMMusic();
  EXPECT_FALSE(manager->musicUnit()->source->isPlaying());
  EXPECT_TRUE(manager->musicUnit()->playEnd);
  EXPECT_EQ(idle.size(), 6u);  // the music unit is never pooled
}

TEST_F(AudioManagerTest, ALostSourceIsStoppedAndReportedAsAResourceError) {
  const UnitPtr unit = LoadPlaying("long");
  std::vector<std::string> errors;
  manager->error = [&](UnitPtr u, std::string text) {
    EXPECT_EQ(u, unit);
    errors.push_back(text);
  };
  Engine::Destroy(unit->source->gameObject());
  // Two frames give the destruction time to take effect and the manager a walk in which to find
  // the source gone.
  app.player().RunFrames(2);
  EXPECT_EQ(errors, std::vector<std::string>{"资源错误"});
  EXPECT_FALSE(unit->playing);
  EXPECT_TRUE(Idle(unit));
  // The unit is no longer in use, so later frames do not report it again.
  app.player().RunFrames(5);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(AudioManagerTest, APlayingUnitWithoutAClipIsStoppedUnreported) {
  int reports = 0;
  manager->playAudioEnd = [&](UnitPtr) { ++reports; };
  manager->error = [&](UnitPtr, std::string) { ++reports; };
  UnitPtr unit;
  manager->LoadSound("nothing", [&](UnitPtr u) {
    u->Play();  // no clip was put in
    unit = u;
  });
  // One frame is enough for the manager to notice that there is no clip. That is neither an end
  // nor an error, so neither callback may run.
  app.player().RunFrames(1);
  EXPECT_FALSE(unit->playing);
  EXPECT_TRUE(Idle(unit));
  EXPECT_EQ(reports, 0);
}

TEST_F(AudioManagerTest, AnEndCallbackMayStartAndStopSoundsDuringTheWalk) {
  // These four start together and would all end on the same step, so the first callback changes
  // the lists while three more finished sounds are still waiting in the walk.
  for (int i = 0; i < 4; ++i) LoadPlaying("short");
  int ended = 0;
  manager->playAudioEnd = [&](UnitPtr) {
    if (++ended == 1) {
      manager->StopAllSound();
      LoadPlaying("long");
    }
  };
  ASSERT_TRUE(app.player().RunUntil([&] { return ended > 0; }, 110));
  app.player().RunFrames(1);
  // The callback stopped the other three, so they must not be reported as ended. The long sound
  // started inside it survives: one unit in use, five idle.
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(InUse().size(), 1u);
  EXPECT_EQ(InUse()[0]->url, "long");
  EXPECT_EQ(manager->idleUnits().size(), 5u);
}

// Uses no fixture, because the fixture would already have called InitAudio.
TEST(AudioManagerBeforeInit, MusicCallsAreIgnoredWithOneWarning) {
  AudioApp app;
  LogCapture log;
  AudioManager* manager = AudioManager::Inst();
  int loads = 0;
  manager->loadAuido = [&](AudioManager::AudioUnitPtr) { ++loads; };
  manager->LoadMusic("theme", nullptr);
  manager->SetMusicVoice(0);
  manager->StopBGMMusic();
  // With no units there is nothing to take, so the shared loader is not called for this sound
  // either.
  manager->LoadSound("click", nullptr);
  EXPECT_EQ(loads, 0);
  // The volume is still 1, so the ignored call did not quietly store its 0 for later.
  EXPECT_EQ(manager->MusicVoice(), 1.0f);
  EXPECT_EQ(manager->musicUnit(), nullptr);
  // Several calls come too early, but only the first, LoadMusic, is logged.
  EXPECT_EQ(log.Count(LogType::Warning, "before InitAudio; ignored"), 1);
  EXPECT_EQ(log.Count(LogType::Warning, "LoadMusic"), 1);

  manager->InitAudio();
  // The same call now reaches the shared loader, so the early calls left the manager usable.
  manager->LoadMusic("theme", nullptr);
  EXPECT_EQ(loads, 1);
  manager->SetMusicVoice(0);
  EXPECT_EQ(manager->MusicVoice(), 0.0f);
}

}  // namespace
