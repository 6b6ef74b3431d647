/*
 * Lets scene files create the start-up components by type name. The registrations for Game and
 * Main carry a function that copies scene fields onto the component; a field absent from the scene
 * leaves the member's default in place.
 */
#include "core/CoreComponents.h"

#include <string>

#include "core/Game.h"
#include "core/GameHelper.h"
#include "core/ToolBar.h"
#include "engine/Debug.h"
#include "engine/Scene.h"

namespace Vorn {
namespace {

using Engine::ComponentFactory;
using Engine::Fields;

// Strings are matched with their case and integers must be 0 or 1. Anything else, such as
// "release", 2 or 1.0, logs an error and returns `fallback`, which for Main is the model it
// already holds.
AppMgr::LauncModel ReadModel(const Engine::FieldValue& value, AppMgr::LauncModel fallback) {
  if (value.raw() && value.raw()->is_string()) {
    const std::string text = value.AsString();
    if (text == "Developer") return AppMgr::LauncModel::Developer;
    if (text == "Release") return AppMgr::LauncModel::Release;
  } else if (value.raw() && value.raw()->is_number_integer()) {
    const auto n = value.AsInteger();
    if (n == 0) return AppMgr::LauncModel::Developer;
    if (n == 1) return AppMgr::LauncModel::Release;
  }
  Engine::Debug::LogError(value.where() + ": expected 0, 1, \"Developer\" or \"Release\"");
  return fallback;
}

template <class T>
void RegisterOnce(const char* typeName, std::function<void(T&, const Fields&)> apply = {}) {
  // The test makes repeated calls harmless, and an empty `apply` is passed on for types that take
  // no fields.
  if (!ComponentFactory::IsRegistered(typeName)) ComponentFactory::Register<T>(typeName, std::move(apply));
}

}  // namespace

void RegisterCoreComponents() {
  RegisterOnce<::Exclude::Game>("Exclude.Game", [](::Exclude::Game& game, const Fields& fields) {
    if (fields.Has("obj")) game.obj = fields["obj"].AsObject();
  });
  RegisterOnce<::Exclude::Main>("Exclude.Main", [](::Exclude::Main& main, const Fields& fields) {
    if (fields.Has("obj")) main.obj = fields["obj"].AsObject();
    if (fields.Has("model")) main.model = ReadModel(fields["model"], main.model);
  });
  RegisterOnce<Exclude::GameHelper>("Vorn.Exclude.GameHelper");
  RegisterOnce<Exclude::ToolBar>("Vorn.Exclude.ToolBar");
}

}  // namespace Vorn
