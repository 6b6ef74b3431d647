#pragma once
// Names shared by the host and the game's scripts.
#include <string_view>

#include "vorn/Settings.h"

namespace Vorn {

struct Const {
  // The launch unit's name, and the scene object the Android side sends its reports to.
  static constexpr std::string_view SDKMasterFileName = "GameHelper";
  // The app's package identifier (reverse-domain), a build setting.
  static constexpr std::string_view AppPackageName = Settings::AppPackageName;
};

}  // namespace Vorn
