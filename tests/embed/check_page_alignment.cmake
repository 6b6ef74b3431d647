# Checks that every LOAD segment of LIBRARY is aligned for pages of at least 16 KB, as a
# device with 16 KB pages needs to map it. READELF is any readelf that reads LIBRARY's
# architecture (binutils' reads them all).
execute_process(COMMAND "${READELF}" -lW "${LIBRARY}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -lW ${LIBRARY} failed (${rc}): ${err}")
endif()
string(REGEX MATCHALL "\n *LOAD[^\n]*" loads "${out}")
if(NOT loads)
  message(FATAL_ERROR "${LIBRARY} has no LOAD segment in:\n${out}")
endif()
foreach(load IN LISTS loads)
  string(STRIP "${load}" load)
  # LOAD Offset VirtAddr PhysAddr FileSiz MemSiz Flg... Align: the alignment is the last field.
  string(REGEX MATCH "0x[0-9a-fA-F]+$" align "${load}")
  if(NOT align)
    message(FATAL_ERROR "${LIBRARY}: no alignment at the end of the LOAD line \"${load}\"")
  endif()
  math(EXPR value "${align}")
  if(value LESS 16384)
    message(FATAL_ERROR "${LIBRARY}: a LOAD segment is aligned to ${align} (${value} bytes); expected at least "
      "0x4000 (16 KB pages, link with -z max-page-size=16384): \"${load}\"")
  endif()
endforeach()
list(LENGTH loads count)
message(STATUS "${LIBRARY}: ${count} LOAD segments, each aligned to 16 KB or more")
