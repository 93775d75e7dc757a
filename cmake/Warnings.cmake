# One place for the warning set so every target in the tree is held to it.
function(tesmar_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Woverloaded-virtual -Wno-unused-parameter)
  # GCC 12 at -O2 reports "literal" + std::string temporaries as overlapping copies (a known
  # false -Wrestrict inside libstdc++'s own operator+); later releases no longer do.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
