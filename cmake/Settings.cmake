# Build settings: every top-level member of the settings JSON becomes a constant in
# the generated header <vorn/Settings.h>, namespace Vorn::Settings.
#   string -> inline constexpr std::string_view
#   integer -> inline constexpr long long, real -> double, bool -> bool
file(READ "${VORN_SETTINGS}" _vorn_settings_json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VORN_SETTINGS}")
string(JSON _count LENGTH "${_vorn_settings_json}")
set(_body "")
math(EXPR _last "${_count} - 1")
foreach(_i RANGE ${_last})
  string(JSON _key MEMBER "${_vorn_settings_json}" ${_i})
  if(_key MATCHES "^_")
    continue()  # "_comment" and the like
  endif()
  string(JSON _type TYPE "${_vorn_settings_json}" "${_key}")
  string(JSON _value GET "${_vorn_settings_json}" "${_key}")
  if(_type STREQUAL "STRING")
    string(APPEND _body "inline constexpr std::string_view ${_key} = R\"vornsetting(${_value})vornsetting\";\n")
  elseif(_type STREQUAL "BOOLEAN")
    if(_value)
      string(APPEND _body "inline constexpr bool ${_key} = true;\n")
    else()
      string(APPEND _body "inline constexpr bool ${_key} = false;\n")
    endif()
  elseif(_type STREQUAL "NUMBER")
    if(_value MATCHES "^-?[0-9]+$")
      string(APPEND _body "inline constexpr long long ${_key} = ${_value};\n")
    else()
      string(APPEND _body "inline constexpr double ${_key} = ${_value};\n")
    endif()
  else()
    message(FATAL_ERROR "settings: \"${_key}\" has type ${_type}; expected string, number or bool")
  endif()
endforeach()
set(VORN_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
file(CONFIGURE OUTPUT "${VORN_GENERATED_DIR}/vorn/Settings.h" CONTENT
"// Generated from ${VORN_SETTINGS} at configure time. Do not edit.
#pragma once
#include <string_view>

namespace Vorn::Settings {
${_body}}  // namespace Vorn::Settings
")
add_library(vorn_settings INTERFACE)
target_include_directories(vorn_settings INTERFACE "${VORN_GENERATED_DIR}")
