#pragma once
// AudioManager: one music track and up to SoundMax sounds at a time for the scripts. Each
// voice is an AudioUnit around one engine audio source on its own child object ("BGM",
// "Sound1".."Sound6") under the manager's object. Sound units are pooled: a request takes an
// idle unit, or, when all are in use, takes over the unit at the head of the in-use list; a
// unit goes back to the pool when it is stopped or its clip has played to the end. Loading a
// clip is the scripts' job (a per-request callback or loadAuido); without either, the clip
// is looked up in the resources by the unit's url. A volume of 0 pauses the voices it
// governs; raising it again restarts them from the beginning.
//
// Main thread only: script calls and the per-frame end detection. Every callback runs inside
// those, synchronously; an error a callback raises reaches the caller.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Singleton.h"
#include "engine/AudioSource.h"
#include "engine/Ref.h"

namespace Vorn {

class AudioManager : public Singleton<AudioManager> {
 public:
  class AudioUnit;
  using AudioUnitPtr = std::shared_ptr<AudioUnit>;
  using UnitCallback = std::function<void(AudioUnitPtr)>;
  using ErrorCallback = std::function<void(AudioUnitPtr, std::string)>;

  static constexpr std::int32_t SoundMax = 6;
  // What `error` receives: the fallback loader found no clip; a unit's source is gone.
  static constexpr std::string_view kLoadError = "资源加载错误";
  static constexpr std::string_view kSourceError = "资源错误";

  class AudioUnit : public std::enable_shared_from_this<AudioUnit> {
   public:
    AudioUnit(AudioManager& manager, Engine::AudioSource* source, bool music);

    std::string url;              // the clip to load, as the loader understands it
    bool isLoop = false;          // applied to the source each time the unit starts playing
    bool isBgm = false;           // the music unit (read-only for scripts)
    bool loadedAutoPlay = false;  // the fallback loader plays as soon as the clip is loaded
    bool loadDone = false;
    bool playEnd = false;
    bool playing = false;
    bool pause = false;
    float playTime = 0;           // seconds counted since it started playing; drives end detection
    Engine::Ref<Engine::AudioSource> source;

    // From the beginning, at the governing volume.
    void Play();
    // Stops the source; a sound unit goes back to the idle queue (once, however often it is
    // stopped). The music unit stays where it is.
    void Stop();
    void SetPause();
    // The music volume for the music unit, the sound volume for a sound unit.
    void SetVolume();
    // Applies isLoop, starts the source from the beginning, clears pause.
    void _play();

   private:
    Engine::Ref<AudioManager> manager_;
  };

  AudioManager() = default;

  void OnInit() override;
  // Creates the music unit (once) and SoundMax more sound units (every call).
  void InitAudio();
  // Takes a sound unit for `url` and has its clip loaded: by `call` when given, else by
  // loadAuido when set, else from the resources.
  void LoadSound(const std::string& url, UnitCallback call);
  // The same for the music unit; the music playing now is left to the loader.
  void LoadMusic(const std::string& url, UnitCallback call);
  void StopBGMMusic();
  // Every sound unit in use, last taken first.
  void StopAllSound();
  // Stops `unit` only if it is in use.
  void StopSound(const AudioUnitPtr& unit);

  float SoundVoice() const { return _SoundVoice; }
  void SetSoundVoice(float value);
  float MusicVoice() const { return _MusicVoice; }
  void SetMusicVoice(float value);

  UnitCallback loadAuido;     // the scripts' loader for requests without their own
  UnitCallback playAudioEnd;  // a sound unit's clip has played to its end
  ErrorCallback error;        // load failures and lost sources

  // An idle unit moved to the in-use list, or, with all in use, the head of that list with its
  // source stopped (it keeps its place). nullptr before InitAudio.
  AudioUnitPtr _TakeSound();
  // The fallback loader: the clip by resource path `url`.
  void _AutoResourceLoad(const AudioUnitPtr& unit);

  // Read-only views for diagnostics and tests.
  const std::deque<AudioUnitPtr>& idleUnits() const { return audios; }
  const std::vector<AudioUnitPtr>& unitsInUse() const { return playingAudios; }
  const AudioUnitPtr& musicUnit() const { return _audioMusic; }

 protected:
  // End detection, once per frame.
  void Update() override;

 private:
  friend class AudioUnit;
  AudioUnitPtr MakeUnit(const std::string& name, bool music);
  void Load(const AudioUnitPtr& unit, UnitCallback& call);
  // False, with one warning for the manager's life, when there is no music unit yet.
  bool HasMusicUnit(std::string_view operation);
  void ReturnToPool(const AudioUnitPtr& unit);
  void CheckEnd(const AudioUnitPtr& unit);

  std::deque<AudioUnitPtr> audios;          // idle sound units
  std::vector<AudioUnitPtr> playingAudios;  // sound units in use, in the order they were taken
  AudioUnitPtr _audioMusic;
  float _SoundVoice = 1;
  float _MusicVoice = 1;
  bool _couldPlaySound = true;
  bool _couldPlayMusic = true;
  bool warnedBeforeInit_ = false;
};

}  // namespace Vorn
