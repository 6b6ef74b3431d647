// Scene files as a damaged or hand-edited Data/scene.json gives them: loading logs what it
// skips and builds the rest, with no crash, no hang and nothing left dangling once the
// scene is torn down.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/Engine.h"

namespace {

struct Probe : Engine::Behaviour {
  std::string label;
  double number = 0;
  std::int64_t integer = 0;
  bool flag = false;
  Engine::Ref<Engine::GameObject> target;
  Engine::Ref<Engine::Component> component;
  std::optional<std::string> text;
  std::size_t listed = 0;
};

void ReadAll(const Engine::FieldValue& value, Probe& p, int depth) {
  p.label = value.AsString(p.label);
  p.number = value.AsNumber(p.number);
  p.integer = value.AsInteger(p.integer);
  p.flag = value.AsBool(p.flag);
  p.target = value.AsObject();
  p.component = value.AsComponent();
  p.text = value.AsText();
  if (depth < 3) {
    for (const auto& item : value.AsList()) {
      ++p.listed;
      ReadAll(item, p, depth + 1);
    }
  }
}

// One player and one app folder for the whole run; each input builds a scene and tears it
// down again.
struct World {
  World() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-fuzz-scene-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "app/Data/Resources");
    std::ofstream(root / "app/Data/Resources/Definition.txt") << "sKey:value\r\n";
    Engine::AppFolders folders;
    folders.appDir = root / "app";
    folders.persistentDir = root / "data";
    folders.cacheDir = root / "cache";
    Engine::Application::Configure(folders);
    Engine::Debug::SetConsoleEcho(false);
    Engine::ComponentFactory::Register<Probe>("Fuzz.Probe", [](Probe& p, const Engine::Fields& fields) {
      for (const auto& name : fields.Names()) ReadAll(fields[name], p, 0);
    });
    player = std::make_unique<Engine::Player>();
  }
  ~World() {
    player.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  std::unique_ptr<Engine::Player> player;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Engine::Scene::LoadText(text, "fuzz.json");
  world.player->RunFrames(2);
  world.player->Shutdown();
  return 0;
}
