# How the test suites are registered with ctest. A suite labelled "sanitize"
# runs again in the sanitizer build (scripts/test.sh: the asan preset builds
# the target sanitize_tests and runs `ctest -L sanitize`); labelling a suite
# so and making its program part of sanitize_tests are one call here, so a
# suite can never carry the label without being built for it.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

add_custom_target(sanitize_tests)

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
