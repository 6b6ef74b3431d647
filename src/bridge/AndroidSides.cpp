#include "bridge/AndroidSides.h"

#include <stdexcept>
#include <string>

#if !defined(VORN_DEVICE_BUILD)
#include "bridge/DesktopAndroidSide.h"
#endif
#include "bridge/JavaVm.h"
#include "bridge/JniAndroidSide.h"

namespace Vorn::Exclude {

#if defined(VORN_DEVICE_BUILD)

// A device has no stand-in and no VM of the host's own: the app hands over its VM.
std::unique_ptr<AndroidSide> ChooseAndroidSide(std::string_view) {
  if (JavaVM* vm = HandedJavaVm()) return MakeJniAndroidSide(vm, HandedClassLoader());
  throw std::runtime_error(
      "AndroidCall: no Java VM was handed over (the app loads libvorn with System.loadLibrary, whose JNI_OnLoad "
      "hands it over)");
}

#else

std::unique_ptr<AndroidSide> ChooseAndroidSide(std::string_view classPath) {
  if (JavaVM* vm = HandedJavaVm()) return MakeJniAndroidSide(vm, HandedClassLoader());
  if (!classPath.empty()) return MakeJniAndroidSide(StartJavaVm(std::string(classPath)));
  return MakeDesktopAndroidSide();
}

#endif

}  // namespace Vorn::Exclude
