# Debian's build flags, as dpkg-buildflags gives them with every hardening
# feature on (DEB_BUILD_MAINT_OPTIONS=hardening=+all): _FORTIFY_SOURCE, the
# stack protector, format-string checks, read-only relocations bound at start
# (relro, now); PIE is Debian's compiler default. The release and package
# builds use them (GREETCARD_DEBIAN_BUILD_FLAGS), so the programs are hardened
# as Debian's own are.
#
# They come before everything the project adds: the build type's -O3 follows
# their -O2, and the exactness flags (-ffp-contract=off, no fast-math, added
# with add_compile_options) come last on every compile line. None of them
# changes a result of floating-point arithmetic.
find_program(GREETCARD_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT GREETCARD_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags (Debian package dpkg-dev) is missing: building without Debian's hardening flags")
  return()
endif()

foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${GREETCARD_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE greetcard_${kind}
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
  endif()
endforeach()

string(PREPEND CMAKE_CXX_FLAGS "${greetcard_CPPFLAGS} ${greetcard_CXXFLAGS} ")
foreach(kind EXE SHARED MODULE)
  string(PREPEND CMAKE_${kind}_LINKER_FLAGS "${greetcard_LDFLAGS} ")
endforeach()
message(STATUS "Debian's build flags: ${greetcard_CPPFLAGS} ${greetcard_CXXFLAGS} | ${greetcard_LDFLAGS}")
