# `archive sample` writes a new file of the exact record bytes (no text-mode line ends), refuses
# to overwrite it, and `archive show` reads it back.
#   cmake -DTOOL=<launcher|tool> -DFILE=<path> -P archive_roundtrip.cmake
string(REPLACE "|" ";" TOOL "${TOOL}")
file(REMOVE ${FILE})
execute_process(COMMAND ${TOOL} archive sample ${FILE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sample failed: ${out}${err}")
endif()
file(SIZE ${FILE} size)
# Mix (3 units) with Input, EQ and Output: 21 + 25 + 19 + 27 bytes.
if(NOT size EQUAL 92)
  message(FATAL_ERROR "the archive has ${size} bytes, not 92")
endif()
execute_process(COMMAND ${TOOL} archive sample ${FILE} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "an existing archive was overwritten")
endif()
execute_process(COMMAND ${TOOL} archive show ${FILE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r" "" out "${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Mix \\[modified\\]\n  Input\n  EQ \\[selected\\]\n  Output\n$")
  message(FATAL_ERROR "show printed (${rc}):\n${out}${err}")
endif()
file(REMOVE ${FILE})
