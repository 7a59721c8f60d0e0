# Compiles a file that includes HEADER, with ROOT as the only include root of
# the project, and checks the outcome: EXPECT "found" (it compiles) or
# "missing" (the compiler cannot find the header). WORK is a folder of its own.
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/probe.cpp "#include \"${HEADER}\"\n")
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${ROOT} ${WORK}/probe.cpp
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(EXPECT STREQUAL "found")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} does not compile with ${ROOT}:\n${errors}")
  endif()
  message(STATUS "${HEADER} compiles with ${ROOT}")
else()
  if(result EQUAL 0)
    message(FATAL_ERROR "${HEADER} compiles with ${ROOT}, a layer below it")
  endif()
  string(FIND "${errors}" "${HEADER}: No such file or directory" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${HEADER} fails with ${ROOT}, but not because it is out of reach:\n${errors}")
  endif()
  message(STATUS "${HEADER} is out of reach of ${ROOT}:\n${errors}")
endif()
