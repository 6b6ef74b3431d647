#pragma once
// The one place where the Android-side backend is chosen, at the first bridge call of the
// start-up: JNI on the VM a device handed over (finding classes through the app's class
// loader when one was handed over too); else JNI on a VM the host starts when the
// build setting AndroidClassPath names a class path; else the desktop stand-in.
#include <memory>
#include <string_view>

#include "bridge/AndroidSide.h"
#include "vorn/Settings.h"

namespace Vorn::Exclude {

// `classPath` is the build setting; tests pass their own.
std::unique_ptr<AndroidSide> ChooseAndroidSide(std::string_view classPath = Settings::AndroidClassPath);

}  // namespace Vorn::Exclude
