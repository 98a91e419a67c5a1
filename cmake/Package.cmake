# The package for GSPlayer's users: trelkin.dll and a read-me, in
# trelkin-<version>-win32.zip (cmake --build --preset windows --target package).
# These are the Windows build's only install rules, and only this component is packed.
# The native build has its own (host/cli/CMakeLists.txt): trelkin-host and the plug-in it
# loads, as the component host, for cmake --install.

if(NOT WIN32)
  return()
endif()

# CRLF, for Notepad; the copy in git keeps the project's LF.
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-GSPlayer.txt
  ${PROJECT_BINARY_DIR}/packaging/README-GSPlayer.txt @ONLY NEWLINE_STYLE CRLF)

# A plug-in is a module library, which install() treats as a LIBRARY target.
install(TARGETS trelkin LIBRARY DESTINATION . COMPONENT gsplayer)
install(FILES ${PROJECT_BINARY_DIR}/packaging/README-GSPlayer.txt DESTINATION . COMPONENT gsplayer)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME trelkin)
set(CPACK_PACKAGE_VENDOR Kelvarin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME trelkin-${PROJECT_VERSION}-win32)
# One archive of the one component: build tree, project name, component, folder.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};gsplayer;/")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
# The symbol table is of no use to a player, and half the DLL's size.
set(CPACK_STRIP_FILES ON)
include(CPack)
