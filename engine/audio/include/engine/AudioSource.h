#pragma once
// AudioSource: the component that plays a clip. Its state (playing, paused, position) runs
// on the engine clock, one frame at a time, whether or not a device renders it (Audio.h),
// so a test and a player see the same source. Main thread only.
//
//   stopped --Play--> playing --Pause--> paused --UnPause--> playing
//   playing: the position advances by each frame's engine time; at the clip's end it goes
//   back to 0 when looping, else the source stops. Play always starts from the beginning.
//   Stop, a new clip, or disabling the source (or deactivating its object) stops it.
#include <memory>

#include "engine/AudioClip.h"
#include "engine/Behaviour.h"

namespace Engine {

namespace AudioBackend {
class Voice;
}

class AudioSource : public Behaviour {
 public:
  AudioSource();
  ~AudioSource() override;

  const std::shared_ptr<AudioClip>& clip() const { return clip_; }
  // Stops the source first when it has been started.
  void SetClip(std::shared_ptr<AudioClip> clip);
  bool loop() const { return loop_; }
  void SetLoop(bool loop);
  float volume() const { return volume_; }
  // Clamped to 0..1.
  void SetVolume(float volume);

  // From the beginning. Without a clip, or while disabled or inactive (a warning), nothing
  // plays.
  void Play();
  // Only a playing source pauses; only a paused one resumes.
  void Pause();
  void UnPause();
  void Stop();

  bool isPlaying() const { return state_ == State::Playing; }
  bool isPaused() const { return state_ == State::Paused; }
  // Seconds from the clip's start.
  double time() const { return time_; }

  // Registers the type with the component factory as "Engine.AudioSource" (once), so a
  // scene file or AddComponent(typeName) can make one. Scene fields: "clip" (a resource
  // name), "loop", "volume".
  static void RegisterType();

 protected:
  void Update() override;
  void OnDisable() override;

 private:
  enum class State { Stopped, Playing, Paused };
  AudioBackend::Voice& voice();
  void Advance(double seconds);

  // The clip outlives the voice's use of it: voice_ is declared after clip_, so it goes first.
  std::shared_ptr<AudioClip> clip_;
  std::unique_ptr<AudioBackend::Voice> voice_;  // made at the first Play
  State state_ = State::Stopped;
  bool loop_ = false;
  float volume_ = 1.0f;
  double time_ = 0;
};

}  // namespace Engine
