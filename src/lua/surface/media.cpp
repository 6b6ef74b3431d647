// What scripts reach of music and sounds: CS.Vorn.AudioManager with the singleton members
// Inst and rootTran, CS.Vorn.AudioManager.AudioUnit, and the engine's CS.Engine.AudioSource
// and CS.Engine.AudioClip, so a loader written in Lua can put a clip into a unit's source
// and play it. The manager and sources cross as engine handles (nil once destroyed); units
// and clips are shared with the script, one Lua value per unit.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/AssetBundle.h"
#include "engine/AudioClip.h"
#include "engine/AudioSource.h"
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "lua/EngineHandles.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"
#include "media/AudioManager.h"

namespace Vorn::Surface {
namespace {

using Engine::AudioClip;
using Engine::AudioSource;
using Unit = AudioManager::AudioUnit;
using ClipPtr = std::shared_ptr<AudioClip>;

void RegisterEngineAudio(lua_State* L) {
  // Scene files and GameObject:AddComponent("Engine.AudioSource") make sources by name.
  AudioSource::RegisterType();

  LuaBind::Class<AudioClip>(L, "Engine.AudioClip")
      .Static("Load", [](std::string_view path) { return Engine::Resources::LoadAudioClip(path); }, {"path"})
      .Doc("a clip from the app's resources by path, or nil")
      .Static(
          "FromAsset",
          [](const std::shared_ptr<Engine::BundleAsset>& asset) -> ClipPtr {
            return asset ? AudioClip::FromAsset(*asset) : nullptr;
          },
          {"asset"})
      .Doc("a clip decoded from a bundle asset, or nil")
      .Static(
          "FromBytes",
          [](std::string name, const std::vector<std::uint8_t>& bytes) {
            return AudioClip::LoadFromMemory(std::move(name), bytes);
          },
          {"name", "bytes"})
      .Doc("a clip named name decoded from the bytes of a sound file, or nil")
      .ReadOnly("name", [](AudioClip& self) { return self.name(); })
      .Doc("the clip's name")
      .ReadOnly("length", &AudioClip::length)
      .Doc("the clip's length in seconds")
      .ReadOnly("samples", &AudioClip::samples)
      .Doc("the number of sample frames")
      .ReadOnly("channels", &AudioClip::channels)
      .Doc("the number of channels")
      .ReadOnly("frequency", &AudioClip::frequency)
      .Doc("the sample rate in Hz");

  LuaBind::Class<AudioSource>(L, "Engine.AudioSource")
      .Base<Engine::Component>()
      .Property(
          "clip", [](AudioSource& self) { return self.clip(); },
          [](AudioSource& self, ClipPtr clip) { self.SetClip(std::move(clip)); })
      .Doc("the clip the source plays")
      .Property("loop", &AudioSource::loop, &AudioSource::SetLoop)
      .Doc("whether the clip starts again when it ends")
      .Property("volume", &AudioSource::volume, &AudioSource::SetVolume)
      .Doc("the volume, 0 to 1")
      .ReadOnly("isPlaying", &AudioSource::isPlaying)
      .Doc("whether the source is playing (false while paused)")
      .ReadOnly("time", &AudioSource::time)
      .Doc("the play position in seconds")
      .Method("Play", LuaBind::Fn<&AudioSource::Play>)
      .Doc("plays the clip from its start")
      .Method("Pause", LuaBind::Fn<&AudioSource::Pause>)
      .Doc("pauses at the current position")
      .Method("UnPause", LuaBind::Fn<&AudioSource::UnPause>)
      .Doc("goes on from where Pause stopped")
      .Method("Stop", LuaBind::Fn<&AudioSource::Stop>)
      .Doc("stops and goes back to the start");
}

void RegisterAudioUnit(lua_State* L) {
  LuaBind::Class<Unit>(L, "Vorn.AudioManager.AudioUnit")
      .Method("Play", LuaBind::Fn<&Unit::Play>)
      .Doc("plays the unit's clip from its start")
      .Method("Stop", LuaBind::Fn<&Unit::Stop>)
      .Doc("stops the unit")
      .Method("SetPause", LuaBind::Fn<&Unit::SetPause>)
      .Doc("pauses the unit")
      .Method("SetVolume", LuaBind::Fn<&Unit::SetVolume>)
      .Doc("sets the unit's volume, 0 to 1")
      .ReadOnly("isBgm", &Unit::isBgm)
      .Doc("whether the unit is the music unit")
      .Field("url", &Unit::url)
      .Doc("the name the clip was loaded by")
      .Field("isLoop", &Unit::isLoop)
      .Doc("whether the clip starts again when it ends")
      .Field("loadedAutoPlay", &Unit::loadedAutoPlay)
      .Doc("whether the unit plays as soon as its clip is loaded")
      .Field("loadDone", &Unit::loadDone)
      .Doc("whether the clip has been loaded")
      .Field("playEnd", &Unit::playEnd)
      .Doc("whether the clip has played to its end")
      .Field("playing", &Unit::playing)
      .Doc("whether the unit is playing")
      .Field("source", &Unit::source)
      .Doc("the engine audio source that plays the unit");
}

void RegisterManager(lua_State* L) {
  using Base = Singleton<AudioManager>;
  using Manager = Engine::Ref<AudioManager>;
  LuaBind::Class<Base>(L)
      .StaticProperty("Inst", []() -> Manager { return AudioManager::Inst(); })
      .Doc("the app's one manager, made with its own scene object on first use; the same object every time")
      .ReadOnly("rootTran", [](Base& self) -> Engine::Ref<Engine::GameObject> { return self.rootTran(); })
      .Doc("the scene object that carries the manager; it survives scene changes");

  LuaBind::Class<AudioManager>(L, "Vorn.AudioManager")
      .Base<Base>()
      // A manager of its own works like the singleton's: a component on its own scene object,
      // so its units have an object to live under and its end detection runs every frame.
      .Constructor([]() -> Manager {
        return Engine::GameObject::Create("AudioManager")->AddComponent<AudioManager>();
      })
      .Method("OnInit", LuaBind::Fn<&AudioManager::OnInit>)
      .Doc("does nothing; InitAudio prepares the units")
      .Method("InitAudio", LuaBind::Fn<&AudioManager::InitAudio>)
      .Doc("makes the music unit (once) and a set of sound units; call it before loading")
      .Method("LoadSound", LuaBind::Fn<&AudioManager::LoadSound>, {"url", "call"})
      .Doc("takes a sound unit for url and has its clip loaded: by call(unit) when given, else by loadAuido, else from the resources")
      .Method("LoadMusic", LuaBind::Fn<&AudioManager::LoadMusic>, {"url", "call"})
      .Doc("the same for the music unit; the music playing now is left to the loader")
      .Method("StopBGMMusic", LuaBind::Fn<&AudioManager::StopBGMMusic>)
      .Doc("stops the music unit")
      .Method("StopAllSound", LuaBind::Fn<&AudioManager::StopAllSound>)
      .Doc("stops every sound unit")
      .Method("StopSound", LuaBind::Fn<&AudioManager::StopSound>, {"unit"})
      .Doc("stops unit if it is in use")
      .Property("SoundVoice", &AudioManager::SoundVoice, &AudioManager::SetSoundVoice)
      .Doc("the volume of sounds, 0 to 1, kept in the preferences")
      .Property("MusicVoice", &AudioManager::MusicVoice, &AudioManager::SetMusicVoice)
      .Doc("the volume of the music, 0 to 1, kept in the preferences")
      .Field("loadAuido", &AudioManager::loadAuido)
      .Doc("a loader of your own for clips: loadAuido(unit) puts a clip into the unit's source")
      .Field("playAudioEnd", &AudioManager::playAudioEnd)
      .Doc("called with a sound unit whose clip has played to its end")
      .Field("error", &AudioManager::error)
      .Doc("called with the unit and a message when a clip cannot be loaded or a source was lost");
}

}  // namespace

void RegisterMedia(lua_State* L) {
  RegisterEngineAudio(L);
  RegisterAudioUnit(L);
  RegisterManager(L);
}

}  // namespace Vorn::Surface
