# One place for the warning set so every target in the tree is held to it.
function(tesmar_warnings target)
  if(MSVC)
    # MSVC and clang-cl: strict conformance, sources and literals read as UTF-8.
    target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Woverloaded-virtual -Wno-unused-parameter)
  endif()
endfunction()
