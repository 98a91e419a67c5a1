# cmake -DNM=... -DOBJCOPY=... -DINPUT=lib.a -DOUTPUT=out.a -DPREFIX=p_ -DUNDERSCORE=ON|OFF
#   -P PrefixSymbols.cmake
# Copies a static library with every symbol it defines renamed PREFIX + name (after the
# platform's leading underscore when UNDERSCORE is on); the names it only uses (the C
# library's) stay as they are. The code itself is left byte for byte as compiled.
execute_process(COMMAND "${NM}" --defined-only --extern-only --format=posix "${INPUT}"
  OUTPUT_VARIABLE _listing RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${INPUT}")
endif()
string(REPLACE "\n" ";" _lines "${_listing}")
set(_map "")
set(_count 0)
foreach(_line IN LISTS _lines)
  # "name type value size"; member headers ("lib.a[obj.o]:") and blank lines have no type.
  if(NOT _line MATCHES "^([^ ]+) [A-Za-z] ")
    continue()
  endif()
  set(_name "${CMAKE_MATCH_1}")
  if(_name MATCHES ":$")
    continue()
  endif()
  if(UNDERSCORE)
    if(NOT _name MATCHES "^_(.+)$")
      continue()  # not a C name
    endif()
    string(APPEND _map "${_name} _${PREFIX}${CMAKE_MATCH_1}\n")
  else()
    string(APPEND _map "${_name} ${PREFIX}${_name}\n")
  endif()
  math(EXPR _count "${_count} + 1")
endforeach()
if(_count EQUAL 0)
  message(FATAL_ERROR "${INPUT} defines no symbols")
endif()
file(WRITE "${OUTPUT}.syms" "${_map}")
execute_process(COMMAND "${OBJCOPY}" "--redefine-syms=${OUTPUT}.syms" "${INPUT}" "${OUTPUT}.tmp"
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${OBJCOPY} failed on ${INPUT}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
