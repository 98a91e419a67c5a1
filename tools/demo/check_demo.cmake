# Regenerates the demo module into the build tree and fails unless it matches the
# committed copy byte for byte: a change to the generator must come with a fresh
# examples/demo.xm (run trelkin-make-demo examples/demo.xm).
foreach(var GENERATOR OUTPUT EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_demo.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${GENERATOR}" "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${result}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECTED}" RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${EXPECTED} is not what the generator writes now (see ${OUTPUT})")
endif()
