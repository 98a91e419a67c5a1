# DUMB 0.9.3, built here as a static library from the upstream tarball of Debian's
# source package libdumb, with our own patch set (third_party/dumb/patches). Debian's
# binary package still crashes, hangs or exits on crafted modules, and a plug-in must
# never take its player down. The tarball is fetched by apt's own tools (which check it
# against the signed source index) and also checked here against its known hash.

if(TRELKIN_SYSTEM_DUMB)
  find_path(TRELKIN_SYSTEM_DUMB_INCLUDE dumb.h REQUIRED)
  find_library(TRELKIN_SYSTEM_DUMB_LIBRARY dumb REQUIRED)
  add_library(trelkin_dumb INTERFACE)
  target_include_directories(trelkin_dumb SYSTEM INTERFACE ${TRELKIN_SYSTEM_DUMB_INCLUDE})
  target_link_libraries(trelkin_dumb INTERFACE ${TRELKIN_SYSTEM_DUMB_LIBRARY} m)
  message(WARNING "Linking the system's DUMB: it lacks trelkin's fixes for crafted modules.")
  return()
endif()

set(TRELKIN_DUMB_SHA256 8d44fbc9e57f3bac9f761c3b12ce102d47d717f0dd846657fb988e0bb5d1ea33)
set(TRELKIN_DUMB_TARBALL "" CACHE FILEPATH "libdumb_0.9.3.orig.tar.gz; fetched with apt when empty")

set(_tarball "${TRELKIN_DUMB_TARBALL}")
if(NOT _tarball)
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/tools/fetch-dumb.sh"
    OUTPUT_VARIABLE _tarball OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT EXISTS "${_tarball}")
    message(FATAL_ERROR "Could not fetch DUMB's source with apt; run tools/setup.sh first.")
  endif()
endif()
file(SHA256 "${_tarball}" _hash)
if(NOT _hash STREQUAL TRELKIN_DUMB_SHA256)
  message(FATAL_ERROR "${_tarball} has SHA-256 ${_hash}, expected ${TRELKIN_DUMB_SHA256}")
endif()
set(TRELKIN_DUMB_SOURCE_TARBALL "${_tarball}")

# Unpack and patch inside the build tree. The stamp holds the hashes of the tarball and
# of every patch, so editing the patch set re-creates the tree at the next configure.
# CONFIGURE_DEPENDS: a patch added to the folder re-runs the configure step at the next build.
file(GLOB _patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/third_party/dumb/patches/*.patch")
list(SORT _patches)
set(_stamp_text "${_hash}")
foreach(_p IN LISTS _patches)
  file(SHA256 "${_p}" _ph)
  string(APPEND _stamp_text "\n${_ph}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_patches})

# Unpacks the tarball into folder and applies the given patches, in order, unless folder
# already holds what the same tarball and patches made (its stamp says so).
function(trelkin_unpack_dumb folder stampText)
  set(_stamp "${folder}/stamp")
  set(_old "")
  if(EXISTS "${_stamp}")
    file(READ "${_stamp}" _old)
  endif()
  if(_old STREQUAL stampText AND EXISTS "${folder}/dumb-0.9.3")
    return()
  endif()
  file(REMOVE_RECURSE "${folder}")
  file(ARCHIVE_EXTRACT INPUT "${_tarball}" DESTINATION "${folder}")
  foreach(_p IN LISTS ARGN)
    execute_process(COMMAND patch -p1 --forward --batch --silent -i "${_p}"
      WORKING_DIRECTORY "${folder}/dumb-0.9.3" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "DUMB patch ${_p} does not apply")
    endif()
  endforeach()
  file(WRITE "${_stamp}" "${stampText}")
endfunction()

set(TRELKIN_DUMB_DIR "${CMAKE_BINARY_DIR}/_dumb/dumb-0.9.3")
trelkin_unpack_dumb("${CMAKE_BINARY_DIR}/_dumb" "${_stamp_text}" ${_patches})

# DUMB's makefile's flags less associative math. -ffast-math changes the mixer's rounding,
# and our output must match unmodified DUMB's byte for byte on every valid module; with
# associative math each compiler orders DUMB's float products and sums its own way for
# each processor, so no two builds would be held to the same bytes.
set(_dumb_flags -w -O2 -ffast-math -fno-associative-math -fomit-frame-pointer)

# A static library of DUMB's sources under dir, with the flags above, and, in the
# sanitizer and fuzzing builds, UBSan: for our DUMB, every fault in it is a finding, less
# the left shifts of negative samples that its mixer is built on, harmless on every
# compiler we use (the fuzzing build's flags already hold the rest of UBSan); for
# unmodified DUMB, the same instrumentation keeps -ffast-math rounding the gains as in
# ours (they differ by an LSB on some corpus modules otherwise).
function(trelkin_dumb_library name dir)
  file(GLOB _sources "${dir}/src/core/*.c" "${dir}/src/helpers/*.c" "${dir}/src/it/*.c")
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} SYSTEM PUBLIC "${dir}/include")
  target_compile_options(${name} PRIVATE ${_dumb_flags})
  if(TRELKIN_SANITIZE OR TRELKIN_BUILD_FUZZ)
    target_compile_options(${name} PRIVATE
      -fsanitize=undefined -fno-sanitize-recover=undefined -fno-sanitize=shift-base)
  endif()
  if(NOT WIN32)
    target_link_libraries(${name} PUBLIC m)
  endif()
endfunction()

trelkin_dumb_library(trelkin_dumb "${TRELKIN_DUMB_DIR}")

# The portable preset runs our DUMB's portable resampling loops, those of ARM, in place of
# its SSE2 ones, so that the identity tests and the fuzzer hold them to unmodified DUMB on
# x86-64 too (patch 0060).
option(TRELKIN_DUMB_PORTABLE "Our DUMB's portable resampling loops in place of SSE2 (to test them natively)" OFF)
if(TRELKIN_DUMB_PORTABLE)
  target_compile_definitions(trelkin_dumb PRIVATE DUMB_PORTABLE_RESAMPLERS)
endif()

# Unmodified DUMB 0.9.3: the same tarball without our patches, built with the same flags
# by the same compiler. It is the reference that our DUMB must render exactly, and the
# speed that ours is measured against. It crashes, hangs or exits on crafted files, so
# it is only ever given valid modules (the fuzzer runs it in a child process).
#   trelkin_dumb_upstream   its own names, for a plug-in built on it (the bench's);
#   trelkin_dumb_reference  every name it defines prefixed with upstream_, so that one
#                           program can link it beside ours (tests/support/dumb_api.h).
set(TRELKIN_DUMB_UPSTREAM_DIR "${CMAKE_BINARY_DIR}/_dumb_upstream/dumb-0.9.3")
trelkin_unpack_dumb("${CMAKE_BINARY_DIR}/_dumb_upstream" "${_hash}")
# UBSan stops unmodified DUMB where it overflows an int, on some valid files too (what
# patches 0019 and 0022 are for), so the sanitizer build leaves the identity tests out; in
# the fuzzer it runs in a child process, and such an input is skipped.
trelkin_dumb_library(trelkin_dumb_upstream "${TRELKIN_DUMB_UPSTREAM_DIR}")
# DUMB was written where a plain char is signed (x86), and its packed-sample reader needs
# one (patch 0030); ARM's compilers make it unsigned. The reference is DUMB as it renders
# there, so that our DUMB is held to the same bytes on every processor.
target_compile_options(trelkin_dumb_upstream PRIVATE -fsigned-char)

# C names carry a leading underscore in i686 Windows objects.
set(_symbol_underscore OFF)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_symbol_underscore ON)
endif()

# name: an interface library over a copy of the static library input with every name it
# defines prefixed (cmake/PrefixSymbols.cmake), so that one program links it beside ours.
function(trelkin_prefixed_dumb name input prefix)
  set(_archive "${CMAKE_BINARY_DIR}/_dumb_upstream/lib${name}.a")
  add_custom_command(OUTPUT "${_archive}"
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY}
      -DINPUT=$<TARGET_FILE:${input}> -DOUTPUT=${_archive}
      -DPREFIX=${prefix} -DUNDERSCORE=${_symbol_underscore}
      -P "${PROJECT_SOURCE_DIR}/cmake/PrefixSymbols.cmake"
    DEPENDS ${input} "${PROJECT_SOURCE_DIR}/cmake/PrefixSymbols.cmake"
    COMMENT "Prefixing ${input}'s names with ${prefix}"
    VERBATIM)
  add_custom_target(${name}_archive DEPENDS "${_archive}")
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE "${TRELKIN_DUMB_UPSTREAM_DIR}/include")
  target_link_libraries(${name} INTERFACE "${_archive}")
  if(NOT WIN32)
    target_link_libraries(${name} INTERFACE m)
  endif()
  add_dependencies(${name} ${name}_archive)
endfunction()

trelkin_prefixed_dumb(trelkin_dumb_reference trelkin_dumb_upstream upstream_)

# Unmodified DUMB as its own makefile builds it on x86: -O2 -ffast-math
# -fomit-frame-pointer, associative math included, no -fPIC, names prefixed makefile_.
# It is not the reference: with associative math GCC multiplies the gain by the song's
# volumes in calculate_volume() in an order of its own, rounding each product to float
# elsewhere, so at a gain that is not a binary fraction (Volume 60, 30) a voice's volume,
# and so a sample, can come out an LSB apart. makefile_flags_tests sets it against ours.
# Built where that comparison runs: with the tests, natively on x86, without sanitizers.
set(_dumb_makefile_flags -w -O2 -ffast-math -fomit-frame-pointer)
if(TRELKIN_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING AND NOT TRELKIN_SANITIZE AND NOT TRELKIN_BUILD_FUZZ
    AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  file(GLOB _sources "${TRELKIN_DUMB_UPSTREAM_DIR}/src/core/*.c" "${TRELKIN_DUMB_UPSTREAM_DIR}/src/helpers/*.c"
    "${TRELKIN_DUMB_UPSTREAM_DIR}/src/it/*.c")
  add_library(trelkin_dumb_makefile_flags STATIC ${_sources})
  target_include_directories(trelkin_dumb_makefile_flags SYSTEM PUBLIC "${TRELKIN_DUMB_UPSTREAM_DIR}/include")
  target_compile_options(trelkin_dumb_makefile_flags PRIVATE ${_dumb_makefile_flags})
  set_target_properties(trelkin_dumb_makefile_flags PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  trelkin_prefixed_dumb(trelkin_dumb_makefile_reference trelkin_dumb_makefile_flags makefile_)
endif()
