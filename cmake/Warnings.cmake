# Our own targets build warning-free; DUMB is third-party code and is built with its
# warnings silenced instead.
if(TRELKIN_SANITIZE)
  # ASan covers everything (DUMB included). UBSan covers our code only: DUMB shifts
  # negative numbers left all over its mixer, harmlessly, and would drown the report.
  add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(trelkin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(TRELKIN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=undefined -fno-sanitize-recover=undefined)
  endif()
endfunction()
