# The Debian package, made with CPack from the package build folder (the
# release build without tests and benchmarks; scripts/package.sh does it all):
#   cmake --preset package && cmake --build --preset package
#   (cd build/package && cpack -G DEB)
# writes build/package/greetcard_<version>-<release>_<arch>.deb. Its Depends
# come from dpkg-shlibdeps, that is from the packages that ship the libraries
# the programs link. Included after cmake/Install.cmake, whose install rules
# fill the package.

set(GREETCARD_DEB_RELEASE 1 CACHE STRING "Debian revision of the package (the part after the version)")
set(GREETCARD_DEB_VERSION "${PROJECT_VERSION}-${GREETCARD_DEB_RELEASE}")

# Debian's changelog of the package, compressed as Debian policy wants. It is
# installed only into the package (component debian, left out of a plain
# `cmake --install`), since it describes the package, not the program.
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.Debian.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
greetcard_gzip(${PROJECT_BINARY_DIR}/debian/changelog.Debian)
add_custom_target(greetcard_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
# The package is not uploaded to Debian, so there is no ITP bug for its first
# changelog entry to close; lintian is told so.
install(FILES ${PROJECT_SOURCE_DIR}/data/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME greetcard COMPONENT debian EXCLUDE_FROM_ALL)
# Everything a plain install gets, plus the debian component.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME greetcard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "greetcard developers")
set(CPACK_PACKAGE_CONTACT "greetcard developers <greetcard@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://greetcard.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "paints a New Year greeting card from a name")
# The long description, wrapped for 80-column terminals; CPack indents each
# line and turns the empty one into the " ." of a paragraph break.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "greetcard turns a name into a piece of generative art and prints it as a\n"
  "New Year greeting card. The name becomes the seed of a colour palette and\n"
  "of a few picture parameters; every pixel of the 700 x 525 canvas runs a\n"
  "chain of formulas that draws mirrored strokes. The same name always gives\n"
  "the same picture, pixel for pixel.\n"
  "\n"
  "The package holds three programs: greetcard, a window that asks for a\n"
  "name, paints its card row by row and saves, copies or prints it;\n"
  "greetcard-render, which paints one card or a whole mailing list from the\n"
  "command line, without a display, as PNG or BMP files, larger for print,\n"
  "or as a film of the painting; and greetcard-serve, a web service (with a\n"
  "systemd unit) where a card is made on a page and sent as a link.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_NAME greetcard)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${GREETCARD_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "greetcard developers <greetcard@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://greetcard.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
