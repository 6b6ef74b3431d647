#include "bridge/AndroidSides.h"

#include <string>

#include "bridge/DesktopAndroidSide.h"
#include "bridge/JavaVm.h"
#include "bridge/JniAndroidSide.h"

namespace Vorn::Exclude {

std::unique_ptr<AndroidSide> ChooseAndroidSide(std::string_view classPath) {
  if (JavaVM* vm = HandedJavaVm()) return MakeJniAndroidSide(vm, HandedClassLoader());
  if (!classPath.empty()) return MakeJniAndroidSide(StartJavaVm(std::string(classPath)));
  return MakeDesktopAndroidSide();
}

}  // namespace Vorn::Exclude
