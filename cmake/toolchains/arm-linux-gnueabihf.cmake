# 32-bit ARM (a phone's armeabi-v7a: ARMv7-A, hard float, NEON) with Debian's
# g++-arm-linux-gnueabihf; see CrossDebian.cmake. Debian's armhf libraries use a 32-bit
# time_t and 32-bit off_t by default; the host asks for 64-bit file offsets itself.
set(VORN_TRIPLET arm-linux-gnueabihf)
set(VORN_PROCESSOR armv7l)
set(VORN_DEBIAN_ARCH armhf)
set(VORN_QEMU qemu-arm)
include("${CMAKE_CURRENT_LIST_DIR}/CrossDebian.cmake")
# GCC notes on every function that passes certain structures by value that their passing
# changed in GCC 7.1; the whole program is built by one compiler, so the notes say nothing.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
