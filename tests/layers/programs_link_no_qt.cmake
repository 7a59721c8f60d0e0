# Fails when one of PROGRAMS (separated by '|') loads a Qt library: what the
# dynamic loader lists for it (ldd) holds no libQt. The programs that paint
# cards without a window start no toolkit.
string(REPLACE "|" ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
  execute_process(COMMAND ldd ${program} RESULT_VARIABLE result OUTPUT_VARIABLE libraries ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ldd ${program} failed: ${errors}")
  endif()
  string(REGEX MATCHALL "libQt[^ \t\n]*" qt "${libraries}")
  if(qt)
    message(FATAL_ERROR "${program} loads Qt: ${qt}")
  endif()
  string(REGEX MATCHALL "\n" lines "${libraries}")
  list(LENGTH lines count)
  message(STATUS "${program}: ${count} libraries, none of Qt")
endforeach()
