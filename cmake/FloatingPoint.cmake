# The floating-point rules every card's pixels rest on, for every target and
# every architecture (the cross build for arm64 included): each operation is
# rounded on its own, as the C++ source writes it.
#   -ffp-contract=off  no multiply and add fused into one rounding (arm64 and
#                      x86-64 with FMA would fuse them otherwise);
#   -fno-fast-math, -fno-unsafe-math-optimizations
#                      no reassociation, no reciprocals, no flushed
#                      subnormals, no assumption that values are finite.
# A flag that undoes one of them, given in CMAKE_CXX_FLAGS or a build type's
# flags, stops the configuration. The core also refuses to compile under
# -ffast-math, and tools/check-pictures tests at run time that a
# multiply followed by an add is rounded twice.
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-unsafe-math-optimizations)
endif()

set(_greetcard_fp_breakers
  "-ffast-math" "-Ofast" "-ffp-contract=fast" "-ffp-contract=on" "-funsafe-math-optimizations"
  "-fassociative-math" "-freciprocal-math" "-ffinite-math-only" "-fno-signed-zeros" "-fno-trapping-math"
  "-fcx-limited-range" "-mrecip")
string(TOUPPER "${CMAKE_BUILD_TYPE}" _greetcard_build_type)
foreach(_greetcard_var CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${_greetcard_build_type})
  separate_arguments(_greetcard_flags UNIX_COMMAND "${${_greetcard_var}}")
  foreach(_greetcard_flag IN LISTS _greetcard_flags)
    if(_greetcard_flag IN_LIST _greetcard_fp_breakers OR _greetcard_flag MATCHES "^-mrecip=")
      message(FATAL_ERROR "${_greetcard_var} holds ${_greetcard_flag}, which changes how cards' numbers are "
                          "rounded; every card would have to be checked again (see docs/exactness.md)")
    endif()
  endforeach()
endforeach()
