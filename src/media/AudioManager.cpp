#include "media/AudioManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/AudioClip.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Time.h"

namespace Vorn {
namespace {

// Out-of-range volumes are clamped; NaN (0/0 from a script) counts as silence.
float ClampVolume(float value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0f, 1.0f);
}

template <class List>
bool Contains(const List& list, const AudioManager::AudioUnitPtr& unit) {
  return std::find(list.begin(), list.end(), unit) != list.end();
}

}  // namespace

// ---- AudioUnit -------------------------------------------------------------------------

AudioManager::AudioUnit::AudioUnit(AudioManager& manager, Engine::AudioSource* source, bool music)
    : isBgm(music), source(source), manager_(&manager) {}

void AudioManager::AudioUnit::Play() {
  playTime = 0;
  playEnd = false;
  playing = true;
  SetVolume();
  _play();
}

void AudioManager::AudioUnit::_play() {
  if (Engine::AudioSource* s = source.Get()) {
    s->SetLoop(isLoop);
    s->Play();
  }
  pause = false;
}

void AudioManager::AudioUnit::SetVolume() {
  AudioManager* manager = manager_.Get();
  Engine::AudioSource* s = source.Get();
  if (!manager || !s) return;
  s->SetVolume(isBgm ? manager->_MusicVoice : manager->_SoundVoice);
}

void AudioManager::AudioUnit::SetPause() {
  pause = true;
  if (Engine::AudioSource* s = source.Get()) s->Pause();
}

void AudioManager::AudioUnit::Stop() {
  // The pool may hold the last reference; keep this unit alive while it moves.
  const AudioUnitPtr self = shared_from_this();
  if (Engine::AudioSource* s = source.Get()) s->Stop();
  playEnd = true;
  playing = false;
  pause = false;
  playTime = 0;
  if (AudioManager* manager = manager_.Get(); manager && !isBgm) manager->ReturnToPool(self);
}

// ---- AudioManager ----------------------------------------------------------------------

void AudioManager::OnInit() {}

AudioManager::AudioUnitPtr AudioManager::MakeUnit(const std::string& name, bool music) {
  Engine::GameObject* child = Engine::GameObject::Create(name, gameObject());
  return std::make_shared<AudioUnit>(*this, child->AddComponent<Engine::AudioSource>(), music);
}

void AudioManager::InitAudio() {
  if (!_audioMusic) _audioMusic = MakeUnit("BGM", true);
  for (int i = 1; i <= SoundMax; ++i) audios.push_back(MakeUnit("Sound" + std::to_string(i), false));
}

AudioManager::AudioUnitPtr AudioManager::_TakeSound() {
  if (!audios.empty()) {
    AudioUnitPtr unit = std::move(audios.front());
    audios.pop_front();
    playingAudios.push_back(unit);
    return unit;
  }
  if (playingAudios.empty()) return nullptr;
  // Every unit is in use: the oldest request gives way, and stays at the head, so repeated
  // takeovers keep reusing it while the later sounds play on.
  const AudioUnitPtr& head = playingAudios.front();
  if (Engine::AudioSource* s = head->source.Get()) s->Stop();
  return head;
}

void AudioManager::Load(const AudioUnitPtr& unit, UnitCallback& call) {
  if (call) {
    call(unit);
  } else if (loadAuido) {
    // A copy: the loader may replace loadAuido while it runs.
    UnitCallback loader = loadAuido;
    loader(unit);
  } else {
    _AutoResourceLoad(unit);
  }
}

void AudioManager::LoadSound(const std::string& url, UnitCallback call) {
  AudioUnitPtr unit = _TakeSound();
  if (!unit) {
    if (!warnedBeforeInit_) {
      warnedBeforeInit_ = true;
      Engine::Debug::LogWarning("AudioManager.LoadSound(\"" + url + "\"): no sound units before InitAudio; ignored");
    }
    return;
  }
  unit->url = url;
  unit->isBgm = false;
  unit->loadDone = false;
  unit->playEnd = false;
  unit->playing = false;
  Load(unit, call);
}

void AudioManager::LoadMusic(const std::string& url, UnitCallback call) {
  if (!HasMusicUnit("LoadMusic")) return;
  const AudioUnitPtr unit = _audioMusic;
  unit->url = url;
  unit->loadDone = false;
  unit->playEnd = false;
  unit->playing = false;
  unit->isBgm = true;
  Load(unit, call);
}

void AudioManager::_AutoResourceLoad(const AudioUnitPtr& unit) {
  if (auto clip = Engine::Resources::LoadAudioClip(unit->url)) {
    if (Engine::AudioSource* s = unit->source.Get()) s->SetClip(std::move(clip));
    unit->loadDone = true;
    if (unit->loadedAutoPlay) unit->Play();
    return;
  }
  unit->Stop();
  if (error) {
    ErrorCallback report = error;
    report(unit, std::string(kLoadError));
  }
}

bool AudioManager::HasMusicUnit(std::string_view operation) {
  if (_audioMusic) return true;
  if (!warnedBeforeInit_) {
    warnedBeforeInit_ = true;
    Engine::Debug::LogWarning("AudioManager." + std::string(operation) + ": no music unit before InitAudio; ignored");
  }
  return false;
}

void AudioManager::StopBGMMusic() {
  if (HasMusicUnit("StopBGMMusic")) _audioMusic->Stop();
}

void AudioManager::StopAllSound() {
  // Backwards, so the walk stays valid while stopped units leave the list.
  for (std::size_t i = playingAudios.size(); i > 0; --i) {
    const AudioUnitPtr unit = playingAudios[i - 1];
    unit->Stop();
  }
}

void AudioManager::StopSound(const AudioUnitPtr& unit) {
  if (unit && Contains(playingAudios, unit)) unit->Stop();
}

void AudioManager::ReturnToPool(const AudioUnitPtr& unit) {
  if (auto it = std::find(playingAudios.begin(), playingAudios.end(), unit); it != playingAudios.end()) {
    playingAudios.erase(it);
  }
  // A unit stopped twice is idle once.
  if (!Contains(audios, unit)) audios.push_back(unit);
}

void AudioManager::SetSoundVoice(float value) {
  _SoundVoice = ClampVolume(value);
  if (_SoundVoice > 0) {
    for (const AudioUnitPtr& unit : playingAudios) {
      if (!_couldPlaySound) unit->_play();
      unit->SetVolume();
    }
    _couldPlaySound = true;
  } else if (_couldPlaySound) {
    _couldPlaySound = false;
    for (const AudioUnitPtr& unit : playingAudios) unit->SetPause();
  }
}

void AudioManager::SetMusicVoice(float value) {
  if (!HasMusicUnit("MusicVoice")) return;
  _MusicVoice = ClampVolume(value);
  if (_MusicVoice > 0) {
    if (!_couldPlayMusic) _audioMusic->_play();
    _audioMusic->SetVolume();
    _couldPlayMusic = true;
  } else if (_couldPlayMusic) {
    _couldPlayMusic = false;
    _audioMusic->SetPause();
  }
}

void AudioManager::Update() {
  if (playingAudios.empty()) return;
  // Backwards, as StopAllSound does. Callbacks may start or stop other units, so the index
  // is brought back inside the list before every step.
  for (std::size_t i = playingAudios.size(); i > 0;) {
    --i;
    if (i >= playingAudios.size()) {
      i = playingAudios.size();
      continue;
    }
    const AudioUnitPtr unit = playingAudios[i];
    CheckEnd(unit);
  }
}

void AudioManager::CheckEnd(const AudioUnitPtr& unit) {
  Engine::AudioSource* s = unit->source.Get();
  if (!s) {
    unit->Stop();
    if (error) {
      ErrorCallback report = error;
      report(unit, std::string(kSourceError));
    }
    return;
  }
  if (!unit->playing || unit->pause) return;
  // A unit "playing" with nothing to play would count forever: it is stopped, unreported.
  const std::shared_ptr<Engine::AudioClip>& clip = s->clip();
  if (!clip) {
    unit->Stop();
    return;
  }
  // Counted in physics steps, one per frame, whatever the frame's own length.
  unit->playTime += static_cast<float>(Engine::Time::fixedDeltaTime());
  if (unit->playTime < clip->length()) return;
  if (!unit->isLoop) {
    unit->Stop();
    if (playAudioEnd) {
      UnitCallback report = playAudioEnd;
      report(unit);
    }
  }
  unit->playTime = 0;
}

}  // namespace Vorn
