# Installs the build into PREFIX (a fresh folder) and fails unless the installed host
# loads the installed plug-in and renders with it.
#
#   cmake -DBUILD=<build tree> -DPREFIX=<folder> -DDEMO=<module> -P check_install.cmake

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}" --component host
  RESULT_VARIABLE code OUTPUT_QUIET)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${code}")
endif()
foreach(file IN ITEMS bin/trelkin-host lib/trelkin/trelkin.so share/man/man1/trelkin-host.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "${file} was not installed")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/trelkin-host" -v render "${DEMO}" --limit 1s -o "${PREFIX}/demo.wav"
  RESULT_VARIABLE code ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT err MATCHES "plug-in: [^\n]*/bin/\\.\\./lib/trelkin/trelkin\\.so\n" OR NOT EXISTS "${PREFIX}/demo.wav")
  message(FATAL_ERROR "the installed host did not render with the installed plug-in: exit ${code}, ${err}")
endif()
