# The environment of every test that runs Python on the package: the staged package of this
# build (PYTHONPATH, the one variable a user sets too), the tool, and under the sanitizers their
# runtimes loaded first into the interpreter, which is not built with them. Leaks are left to
# the C tests, since the interpreter keeps what it allocates until it exits.
set(TESMAR_PYTHON /usr/bin/python3)
set(TESMAR_PYTHON_TEST_ENV "PYTHONPATH=${PROJECT_BINARY_DIR}/python" "PYTHONDONTWRITEBYTECODE=1")
if(TARGET tesmar_tool)
  list(APPEND TESMAR_PYTHON_TEST_ENV "TESMAR_TOOL=$<TARGET_FILE:tesmar_tool>")
endif()
if(TESMAR_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(_runtimes libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  else()
    set(_runtimes libasan.so libubsan.so)
  endif()
  set(_preload)
  foreach(r IN LISTS _runtimes)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${r} OUTPUT_VARIABLE p
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND _preload ${p})
  endforeach()
  list(JOIN _preload ":" _preload)
  set(TESMAR_PYTHON_PRELOAD ${_preload})
  list(APPEND TESMAR_PYTHON_TEST_ENV "LD_PRELOAD=${_preload}" "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"
       "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

