# Project-wide warnings; third-party headers come in as SYSTEM includes.
# -Wshadow=local is GCC's; clang knows no such option (and warns about it on every file).
add_library(vorn_warnings INTERFACE)
target_compile_options(vorn_warnings INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Wno-unused-parameter
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<BOOL:${VORN_WERROR}>:-Werror>)
