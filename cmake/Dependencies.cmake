# Every third-party library comes from a Debian package; ./dev installs the missing ones.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(pugixml REQUIRED)
find_package(fmt REQUIRED)
if(VORN_STATIC_CXX_RUNTIME)
  # Every user compiles the formatting code in (it is a template library at heart), so the
  # player needs no shared library of it: that one would bring the shared C++ runtime along.
  set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS "FMT_HEADER_ONLY=1")
endif()
find_package(SQLite3 REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
if(NOT DEFINED ENV{JAVA_HOME} AND EXISTS /usr/lib/jvm/java-17-openjdk-amd64)
  set(ENV{JAVA_HOME} /usr/lib/jvm/java-17-openjdk-amd64)
endif()
if(VORN_DEVICE_BUILD)
  # libvorn alone: JNI headers only (the NDK's sysroot has them), nothing of the desktop
  # tools and tests. The app's own build compiles the Java classes in src/bridge/java.
  if(NOT ANDROID)
    find_package(JNI REQUIRED COMPONENTS JVM)
  endif()
else()
  find_package(CLI11 REQUIRED)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  # gzip for vorn-pack release --gzip and vorn-serve's precompressed files (curl decodes on
  # the device side).
  find_package(ZLIB REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(JNI REQUIRED COMPONENTS JVM)
  find_package(Java 17 REQUIRED COMPONENTS Development)
endif()

# Standalone asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(vorn_asio INTERFACE)
target_include_directories(vorn_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(vorn_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(vorn_asio INTERFACE Threads::Threads)
