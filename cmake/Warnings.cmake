# Our own targets build warning-free; DUMB is third-party code and is built with its
# warnings silenced instead.
if(TRELKIN_SANITIZE OR TRELKIN_BUILD_FUZZ)
  # ASan and UBSan cover everything, DUMB included, less one check for DUMB alone: it
  # shifts negative numbers left all over its mixer, harmlessly (Dumb.cmake).
  add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TRELKIN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TRELKIN_BUILD_FUZZ needs clang's libFuzzer: configure with the fuzz preset")
  endif()
  # Coverage for libFuzzer in every object; only the harnesses link its driver (fuzz/).
  add_compile_options(-fsanitize=undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link)
endif()

function(trelkin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(TRELKIN_SANITIZE OR TRELKIN_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=undefined -fno-sanitize-recover=undefined)
  endif()
endfunction()
