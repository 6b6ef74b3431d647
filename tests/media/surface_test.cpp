// CS.Vorn.AudioManager, its AudioUnit and the engine's AudioSource and AudioClip as scripts
// reach them: a loader written in Lua puts a clip into a unit's source and plays it.
#include <gtest/gtest.h>

#include <string>

#include "AudioApp.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"
#include "media/AudioManager.h"

namespace {

using namespace MediaTest;

// Each test drives the audio classes through Lua chunks, and C++ code steps engine frames between
// chunks so that playback can advance. The app and the Lua state are built anew for each test.
// Results that a later chunk checks, such as ended, loaded and lost, are Lua globals, because a
// local disappears with its chunk.
class AudioSurfaceTest : public ::testing::Test {
 protected:
  AudioSurfaceTest() {
    // The only clip registered here, so any other path, such as Sounds/none, has nothing to load.
    // Scripts see its length as 0.5 and its name as click, the last part of the path.
    app.AddClip("Sounds/click", 0.5);
    Vorn::Surface::RegisterEngine(L);
    Vorn::Surface::RegisterMedia(L);
  }

  // A Lua error, including a failed assert, ends the chunk and becomes a non-fatal failure, so the
  // C++ statements after the call still run.
  void Run(const char* chunk) {
    try {
      LuaBind::RunChunk(L, chunk, "=test");
    } catch (const LuaBind::Error& e) {
      ADD_FAILURE() << e.what();
    }
  }

  // Declared before L, so it is built first and destroyed last: the Lua state closes while the app
  // still exists.
  AudioApp app;
  LuaBind::State L;
};

TEST_F(AudioSurfaceTest, ALuaLoaderPlaysASoundThatEndsAndIsReported) {
  Run(R"(
    local AM = CS.Vorn.AudioManager
    audio = AM.Inst
    assert(audio ~= nil and AM.Inst == audio)
    assert(audio.rootTran.name == "[Inst - AudioManager]")
    audio:OnInit()
    audio:InitAudio()
    ended, loaded = {}, {}
    audio.loadAuido = function(unit)
      local clip = CS.Engine.AudioClip.Load(unit.url)
      assert(clip ~= nil and clip.length == 0.5 and clip.name == "click", "no clip for " .. unit.url)
      unit.source.clip = clip
      unit.loadDone = true
      unit:Play()
      loaded[#loaded + 1] = unit
    end
    audio.playAudioEnd = function(unit) ended[#ended + 1] = unit end
    audio:LoadSound("Sounds/click")
    local unit = loaded[1]
    assert(unit ~= nil and unit.url == "Sounds/click" and unit.playing and not unit.isBgm)
    assert(unit.source.isPlaying and unit.source.gameObject.name == "Sound1")
  )");
  auto* manager = Vorn::AudioManager::Inst();
  // A fatal check, because the next chunk indexes ended[1], which is filled only once the sound
  // has finished.
  ASSERT_TRUE(app.player().RunUntil([&] { return manager->unitsInUse().empty(); }, 40));
  Run(R"(
    assert(#ended == 1 and ended[1] == loaded[1], "the same unit, reported once")
    assert(ended[1].playEnd and not ended[1].playing and not ended[1].source.isPlaying)
  )");
}

TEST_F(AudioSurfaceTest, ARequestsOwnLoaderWinsAndTheFallbackReportsAMissingClip) {
  // The shared loader stays at 0 calls while the requests' own loaders bring own to 2. Later, six
  // units are all marked loadedAutoPlay because the test does not assume which one gets reused
  // after StopAllSound; the loop then requires that exactly one of the six is playing. Voices are
  // clamped to 0..1: 1.7 reads back as 1 and -0.2 as 0.
  Run(R"(
    local audio = CS.Vorn.AudioManager.Inst
    audio:InitAudio()
    local shared, own = 0, 0
    audio.loadAuido = function() shared = shared + 1 end
    audio:LoadSound("Sounds/click", function(unit) own = own + 1 end)
    assert(own == 1 and shared == 0)
    audio:LoadMusic("Music/theme", function(unit) assert(unit.isBgm) own = own + 1 end)
    assert(own == 2 and shared == 0)

    audio.loadAuido = nil
    local errors = {}
    audio.error = function(unit, text) errors[#errors + 1] = { unit = unit, text = text } end
    audio:LoadSound("Sounds/none")
    assert(#errors == 1 and errors[1].text == "资源加载错误" and errors[1].unit.url == "Sounds/none")
    audio:StopSound(errors[1].unit)  -- idle already: nothing happens

    -- The fallback plays at once where the script set loadedAutoPlay.
    local units = {}
    for i = 1, 6 do
      audio:LoadSound("x", function(u) u.loadedAutoPlay = true units[#units + 1] = u end)
    end
    audio:StopAllSound()
    audio:LoadSound("Sounds/click")
    local unit
    for _, u in ipairs(units) do if u.playing then assert(unit == nil) unit = u end end
    assert(unit and unit.loadDone and unit.source.isPlaying and unit.url == "Sounds/click")
    assert(unit.source.clip.name == "click")
    audio.SoundVoice = 1.7
    assert(audio.SoundVoice == 1)
    audio.MusicVoice = -0.2
    assert(audio.MusicVoice == 0)
    local ok, err = pcall(function() unit.isBgm = true end)
    assert(not ok and string.find(err, "isBgm is read-only", 1, true), err)
  )");
}

TEST_F(AudioSurfaceTest, AScriptMadeManagerHasItsOwnUnitsAndTheClassesHaveNoOtherConstructors) {
  Run(R"(
    local own = CS.Vorn.AudioManager()
    assert(own ~= CS.Vorn.AudioManager.Inst)
    own:InitAudio()
    local unit
    own:LoadSound("Sounds/click", function(u)
      u.source.clip = CS.Engine.AudioClip.Load(u.url)
      u.source.volume = 3
      assert(u.source.volume == 1)
      u.isLoop = true
      u:Play()
      unit = u
    end)
    assert(unit.source.loop and unit.source.isPlaying)
    assert(unit.source.gameObject.name == "Sound1")
    unit:SetPause()
    assert(not unit.source.isPlaying)
    local ok, err = pcall(CS.Vorn.AudioManager.AudioUnit)
    assert(not ok and string.find(err, "Vorn.AudioManager.AudioUnit does not have a constructor!", 1, true), err)
    -- A source can be swapped out by a script; losing it is reported as a resource error.
    lost = {}
    own.error = function(u, text) lost[#lost + 1] = text end
    unit.source = nil
  )");
  // The source was set to nil at the end of the previous chunk; one frame must be enough for
  // exactly one error to be reported.
  app.player().RunFrames(1);
  Run(R"(assert(#lost == 1 and lost[1] == "资源错误"))");
}

}  // namespace
