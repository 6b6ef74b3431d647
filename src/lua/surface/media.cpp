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
      .Static(
          "FromAsset",
          [](const std::shared_ptr<Engine::BundleAsset>& asset) -> ClipPtr {
            return asset ? AudioClip::FromAsset(*asset) : nullptr;
          },
          {"asset"})
      .Static(
          "FromBytes",
          [](std::string name, const std::vector<std::uint8_t>& bytes) {
            return AudioClip::LoadFromMemory(std::move(name), bytes);
          },
          {"name", "bytes"})
      .ReadOnly("name", [](AudioClip& self) { return self.name(); })
      .ReadOnly("length", &AudioClip::length)
      .ReadOnly("samples", &AudioClip::samples)
      .ReadOnly("channels", &AudioClip::channels)
      .ReadOnly("frequency", &AudioClip::frequency);

  LuaBind::Class<AudioSource>(L, "Engine.AudioSource")
      .Base<Engine::Component>()
      .Property(
          "clip", [](AudioSource& self) { return self.clip(); },
          [](AudioSource& self, ClipPtr clip) { self.SetClip(std::move(clip)); })
      .Property("loop", &AudioSource::loop, &AudioSource::SetLoop)
      .Property("volume", &AudioSource::volume, &AudioSource::SetVolume)
      .ReadOnly("isPlaying", &AudioSource::isPlaying)
      .ReadOnly("time", &AudioSource::time)
      .Method("Play", &AudioSource::Play)
      .Method("Pause", &AudioSource::Pause)
      .Method("UnPause", &AudioSource::UnPause)
      .Method("Stop", &AudioSource::Stop);
}

void RegisterAudioUnit(lua_State* L) {
  LuaBind::Class<Unit>(L, "Vorn.AudioManager.AudioUnit")
      .Method("Play", &Unit::Play)
      .Method("Stop", &Unit::Stop)
      .Method("SetPause", &Unit::SetPause)
      .Method("SetVolume", &Unit::SetVolume)
      .ReadOnly("isBgm", &Unit::isBgm)
      .Field("url", &Unit::url)
      .Field("isLoop", &Unit::isLoop)
      .Field("loadedAutoPlay", &Unit::loadedAutoPlay)
      .Field("loadDone", &Unit::loadDone)
      .Field("playEnd", &Unit::playEnd)
      .Field("playing", &Unit::playing)
      .Field("source", &Unit::source);
}

void RegisterManager(lua_State* L) {
  using Base = Singleton<AudioManager>;
  using Manager = Engine::Ref<AudioManager>;
  LuaBind::Class<Base>(L)
      .StaticProperty("Inst", []() -> Manager { return AudioManager::Inst(); })
      .ReadOnly("rootTran", [](Base& self) -> Engine::Ref<Engine::GameObject> { return self.rootTran(); });

  LuaBind::Class<AudioManager>(L, "Vorn.AudioManager")
      .Base<Base>()
      // A manager of its own works like the singleton's: a component on its own scene object,
      // so its units have an object to live under and its end detection runs every frame.
      .Constructor([]() -> Manager {
        return Engine::GameObject::Create("AudioManager")->AddComponent<AudioManager>();
      })
      .Method("OnInit", &AudioManager::OnInit)
      .Method("InitAudio", &AudioManager::InitAudio)
      .Method("LoadSound", &AudioManager::LoadSound, {"url", "call"})
      .Method("LoadMusic", &AudioManager::LoadMusic, {"url", "call"})
      .Method("StopBGMMusic", &AudioManager::StopBGMMusic)
      .Method("StopAllSound", &AudioManager::StopAllSound)
      .Method("StopSound", &AudioManager::StopSound, {"unit"})
      .Property("SoundVoice", &AudioManager::SoundVoice, &AudioManager::SetSoundVoice)
      .Property("MusicVoice", &AudioManager::MusicVoice, &AudioManager::SetMusicVoice)
      .Field("loadAuido", &AudioManager::loadAuido)
      .Field("playAudioEnd", &AudioManager::playAudioEnd)
      .Field("error", &AudioManager::error);
}

}  // namespace

void RegisterMedia(lua_State* L) {
  RegisterEngineAudio(L);
  RegisterAudioUnit(L);
  RegisterManager(L);
}

}  // namespace Vorn::Surface
