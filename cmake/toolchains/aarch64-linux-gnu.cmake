# 64-bit ARM (a phone's arm64-v8a) with Debian's g++-aarch64-linux-gnu; see CrossDebian.cmake.
set(VORN_TRIPLET aarch64-linux-gnu)
set(VORN_PROCESSOR aarch64)
set(VORN_DEBIAN_ARCH arm64)
set(VORN_QEMU qemu-aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/CrossDebian.cmake")
