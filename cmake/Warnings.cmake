# Project-wide warnings; third-party headers come in as SYSTEM includes.
# -Wshadow=local is GCC's; clang knows no such option (and warns about it on every file).
# GCC 12's flow-based warnings (-Wrestrict, -Warray-bounds, -Wstringop-*) fire inside
# libstdc++'s own string and vector code once -O3 inlines it, where nothing overlaps or
# overflows; they stay on in the debug and sanitizer builds and are off in the release one.
add_library(vorn_warnings INTERFACE)
target_compile_options(vorn_warnings INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Wno-unused-parameter
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>
  $<$<BOOL:${VORN_WERROR}>:-Werror>)
