# The Windows build's own checks of trelkin-host, run under the build's emulator (Wine):
# that it loads trelkin.dll beside it, renders to a file, passes a path beyond ASCII on
# intact, and fails as the Linux build does. Each runs the host once through
# check_run.cmake, which looks at its exit code, its output and the files it made.
set(_scratch ${CMAKE_CURRENT_BINARY_DIR}/host_win32)
file(MAKE_DIRECTORY ${_scratch})
set(_demo ${PROJECT_SOURCE_DIR}/examples/demo.xm)
function(trelkin_host_check name)
  cmake_parse_arguments(PARSE_ARGV 1 check "" "" "CHECKS;ARGS")
  add_test(NAME host_win32.${name}
    COMMAND ${CMAKE_COMMAND} ${check_CHECKS} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_run.cmake --
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:trelkin-host> ${check_ARGS})
  # Wine turns the command line's bytes into UTF-16 by the locale's character set.
  set_tests_properties(host_win32.${name} PROPERTIES TIMEOUT 300 ENVIRONMENT LC_ALL=C.UTF-8)
endfunction()

trelkin_host_check(about
  CHECKS -DEXIT=0 "-DSTDOUT=^name: +DUMB Module Decoder\n.*  xm +FastTracker II Module"
  ARGS about)
trelkin_host_check(render_demo
  CHECKS -DEXIT=0 -DQUIET=ON -DWAV=${_scratch}/demo-win.wav
  ARGS render ${_demo} -o ${_scratch}/demo-win.wav)
# The module named as the output too: refused, and the module left as it was.
trelkin_host_check(output_is_input
  CHECKS -DEXIT=2 -DCOPY_FROM=${_demo} -DCOPY_TO=${_scratch}/self.xm -DUNCHANGED=ON
    "-DSTDERR=^trelkin-host: [^\n]*self\.xm: that is the module itself"
  ARGS render ${_scratch}/self.xm -o ${_scratch}/self.xm)
# An older output is replaced whole when the render succeeds, given --force ...
trelkin_host_check(replaces_old_output
  CHECKS -DEXIT=0 -DQUIET=ON -DCOPY_FROM=${_demo} -DCOPY_TO=${_scratch}/old.wav -DWAV=${_scratch}/old.wav
  ARGS render ${_demo} -o ${_scratch}/old.wav --force)
# ... and without it refused, naming the file, and left as it was.
trelkin_host_check(keeps_old_output
  CHECKS -DEXIT=2 -DCOPY_FROM=${_demo} -DCOPY_TO=${_scratch}/kept.wav -DUNCHANGED=ON
    "-DSTDERR=^trelkin-host: [^\n]*kept\\.wav already exists: give --force \\(-f\\) to replace it\n$"
  ARGS render ${_demo} -o ${_scratch}/kept.wav)
# An extension that names no format written here is refused.
trelkin_host_check(unknown_extension
  CHECKS -DEXIT=2 -DABSENT=${_scratch}/demo.mp3 "-DSTDERR=demo\\.mp3: \\.mp3 is not a format this program writes"
  ARGS render ${_demo} -o ${_scratch}/demo.mp3)
# Standard input, -, reaches the plug-in through a copy in a temporary file.
trelkin_host_check(standard_input
  CHECKS -DEXIT=0 -DSTDIN=${_demo} "-DSTDOUT=^-\n  decodes to: +2 channels, 44100 Hz, 16-bit\n.*title: +trelkin demo\n"
  ARGS info -)
trelkin_host_check(info_beyond_ascii
  CHECKS -DEXIT=0 -DCOPY_FROM=${_demo} "-DCOPY_TO=${_scratch}/Démo 曲 🎵.xm"
    "-DSTDOUT=^[^\n]*Démo 曲 🎵\\.xm\n.*title: +trelkin demo\n"
  ARGS info "${_scratch}/Démo 曲 🎵.xm")
trelkin_host_check(missing_file
  CHECKS -DEXIT=1 -DABSENT=${_scratch}/missing.wav
    "-DSTDERR=^trelkin-host: [^\n]*nothere\\.xm: cannot open: No such file or directory\n$"
  ARGS render ${_scratch}/nothere.xm -o ${_scratch}/missing.wav)
trelkin_host_check(flac_refused
  CHECKS -DEXIT=1 -DABSENT=${_scratch}/demo.flac
    "-DSTDERR=^trelkin-host: FLAC output needs libFLAC, which this build lacks\n$"
  ARGS render ${_demo} -o ${_scratch}/demo.flac)
# FLAC is not offered where it can't be written.
trelkin_host_check(help_without_flac
  CHECKS -DEXIT=0 "-DSTDOUT=--format FORMAT +raw or wav" -DNOT_STDOUT=flac
  ARGS render --help)
trelkin_host_check(version
  CHECKS -DEXIT=0 "-DSTDOUT=^trelkin-host ${PROJECT_VERSION}\n$"
  ARGS --version)
trelkin_host_check(capabilities_named
  CHECKS -DEXIT=0 "-DSTDOUT=\ncapabilities: file decoding, seeking, title tags \\(0x19\\)\n"
  ARGS about)
# Settings for one run reach the plug-in through a volatile key in place of the user's.
trelkin_host_check(run_settings
  CHECKS -DEXIT=0 "-DSTDOUT=decodes to: +1 channel, 22050 Hz, 8-bit\n"
  ARGS info ${_demo} --mono --8bit --rate 22050)
# ... and leave the user's settings as they were.
trelkin_host_check(run_settings_gone
  CHECKS -DEXIT=0 "-DSTDOUT=decodes to: +2 channels, 44100 Hz, 16-bit\n"
  ARGS info ${_demo})
set_tests_properties(host_win32.run_settings_gone PROPERTIES DEPENDS host_win32.run_settings)
# ... and leave nothing in the way of the plug-in's own key: a lasting key can still be
# made beside it (a run's volatile store once made Software\Kelvarin volatile, and then
# no lasting key, the user's settings among them, could be saved under it).
add_test(NAME host_win32.run_settings_then_save
  COMMAND ${CMAKE_COMMAND} -DEXIT=0 -P ${CMAKE_CURRENT_SOURCE_DIR}/check_run.cmake --
    ${CMAKE_CROSSCOMPILING_EMULATOR} reg add "HKCU\\Software\\Kelvarin\\trelkin-probe" /f)
set_tests_properties(host_win32.run_settings_then_save PROPERTIES TIMEOUT 300
  DEPENDS "host_win32.run_settings;host_win32.run_settings_gone")
# A looped song never ends: to a file it needs --limit-ms.
trelkin_host_check(endless_refused
  CHECKS -DEXIT=2 -DABSENT=${_scratch}/endless.wav "-DSTDERR=--limit-ms"
  ARGS render ${_demo} -o ${_scratch}/endless.wav --loop)
# play through waveOut, to Wine's ALSA driver, whose default device is ALSA's file
# plug-in here (a configuration of the test's own): what it was given must be what
# render writes, asked for in the same blocks (the player's). Wine's driver plays
# silence when the stream runs dry before the device is closed, as a loaded machine
# lets happen after the last block: silence may follow.
file(WRITE ${_scratch}/alsa.conf
  "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"${_scratch}/played.raw\"\n  format \"raw\"\n}\n")
trelkin_host_check(play_reference
  CHECKS -DEXIT=0 -DQUIET=ON
  ARGS render ${_demo} --limit 3s -o ${_scratch}/reference.raw --force)
trelkin_host_check(play
  CHECKS -DEXIT=0 -DQUIET=ON -DMADE=${_scratch}/played.raw -DSAME_AS=${_scratch}/reference.raw
    -DTRAILING_SILENCE=ON
  ARGS play ${_demo} --limit 3s)
set_tests_properties(host_win32.play PROPERTIES DEPENDS host_win32.play_reference
  ENVIRONMENT "LC_ALL=C.UTF-8;ALSA_CONFIG_PATH=${_scratch}/alsa.conf")
# To a folder, the output named after the module; the Windows separator ends a folder.
file(MAKE_DIRECTORY ${_scratch}/many)
trelkin_host_check(render_to_folder
  CHECKS -DEXIT=0 -DQUIET=ON -DWAV=${_scratch}/many/demo.wav
  ARGS render ${_demo} -o ${_scratch}/many\\)
trelkin_host_check(bad_block
  CHECKS -DEXIT=2 "-DSTDERR=^trelkin-host: --block: "
  ARGS render ${_demo} --block 0)
# options through its dialog, answered from outside the host's process as a user would
# (press_options): Cancel saves nothing, though the volume was changed, and exits 0; OK
# says where the settings went, and the key holds the volume the dialog showed, not the
# one cancelled. The dialog needs a display (tools/with-xvfb.sh); without one, skipped.
add_executable(press_options press_options_win32.cpp)
target_link_libraries(press_options PRIVATE shell32)
trelkin_warnings(press_options)
add_dependencies(press_options trelkin-host trelkin)
function(trelkin_options_check name)
  cmake_parse_arguments(PARSE_ARGV 1 check "" "" "CHECKS;ARGS")
  add_test(NAME host_win32.${name}
    COMMAND ${CMAKE_COMMAND} ${check_CHECKS} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_run.cmake --
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:press_options> ${check_ARGS})
  set_tests_properties(host_win32.${name} PROPERTIES TIMEOUT 300
    SKIP_REGULAR_EXPRESSION "no display to show the dialog on")
endfunction()
trelkin_options_check(options_cancel
  CHECKS -DEXIT=0 "-DSTDOUT=^settings not saved: cancelled\n$"
  ARGS cancel 30)
trelkin_options_check(options_ok
  CHECKS -DEXIT=0 "-DSTDOUT=^settings saved to the registry, HKEY_CURRENT_USER\\\\Software\\\\Kelvarin\\\\TRELKIN\n$"
  ARGS ok)
set_tests_properties(host_win32.options_ok PROPERTIES DEPENDS host_win32.options_cancel)
add_test(NAME host_win32.options_ok_stored
  COMMAND ${CMAKE_COMMAND} -DEXIT=0 "-DSTDOUT=Volume +REG_DWORD +0x64" -P ${CMAKE_CURRENT_SOURCE_DIR}/check_run.cmake --
    ${CMAKE_CROSSCOMPILING_EMULATOR} reg query "HKCU\\Software\\Kelvarin\\TRELKIN" /v Volume)
set_tests_properties(host_win32.options_ok_stored PROPERTIES TIMEOUT 300 DEPENDS host_win32.options_ok)
