# Runs the probe (with LIBDIR alone on LD_LIBRARY_PATH when given) and checks its exit code and its silence.
# The variable is set for the probe only: cmake itself needs the real libstdc++.
set(env_args "")
if(LIBDIR)
  set(env_args "LD_LIBRARY_PATH=${LIBDIR}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env_args} ${PROBE} ${ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL EXPECT)
  message(FATAL_ERROR "runtime-probe exited with '${rc}', expected ${EXPECT} (LD_LIBRARY_PATH='${LIBDIR}')")
endif()
if(NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "runtime-probe printed something:\nstdout: ${out}\nstderr: ${err}")
endif()
