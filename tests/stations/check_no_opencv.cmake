# Fails when the executable EXECUTABLE needs an OpenCV library, directly or
# through another library (as ldd lists them).
execute_process(COMMAND ldd ${EXECUTABLE}
  OUTPUT_VARIABLE libraries ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ldd ${EXECUTABLE} failed: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]*libopencv[^\n]*" found "${libraries}")
if(found)
  message(FATAL_ERROR "${EXECUTABLE} loads OpenCV at start:\n${found}")
endif()
message(STATUS "${EXECUTABLE}: no OpenCV library")
