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

set(TRELKIN_DUMB_DIR "${CMAKE_BINARY_DIR}/_dumb/dumb-0.9.3")
set(_stamp "${CMAKE_BINARY_DIR}/_dumb/stamp")
set(_old_stamp "")
if(EXISTS "${_stamp}")
  file(READ "${_stamp}" _old_stamp)
endif()
if(NOT _old_stamp STREQUAL _stamp_text OR NOT EXISTS "${TRELKIN_DUMB_DIR}")
  file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/_dumb")
  file(ARCHIVE_EXTRACT INPUT "${_tarball}" DESTINATION "${CMAKE_BINARY_DIR}/_dumb")
  foreach(_p IN LISTS _patches)
    execute_process(COMMAND patch -p1 --forward --batch --silent -i "${_p}"
      WORKING_DIRECTORY "${TRELKIN_DUMB_DIR}" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "DUMB patch ${_p} does not apply")
    endif()
  endforeach()
  file(WRITE "${_stamp}" "${_stamp_text}")
endif()

file(GLOB _dumb_sources
  "${TRELKIN_DUMB_DIR}/src/core/*.c"
  "${TRELKIN_DUMB_DIR}/src/helpers/*.c"
  "${TRELKIN_DUMB_DIR}/src/it/*.c")
add_library(trelkin_dumb STATIC ${_dumb_sources})
target_include_directories(trelkin_dumb SYSTEM PUBLIC "${TRELKIN_DUMB_DIR}/include")
# DUMB's own flags, with which Debian builds libdumb1. -ffast-math changes the mixer's
# rounding, and our output must match Debian's byte for byte on every valid module.
target_compile_options(trelkin_dumb PRIVATE -w -O2 -ffast-math -fomit-frame-pointer)
if(TRELKIN_SANITIZE OR TRELKIN_BUILD_FUZZ)
  # Every fault in DUMB is a finding for the sanitizer build and the fuzzers, except the
  # left shifts of negative samples that its mixer is built on, harmless on every
  # compiler we use. (The fuzzing build's flags already hold the rest of UBSan.)
  target_compile_options(trelkin_dumb PRIVATE
    -fsanitize=undefined -fno-sanitize-recover=undefined -fno-sanitize=shift-base)
endif()
if(NOT WIN32)
  target_link_libraries(trelkin_dumb PUBLIC m)
endif()
