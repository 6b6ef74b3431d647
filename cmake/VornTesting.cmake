# vorn_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS threaded slow])
# One GoogleTest executable; each test case becomes its own ctest entry so ctest -j
# runs them in parallel. Tests must use ephemeral ports and their own temporary folders.
include(GoogleTest)

# A cross build runs its tests under the emulator (CMAKE_CROSSCOMPILING_EMULATOR, qemu-user);
# the programs a test starts go through it too (tests/support/Emulator.h), and scripts that a
# test starts read it from VORN_EMULATOR.
set(VORN_TEST_EMULATOR_ENVIRONMENT "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(VORN_TEST_EMULATOR_ENVIRONMENT ENVIRONMENT "VORN_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
endif()
function(vorn_test_emulation target)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    target_compile_definitions(${target} PRIVATE VORN_TEST_EMULATOR="${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()
endfunction()
function(vorn_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock vorn_warnings)
  target_compile_definitions(${name} PRIVATE VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VORN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  vorn_test_emulation(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${VORN_TEST_EMULATOR_ENVIRONMENT})
  # Labels are set by a second ctest include that runs after the discovery above: passed
  # through PROPERTIES, a list of labels would be flattened and its second label read as a
  # property name.
  if(T_LABELS)
    set(_labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${_labels_file}"
      "foreach(_test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${_test}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_labels_file}")
  endif()
endfunction()

# vorn_add_bench(NAME SOURCES ... LIBS ...): a Google Benchmark executable under bench/.
function(vorn_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark vorn_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()

# vorn_library(NAME [DIR dir]): a static library of every .cpp in the current folder.
# Folders add their own dependencies with target_link_libraries afterwards. An empty
# folder still yields a library, so targets can depend on a subsystem before it exists.
function(vorn_library name)
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT _sources)
    set(_empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${_empty}" "// ${name} has no sources yet\n")
    set(_sources "${_empty}")
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC vorn_settings PRIVATE vorn_warnings)
endfunction()

# Adds every child folder of the current folder that has a CMakeLists.txt.
function(vorn_add_child_folders)
  file(GLOB _children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(_child ${_children})
    if(IS_DIRECTORY "${_child}" AND EXISTS "${_child}/CMakeLists.txt")
      add_subdirectory("${_child}")
    endif()
  endforeach()
endfunction()
