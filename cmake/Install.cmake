# Install rules: where the programs and their desktop files go, after the
# GNU and freedesktop.org conventions (bin, lib/<arch>/greetcard, share/applications,
# share/icons/hicolor, share/metainfo, share/man, share/bash-completion,
# share/doc/greetcard), and systemd's (lib/systemd/system). Included at the
# end of the top-level CMakeLists.txt.
#
# Every file belongs to one of two components, which are also the two Debian
# packages (cmake/Package.cmake): `tools`, the programs without a window
# (greetcard-render, greetcard-serve, the film writers' module), which link
# no toolkit, and `window`, the window and what a desktop shows of it, which
# links Qt. `cmake --install` installs both.
include(GNUInstallDirs)


find_program(GREETCARD_GZIP gzip REQUIRED)

# Compresses FILE into FILE.gz in the build folder, as Debian installs manual
# pages and changelogs: best compression, no file name and no time stamp in
# the header, so the same input always gives the same bytes.
function(greetcard_gzip file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${GREETCARD_GZIP} -9 -n -k -f ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${file}"
    VERBATIM)
endfunction()

install(TARGETS greetcard-render greetcard-serve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
# The film writers' module, where the programs look for it (beside bin).
install(TARGETS greetcard_film LIBRARY DESTINATION ${GREETCARD_FILM_MODULE_DIR} COMPONENT tools)

# greetcard-render's exit statuses, from the table the program and its
# --help take them from (app/greetcard-render/exit_status.h, its numbers
# every program's, app/command-line/exit_status.h), as the roff of the manual
# page's EXIT STATUS section: @GREETCARD_RENDER_EXIT_STATUSES@.
set(exit_status_header ${PROJECT_SOURCE_DIR}/app/greetcard-render/exit_status.h)
set(exit_status_numbers ${PROJECT_SOURCE_DIR}/app/command-line/exit_status.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exit_status_header} ${exit_status_numbers})
file(READ ${exit_status_numbers} exit_status_text)
# A ";" would split CMake's lists: kept aside as "<semicolon>" meanwhile.
string(REPLACE ";" "<semicolon>" exit_status_text "${exit_status_text}")
string(REGEX MATCHALL "inline constexpr int kExit[A-Za-z]+ = [0-9]+<semicolon>" exit_status_values "${exit_status_text}")
foreach(value IN LISTS exit_status_values)
  string(REGEX REPLACE "inline constexpr int (kExit[A-Za-z]+) = ([0-9]+)<semicolon>" "\\1;\\2" pair "${value}")
  list(GET pair 0 constant)
  list(GET pair 1 number)
  set(exit_status_${constant} ${number})
endforeach()
file(READ ${exit_status_header} exit_status_text)
string(REPLACE ";" "<semicolon>" exit_status_text "${exit_status_text}")
string(REGEX MATCHALL "\\{kExit[A-Za-z]+, \"[^\"]*\"\\}" exit_status_rows "${exit_status_text}")
set(GREETCARD_RENDER_EXIT_STATUSES "")
foreach(row IN LISTS exit_status_rows)
  string(REGEX REPLACE "\\{(kExit[A-Za-z]+), \"([^\"]*)\"\\}" "\\1" constant "${row}")
  string(REGEX REPLACE "\\{(kExit[A-Za-z]+), \"([^\"]*)\"\\}" "\\2" meaning "${row}")
  if(NOT DEFINED exit_status_${constant})
    message(FATAL_ERROR "exit_status.h: no value for ${constant}")
  endif()
  string(REPLACE "\\n" "\n" meaning "${meaning}")
  string(REPLACE "<semicolon>" ";" meaning "${meaning}")
  string(REPLACE "-" "\\-" meaning "${meaning}")
  string(APPEND GREETCARD_RENDER_EXIT_STATUSES ".TP\n.B ${exit_status_${constant}}\n${meaning}\n")
endforeach()
if(GREETCARD_RENDER_EXIT_STATUSES STREQUAL "")
  message(FATAL_ERROR "exit_status.h: no exit status found for the manual page")
endif()
string(REGEX REPLACE "\n$" "" GREETCARD_RENDER_EXIT_STATUSES "${GREETCARD_RENDER_EXIT_STATUSES}")

# Manual pages: the version is filled in from the project, then compressed;
# each goes with its program's component.
set(greetcard_man_pages greetcard-render.1 greetcard-serve.1)
if(TARGET greetcard)
  list(APPEND greetcard_man_pages greetcard.1)
endif()
set(greetcard_man_files)
foreach(page IN LISTS greetcard_man_pages)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  greetcard_gzip(${PROJECT_BINARY_DIR}/man/${page})
  list(APPEND greetcard_man_files ${PROJECT_BINARY_DIR}/man/${page}.gz)
  if(page STREQUAL "greetcard.1")
    set(component window)
  else()
    set(component tools)
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()
add_custom_target(greetcard_man_pages ALL DEPENDS ${greetcard_man_files})

install(FILES ${PROJECT_SOURCE_DIR}/data/completion/greetcard-render ${PROJECT_SOURCE_DIR}/data/completion/greetcard-serve
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
# The web service's systemd unit, where Debian keeps the units of packages
# (/usr/lib/systemd/system under the /usr prefix). Its ExecStart names the
# program without a folder, which systemd finds in /usr/bin or
# /usr/local/bin alike.
install(FILES ${PROJECT_SOURCE_DIR}/data/greetcard-serve.service DESTINATION lib/systemd/system COMPONENT tools)
# The copyright of a plain install; each Debian package carries its own copy
# in its own documentation folder instead (cmake/Package.cmake), so this one
# is in a component that no package takes.
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)

# The window and what a desktop shows of it: menu entry, icon (made by
# tools/), software centre metadata.
if(TARGET greetcard)
  install(TARGETS greetcard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)
  install(FILES ${PROJECT_SOURCE_DIR}/data/${GREETCARD_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
  install(FILES ${PROJECT_SOURCE_DIR}/data/${GREETCARD_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
  set(icon_theme_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  foreach(size IN LISTS GREETCARD_ICON_PIXEL_SIZES)
    install(FILES ${GREETCARD_HICOLOR_DIR}/${size}x${size}/apps/${GREETCARD_APP_ID}.png
      DESTINATION ${icon_theme_dir}/${size}x${size}/apps COMPONENT window)
  endforeach()
endif()

if(GREETCARD_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${PROJECT_BINARY_DIR}/tests/install)
endif()
