/*
 * Tracks playback by adding frame time to a position and passes each change of state on to a
 * backend voice. The voice is made on the first Play, so loop and volume set earlier are only
 * stored and reach it through Start. Nothing is read back from the voice: Advance alone decides
 * when a clip wraps or ends.
 */
#include "engine/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "Backend.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "engine/Time.h"

namespace Engine {

AudioSource::AudioSource() = default;
AudioSource::~AudioSource() = default;

AudioBackend::Voice& AudioSource::voice() {
  if (!voice_) voice_ = AudioBackend::Current().CreateVoice();
  return *voice_;
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  if (clip == clip_) return;
  // Stopping first detaches the old clip's buffer from the voice before this source lets go of
  // that clip.
  Stop();
  clip_ = std::move(clip);
}

void AudioSource::SetLoop(bool loop) {
  loop_ = loop;
  if (voice_) voice_->SetLoop(loop);
}

void AudioSource::SetVolume(float volume) {
  // NaN is tested apart because clamp would let it through; 1.7 becomes 1.
  volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  if (voice_) voice_->SetVolume(volume_);
}

void AudioSource::Play() {
  if (!clip_) return;
  if (!isActiveAndEnabled()) {
    Debug::LogWarning(fmt::format("AudioSource.Play: the source on \"{}\" is disabled or its object inactive; "
                                  "nothing plays",
                                  gameObject() ? gameObject()->name() : std::string("?")));
    return;
  }
  // Play restarts from the beginning even when the source is playing or paused.
  time_ = 0;
  state_ = State::Playing;
  voice().Start(clip_->buffer(), loop_, volume_);
}

void AudioSource::Pause() {
  if (state_ != State::Playing) return;
  state_ = State::Paused;
  voice().Pause();
}

void AudioSource::UnPause() {
  if (state_ != State::Paused) return;
  state_ = State::Playing;
  voice().Resume();
}

void AudioSource::Stop() {
  if (state_ == State::Stopped && time_ == 0) return;
  state_ = State::Stopped;
  time_ = 0;
  if (voice_) voice_->Stop();
}

void AudioSource::Advance(double seconds) {
  if (state_ != State::Playing || !clip_) return;
  time_ += seconds;
  // Within half a sample of the end is the end: summed frame times fall just short of it.
  const double length = clip_->length();
  // At 48000 Hz this is about 0.00001 s.
  const double halfSample = clip_->frequency() > 0 ? 0.5 / clip_->frequency() : 0;
  if (time_ < length - halfSample) return;
  if (loop_ && length > 0) {
    // The overshoot carries into the next round: 2.5 s in a 1 s clip continues at 0.5 s.
    time_ = std::fmod(time_, length);
  } else {
    Stop();
  }
}

void AudioSource::Update() { Advance(Time::deltaTime()); }

void AudioSource::OnDisable() { Stop(); }

void AudioSource::RegisterType() {
  constexpr const char* kTypeName = "Engine.AudioSource";
  if (ComponentFactory::IsRegistered(kTypeName)) return;
  ComponentFactory::Register<AudioSource>(kTypeName, [](AudioSource& source, const Fields& fields) {
    if (fields.Has("clip")) {
      const std::string name = fields["clip"].AsString();
      auto clip = Resources::LoadAudioClip(name);
      // The load goes on with a null clip, which makes Play do nothing.
      if (!clip) Debug::LogError(fields["clip"].where() + ": no audio clip \"" + name + "\" in the resources");
      source.SetClip(std::move(clip));
    }
    if (fields.Has("loop")) source.SetLoop(fields["loop"].AsBool());
    if (fields.Has("volume")) source.SetVolume(static_cast<float>(fields["volume"].AsNumber(1)));
  });
}

}  // namespace Engine
