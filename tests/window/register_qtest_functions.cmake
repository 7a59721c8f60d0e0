# Writes a CTest file with one test per function of a QtTest program, from
# what `PROGRAM -functions` lists (one "name()" a line). Run at build time.
#   -D PROGRAM=... -D OUTPUT=... -D PREFIX=... -D LABELS=... -D TIMEOUT=...
execute_process(COMMAND ${PROGRAM} -functions
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${status}): ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    set(function ${CMAKE_MATCH_1})
    string(APPEND content "add_test([=[${PREFIX}${function}]=] [==[${PROGRAM}]==] ${function})\n")
    string(APPEND content "set_tests_properties([=[${PREFIX}${function}]=] PROPERTIES LABELS \"${LABELS}\" TIMEOUT ${TIMEOUT})\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function")
endif()
file(WRITE ${OUTPUT} "${content}")
