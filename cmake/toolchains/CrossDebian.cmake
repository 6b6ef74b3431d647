# Shared part of the ARM toolchain files: Debian's cross compiler for VORN_TRIPLET, the
# libraries from Debian's multiarch folders (/usr/lib/<triplet>, headers in /usr/include),
# and qemu-user as the emulator that runs the built programs and tests on this machine.
# The including file sets VORN_TRIPLET, VORN_PROCESSOR and VORN_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${VORN_PROCESSOR}")
set(CMAKE_C_COMPILER "${VORN_TRIPLET}-gcc")
set(CMAKE_CXX_COMPILER "${VORN_TRIPLET}-g++")
set(CMAKE_LIBRARY_ARCHITECTURE "${VORN_TRIPLET}")

# The multiarch layout is the machine's own /usr: every find_* looks there, with the
# triplet's library folder chosen through CMAKE_LIBRARY_ARCHITECTURE. Programs (javac,
# readelf, python3) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads the triplet's .pc files and the architecture-independent ones only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VORN_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

find_program(VORN_QEMU_PROGRAM NAMES "${VORN_QEMU}-static" "${VORN_QEMU}" REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VORN_QEMU_PROGRAM}")

# JNI: the headers are the build machine's JDK's (jni_md.h is the same for every Linux
# processor); javac is the build machine's too. The VM the host loads at run time is the
# target's, from Debian's multiarch openjdk-17-jre-headless:<arch>, and runs under qemu-user.
set(_vorn_build_jdk /usr/lib/jvm/java-17-openjdk-amd64)
set(JAVA_INCLUDE_PATH "${_vorn_build_jdk}/include" CACHE PATH "jni.h")
set(JAVA_INCLUDE_PATH2 "${_vorn_build_jdk}/include/linux" CACHE PATH "jni_md.h")
set(JAVA_AWT_INCLUDE_PATH "${_vorn_build_jdk}/include" CACHE PATH "jawt.h")
set(JAVA_JVM_LIBRARY "/usr/lib/jvm/java-17-openjdk-${VORN_DEBIAN_ARCH}/lib/server/libjvm.so" CACHE FILEPATH "libjvm")
set(JAVA_AWT_LIBRARY "/usr/lib/jvm/java-17-openjdk-${VORN_DEBIAN_ARCH}/lib/libjawt.so" CACHE FILEPATH "libjawt")
# The target's java launcher, for java-player and the tests that load libvorn into a VM.
set(VORN_TARGET_JAVA "/usr/lib/jvm/java-17-openjdk-${VORN_DEBIAN_ARCH}/bin/java")
