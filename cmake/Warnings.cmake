# Project-wide warnings; third-party headers come in as SYSTEM includes.
add_library(vorn_warnings INTERFACE)
target_compile_options(vorn_warnings INTERFACE
  -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wno-unused-parameter
  $<$<BOOL:${VORN_WERROR}>:-Werror>)
