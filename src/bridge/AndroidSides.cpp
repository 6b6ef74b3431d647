#include "bridge/AndroidSides.h"

#include <string>

#include "bridge/DesktopAndroidSide.h"
#include "bridge/JavaVm.h"
#include "bridge/JniAndroidSide.h"
#include "vorn/Settings.h"

namespace Vorn::Exclude {

std::unique_ptr<AndroidSide> ChooseAndroidSide() {
  if (JavaVM* vm = HandedJavaVm()) return MakeJniAndroidSide(vm);
  if (!Settings::AndroidClassPath.empty()) {
    return MakeJniAndroidSide(StartJavaVm(std::string(Settings::AndroidClassPath)));
  }
  return MakeDesktopAndroidSide();
}

}  // namespace Vorn::Exclude
