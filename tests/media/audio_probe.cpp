// media_audio_probe: plays one clip through the engine audio on the real clock, then closes
// the output so that everything it rendered is flushed. The output test runs it as a child
// process, because OpenAL reads its configuration (which driver, which wave file) when the
// library loads.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "engine/Application.h"
#include "engine/Audio.h"
#include "engine/AudioClip.h"
#include "engine/AudioSource.h"
#include "engine/GameObject.h"
#include "engine/Player.h"

int main(int argc, char** argv) {
  CLI::App cli{"Plays one clip through the engine audio, then closes the audio output"};
  std::string clipPath;
  std::string output = "auto";
  double seconds = 0;
  cli.add_option("clip", clipPath, "The sound file to play")->required()->check(CLI::ExistingFile);
  cli.add_option("--output", output, "auto, openal or silent")->check(CLI::IsMember({"auto", "openal", "silent"}));
  cli.add_option("--seconds", seconds, "How long to run the player (default: the clip's length)");
  CLI11_PARSE(cli, argc, argv);

  Engine::Audio::Choose(output == "openal"   ? Engine::Audio::Choice::OpenAL
                        : output == "silent" ? Engine::Audio::Choice::Silent
                                             : Engine::Audio::Choice::Auto);
  const std::filesystem::path folder = std::filesystem::path(clipPath).parent_path();
  Engine::AppFolders folders;
  folders.appDir = folder / "probe-app";
  folders.persistentDir = folder / "probe-data";
  folders.cacheDir = folder / "probe-cache";
  Engine::Application::Configure(folders);
  {
    Engine::Player player;
    auto clip = Engine::AudioClip::LoadFromFile(clipPath);
    if (!clip) {
      std::cerr << "media_audio_probe: \"" << clipPath << "\" is not a playable clip\n";
      return 1;
    }
    auto* source = Engine::GameObject::Create("Probe")->AddComponent<Engine::AudioSource>();
    source->SetClip(clip);
    source->Play();
    Engine::Player::Limits limits;
    limits.seconds = seconds > 0 ? seconds : clip->length();
    player.Run(limits);
    std::cout << "played " << clip->length() << " s; still playing: " << (source->isPlaying() ? "yes" : "no") << "\n";
  }
  Engine::Audio::Shutdown();
  return 0;
}
