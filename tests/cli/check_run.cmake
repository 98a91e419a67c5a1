# Runs trelkin-host once and fails unless it did what was expected. CTest alone checks
# either the exit code or the output, never both, so this script checks both.
#
#   cmake -DEXIT=<code> [-DSTDOUT=<regex>] [-DNOT_STDOUT=<regex>] [-DSTDERR=<regex>] [-DQUIET=ON]
#         [-DABSENT=<file>] [-DWAV=<file>] [-DCOPY_FROM=<file> -DCOPY_TO=<file> [-DUNCHANGED=ON]]
#         [-DMADE=<file> -DSAME_AS=<file> [-DTRAILING_SILENCE=ON]] [-DSTDIN=<file>]
#         -P check_run.cmake -- [<emulator>] <trelkin-host> <arguments>...
#
# QUIET: nothing on stdout or stderr. ABSENT: a file that must not exist afterwards (it
# is deleted first). WAV: a file that must be a WAV whose RIFF size was filled in.
# COPY_FROM/COPY_TO: a file copied first, say to a name the host must pass on intact.
# UNCHANGED: the copy must still be the same as its original afterwards.
# MADE/SAME_AS: a file the run makes (deleted first), which must then hold exactly the
# bytes of another; TRAILING_SILENCE: and then, if anything, only zero bytes. STDIN: the
# file standard input reads.

set(command "")
set(seen_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(seen_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(seen_separator TRUE)
  endif()
endforeach()
if(NOT command OR NOT DEFINED EXIT)
  message(FATAL_ERROR "usage: cmake -DEXIT=<code> ... -P check_run.cmake -- <command>")
endif()

foreach(file IN ITEMS ${ABSENT} ${WAV} ${MADE})
  file(REMOVE "${file}")
endforeach()
if(DEFINED COPY_FROM)
  file(COPY_FILE "${COPY_FROM}" "${COPY_TO}")
endif()

set(input "")
if(DEFINED STDIN)
  set(input INPUT_FILE "${STDIN}")
endif()
execute_process(COMMAND ${command} ${input}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "exit code ${code}\n-- stdout:\n${out}\n-- stderr:\n${err}")

set(failures "")
if(NOT code STREQUAL EXIT)
  string(APPEND failures "exit code ${code}, expected ${EXIT}; ")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
  string(APPEND failures "stdout doesn't match ${STDOUT}; ")
endif()
if(DEFINED NOT_STDOUT AND out MATCHES "${NOT_STDOUT}")
  string(APPEND failures "stdout matches ${NOT_STDOUT}; ")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  string(APPEND failures "stderr doesn't match ${STDERR}; ")
endif()
if(QUIET AND NOT (out STREQUAL "" AND err STREQUAL ""))
  string(APPEND failures "output where none was expected; ")
endif()
if(DEFINED ABSENT AND EXISTS "${ABSENT}")
  string(APPEND failures "${ABSENT} exists; ")
endif()
if(DEFINED WAV)
  if(NOT EXISTS "${WAV}")
    string(APPEND failures "${WAV} missing; ")
  else()
    # "RIFF", then the little-endian size of everything after those 8 bytes.
    file(SIZE "${WAV}" size)
    file(READ "${WAV}" head LIMIT 8 HEX)
    math(EXPR riff "${size} - 8" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" riff "${riff}")
    string(LENGTH "${riff}" digits)
    while(digits LESS 8)
      string(PREPEND riff "0")
      math(EXPR digits "${digits} + 1")
    endwhile()
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" riff_le "${riff}")
    string(TOLOWER "52494646${riff_le}" expected)
    if(NOT head STREQUAL expected)
      string(APPEND failures "${WAV} starts ${head}, expected ${expected}; ")
    endif()
  endif()
endif()
if(DEFINED MADE)
  if(NOT EXISTS "${MADE}")
    string(APPEND failures "${MADE} missing; ")
  else()
    # A sound driver may still be handing the file its last bytes when the run has
    # ended (seen under Wine on a loaded machine, the file whole a moment later), so a
    # difference is looked at again for a few seconds before it counts. With
    # TRAILING_SILENCE, the file may go on past SAME_AS's bytes with silence (zero bytes):
    # a driver plays silence when the stream runs dry before the device is closed.
    file(SIZE "${SAME_AS}" sameSize)
    file(READ "${SAME_AS}" same HEX)
    set(matched FALSE)
    foreach(attempt RANGE 20)
      file(SIZE "${MADE}" madeSize)
      file(READ "${MADE}" made LIMIT ${sameSize} HEX)
      set(rest "")
      if(madeSize GREATER sameSize)
        file(READ "${MADE}" rest OFFSET ${sameSize} HEX)
      endif()
      math(EXPR extra "${madeSize} - ${sameSize}")
      if(made STREQUAL same AND (rest STREQUAL "" OR (TRAILING_SILENCE AND extra LESS_EQUAL 176400
                                                       AND rest MATCHES "^0+$")))
        set(matched TRUE)
        break()
      endif()
      execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.25)
    endforeach()
    if(NOT matched)
      string(APPEND failures "${MADE} (${madeSize} bytes) differs from ${SAME_AS} (${sameSize} bytes); ")
    endif()
  endif()
endif()
if(UNCHANGED)
  file(SHA256 "${COPY_FROM}" original)
  file(SHA256 "${COPY_TO}" copy)
  if(NOT original STREQUAL copy)
    string(APPEND failures "${COPY_TO} was changed; ")
  endif()
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
