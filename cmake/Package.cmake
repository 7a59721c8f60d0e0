# The Debian package, made with CPack from the package build folder (the
# release build without tests and benchmarks; scripts/package.sh does it all):
#   cmake --preset package && cmake --build --preset package
#   (cd build/package && cpack -G DEB)
# writes build/package/greetcard-tools_<version>-<release>_<arch>.deb and
# build/package/greetcard_<version>-<release>_<arch>.deb. Their Depends come
# from dpkg-shlibdeps, that is from the packages that ship the libraries the
# programs link. Included after cmake/Install.cmake, whose install rules and
# components fill the packages.

set(GREETCARD_DEB_RELEASE 1 CACHE STRING "Debian revision of the package (the part after the version)")
set(GREETCARD_DEB_VERSION "${PROJECT_VERSION}-${GREETCARD_DEB_RELEASE}")

# Two packages, one per install component (cmake/Install.cmake):
# greetcard-tools holds greetcard-render, greetcard-serve and the film
# writers' module, and pulls in no toolkit (the container image installs it
# alone); greetcard holds the window, which links Qt, and depends on
# greetcard-tools, so that installing greetcard still gives all three
# programs.
set(GREETCARD_TOOLS_PACKAGE greetcard-tools)
set(GREETCARD_WINDOW_PACKAGE greetcard)
set(greetcard_packaged_components tools)
if(TARGET greetcard)
  list(APPEND greetcard_packaged_components window)
endif()

# Debian's changelog, compressed as Debian policy wants, the copyright and the
# lintian overrides, in each package's own documentation folder. They are
# installed only into the packages (EXCLUDE_FROM_ALL: a component's own
# install takes them, a plain `cmake --install` does not), since they
# describe the packages, not the program.
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.Debian.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
greetcard_gzip(${PROJECT_BINARY_DIR}/debian/changelog.Debian)
add_custom_target(greetcard_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
foreach(component IN LISTS greetcard_packaged_components)
  string(TOUPPER ${component} upper)
  set(GREETCARD_DEB_PACKAGE ${GREETCARD_${upper}_PACKAGE})
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/data/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${GREETCARD_DEB_PACKAGE} COMPONENT ${component} EXCLUDE_FROM_ALL)
  # The packages are not uploaded to Debian, so there is no ITP bug for the
  # first changelog entry to close; lintian is told so. greetcard-serve
  # names the PNG encoder's library and its version ("libdeflate 1.x") in the
  # identity of every card it answers, which lintian takes for a copy of
  # zlib inside the program; libdeflate is linked as a shared library.
  set(GREETCARD_DEB_MORE_OVERRIDES "")
  if(component STREQUAL "tools")
    set(GREETCARD_DEB_MORE_OVERRIDES
      "${GREETCARD_DEB_PACKAGE}: embedded-library zlib [usr/bin/greetcard-serve]")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/data/lintian-overrides
    ${PROJECT_BINARY_DIR}/debian/${GREETCARD_DEB_PACKAGE}.lintian-overrides @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/debian/${GREETCARD_DEB_PACKAGE}.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${GREETCARD_DEB_PACKAGE}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME greetcard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "greetcard developers")
set(CPACK_PACKAGE_CONTACT "greetcard developers <greetcard@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://greetcard.example.org/")
# The descriptions: the first line is the summary, then the long text, wrapped
# for 80-column terminals; CPack indents each line and turns the empty one
# into the " ." of a paragraph break.
string(CONCAT greetcard_description_start
  "greetcard turns a name into a piece of generative art and prints it as a\n"
  "New Year greeting card. The name becomes the seed of a colour palette and\n"
  "of a few picture parameters; every pixel of the 700 x 525 canvas runs a\n"
  "chain of formulas that draws mirrored strokes. The same name always gives\n"
  "the same picture, pixel for pixel.\n"
  "\n")
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
  "command-line renderer and web service of greetcard\n"
  "${greetcard_description_start}"
  "This package holds greetcard-render, which paints one card or a whole\n"
  "mailing list from the command line, as PNG or BMP files, larger for\n"
  "print, or as a film of the painting; and greetcard-serve, a web service\n"
  "(with a systemd unit) where a card is made on a page and sent as a link.\n"
  "Neither needs a display or a graphical toolkit.")
string(CONCAT CPACK_DEBIAN_WINDOW_DESCRIPTION
  "paints a New Year greeting card from a name\n"
  "${greetcard_description_start}"
  "This package holds greetcard, a window that asks for a name, paints its\n"
  "card row by row and saves, copies or prints it. It depends on\n"
  "greetcard-tools, the command-line renderer and the web service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_RELEASE ${GREETCARD_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "greetcard developers <greetcard@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://greetcard.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${greetcard_packaged_components})
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${GREETCARD_TOOLS_PACKAGE})
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ${GREETCARD_WINDOW_PACKAGE})
set(CPACK_DEBIAN_TOOLS_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_WINDOW_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "${GREETCARD_TOOLS_PACKAGE} (= ${GREETCARD_DEB_VERSION})")
set(CPACK_DEBIAN_PACKAGE_SOURCE greetcard)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
