# Installation in the XDG layout:
#   <prefix>/lib/lumora/          the program folder: Lumora, Lumora_update, the
#                                 libraries (found through the run path
#                                 $ORIGIN), setting.ini, the themes and
#                                 the figure library's drawings ("SEG")
#   <prefix>/bin/Lumora           a link to the program
#   <prefix>/share/applications/Lumora.desktop
#                                 the desktop entry; handles lumora:// links
#   <prefix>/share/icons/hicolor/scalable/apps/lumora.svg
# The program addresses its files relative to its own folder, so an installed
# tree runs wherever it is put (cmake --install build --prefix P); it writes
# nothing there: logs and user data go to the user's data folder.
include(GNUInstallDirs)

# Fixed folders, so the link in bin/ reaches the program folder as ../lib/lumora.
set(LUMORA_INSTALL_PROGRAM_DIR lib/lumora)
set(LUMORA_INSTALL_BIN_DIR bin)

install(TARGETS Lumora Lumora_update Tessel Camgrab Reelview
        RUNTIME DESTINATION ${LUMORA_INSTALL_PROGRAM_DIR}
        LIBRARY DESTINATION ${LUMORA_INSTALL_PROGRAM_DIR})

# Files that ship beside the executable, where the build or the sources have
# them: the build's copy first, then the sources of the program.
set(_lumora_install_files [[
  set(_program_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@LUMORA_INSTALL_PROGRAM_DIR@")
  foreach(_candidate "@LUMORA_OUT_DIR@/setting.ini" "@CMAKE_SOURCE_DIR@/app/setting.ini"
                     "@CMAKE_SOURCE_DIR@/app/record/setting.ini")
    if(EXISTS "${_candidate}")
      file(INSTALL "${_candidate}" DESTINATION "${_program_dir}"
           PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      break()
    endif()
  endforeach()
  foreach(_candidate "@LUMORA_OUT_DIR@/themes" "@CMAKE_SOURCE_DIR@/updater/themes")
    if(IS_DIRECTORY "${_candidate}")
      file(INSTALL "${_candidate}" DESTINATION "${_program_dir}")
      break()
    endif()
  endforeach()
]])
# The figure library's drawings, made in the build.
install(DIRECTORY ${LUMORA_OUT_DIR}/SEG DESTINATION ${LUMORA_INSTALL_PROGRAM_DIR})
string(CONFIGURE "${_lumora_install_files}" _lumora_install_files @ONLY)
install(CODE "${_lumora_install_files}")

# The link in bin, the desktop entry (its Exec line names the prefix given at
# install time, quoted as desktop entries quote when it needs it) and the icon.
set(_lumora_install_entry [[
  set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${_root}/@LUMORA_INSTALL_BIN_DIR@")
  file(CREATE_LINK "../@LUMORA_INSTALL_PROGRAM_DIR@/Lumora" "${_root}/@LUMORA_INSTALL_BIN_DIR@/Lumora" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_root}/@LUMORA_INSTALL_BIN_DIR@/Lumora")

  set(_exec "${CMAKE_INSTALL_PREFIX}/@LUMORA_INSTALL_BIN_DIR@/Lumora")
  if(NOT _exec MATCHES "^[A-Za-z0-9/._+-]+$")
    string(REPLACE "\\" "\\\\" _exec "${_exec}")
    string(REPLACE "\"" "\\\"" _exec "${_exec}")
    string(REPLACE "`" "\\`" _exec "${_exec}")
    string(REPLACE "$" "\\$" _exec "${_exec}")
    string(REPLACE "%" "%%" _exec "${_exec}")
    set(_exec "\"${_exec}\"")
  endif()
  file(READ "@CMAKE_SOURCE_DIR@/app/Lumora.desktop.in" _entry)
  string(REPLACE "%EXEC%" "${_exec}" _entry "${_entry}")
  set(_file "${_root}/@CMAKE_INSTALL_DATADIR@/applications/Lumora.desktop")
  message(STATUS "Installing: ${_file}")
  file(WRITE "${_file}" "${_entry}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_file}")
]])
string(CONFIGURE "${_lumora_install_entry}" _lumora_install_entry @ONLY)
install(CODE "${_lumora_install_entry}")
install(FILES ${CMAKE_SOURCE_DIR}/app/shell/images/title_bar/about_logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME lumora.svg)
