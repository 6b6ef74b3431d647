#pragma once
// The one place where the Android-side backend is chosen, at the first bridge call of the
// start-up: JNI on the VM a device handed over; else JNI on a VM the host starts when the
// build setting AndroidClassPath names a class path; else the desktop stand-in.
#include <memory>

#include "bridge/AndroidSide.h"

namespace Vorn::Exclude {

std::unique_ptr<AndroidSide> ChooseAndroidSide();

}  // namespace Vorn::Exclude
