# No name of the public headers may be a macro of <windows.h>: a Windows host includes it in
# full, before or after the library, and a macro would silently rename (or break) what the
# library declares. Names the headers guard themselves are listed in GUARDED.
#   cmake -DCXX=<cross compiler> -DHEADERS=<header|...> -DWORK_DIR=<scratch folder> -P windows_macros.cmake
cmake_minimum_required(VERSION 3.25)
set(GUARDED GetCurrentTime RGB)

# The macros of <windows.h> (with and without UNICODE), less those of the standard headers it
# shares with every program (INT_MAX, offsetof ...).
function(defined_macros out source)
  set(probe ${WORK_DIR}/windows_macros_probe.cpp)
  file(WRITE ${probe} "${source}")
  execute_process(COMMAND ${CXX} ${ARGN} -std=c++20 -dM -E ${probe} RESULT_VARIABLE rc OUTPUT_VARIABLE text
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot preprocess ${source}: ${err}")
  endif()
  string(REGEX MATCHALL "#define [A-Za-z_][A-Za-z0-9_]*" defs "${text}")
  list(TRANSFORM defs REPLACE "^#define " "")
  set(${out} ${defs} PARENT_SCOPE)
endfunction()
set(standard "")
foreach(h cstddef climits cstdint cstdlib cstdio cstring cwchar cmath string vector memory functional)
  string(APPEND standard "#include <${h}>\n")
endforeach()
defined_macros(plain "#include <windows.h>\n")
defined_macros(unicode "#include <windows.h>\n" -DUNICODE)
defined_macros(shared "${standard}")
foreach(name IN LISTS plain unicode)
  set(macro_${name} 1) # a variable per name: a set with a fast lookup
endforeach()
foreach(name IN LISTS shared)
  unset(macro_${name})
endforeach()

set(clashes "")
string(REPLACE "|" ";" HEADERS "${HEADERS}")
foreach(header IN LISTS HEADERS)
  file(READ ${header} text)
  # Comments and string literals name nothing.
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" " " text "${text}")
  string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"" " " text "${text}")
  string(REGEX REPLACE "#[ \t]*(pragma|include|if|ifdef|ifndef|elif|else|endif|define|undef)[^\n]*" " " text "${text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" words "${text}")
  list(REMOVE_DUPLICATES words)
  foreach(w IN LISTS words)
    if(DEFINED macro_${w} AND NOT w IN_LIST GUARDED)
      list(APPEND clashes "${header}: ${w}")
    endif()
  endforeach()
endforeach()
if(clashes)
  list(JOIN clashes "\n  " text)
  message(FATAL_ERROR "names of the public headers that <windows.h> defines as macros:\n  ${text}")
endif()
list(LENGTH HEADERS n)
message(STATUS "${n} public headers checked against the macros of <windows.h>")
