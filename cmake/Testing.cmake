# How the test suites are registered with ctest. A suite labelled "sanitize"
# runs again in the sanitizer build (scripts/test.sh: the asan preset builds
# the target sanitize_tests and runs `ctest -L sanitize`); labelling a suite
# so and making its program part of sanitize_tests are one call here, so a
# suite can never carry the label without being built for it.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

add_custom_target(sanitize_tests)

# Debian's own python3, where the python3-* packages the Python tests use are
# (Selenium, PyYAML, Pillow); a test that needs it is left out without it.
find_program(GREETCARD_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)

# The GoogleTest tests of `target`, found in the built program, labelled with
# LABELS, with more test PROPERTIES if given; the other arguments go to
# gtest_discover_tests (TEST_PREFIX, NO_PRETTY_VALUES, ...).
function(greetcard_gtests target)
  cmake_parse_arguments(ARG "" "" "LABELS;PROPERTIES" ${ARGN})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${ARG_UNPARSED_ARGUMENTS}
    PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES})
  if("sanitize" IN_LIST ARG_LABELS)
    add_dependencies(sanitize_tests ${target})
  endif()
endfunction()

# Labels a test added with add_test whose program is `target` (its other
# properties are set apart: a value such as ENVIRONMENT's holds semicolons).
function(greetcard_test_labels test target)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  set_tests_properties(${test} PROPERTIES LABELS "${ARG_LABELS}")
  if("sanitize" IN_LIST ARG_LABELS)
    add_dependencies(sanitize_tests ${target})
  endif()
endfunction()

# One ctest entry per test function of a QtTest program, named PREFIX and the
# function, labelled window, so they run side by side. The functions are asked
# of the built program itself after each build (`-functions`, through
# QtTestFunctions.cmake), so a new one is registered without being listed
# anywhere. ENVIRONMENT: NAME=VALUE pairs for the listing and the tests.
function(greetcard_qtests target prefix)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  string(MAKE_C_IDENTIFIER "${prefix}" id)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${id}include.cmake)
  list(JOIN ARG_ENVIRONMENT "|" environment)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${ARG_ENVIRONMENT}
            ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D OUTPUT=${include_file}
                             -D PREFIX=${prefix} -D LABELS=window -D TIMEOUT=600 "-D ENVIRONMENT=${environment}"
                             -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/QtTestFunctions.cmake
    BYPRODUCTS ${include_file}
    VERBATIM)
  # CTest reads the list through a guard, so a build that leaves the program
  # out (e.g. the sanitizer build of a few suites) still runs the others.
  set(guard_file ${CMAKE_CURRENT_BINARY_DIR}/${id}guard.cmake)
  file(WRITE ${guard_file} "if(EXISTS [==[${include_file}]==])\n  include([==[${include_file}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${guard_file})
endfunction()
