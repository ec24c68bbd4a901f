# One bounded fuzz run for ctest. First replays the saved reproducers in CRASHES (each must now pass), then fuzzes
# for SECONDS (default 10, so that every target together takes under three minutes on two cores) on a scratch copy
# of SEEDS under WORK, so new inputs never reach the source tree. Reproducers of new crashes are kept in
# WORK/artifacts.
if(NOT FUZZER OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DFUZZER=<binary> -DSEEDS=<corpus> [-DCRASHES=<dir>] -DWORK=<scratch> -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
if(NOT DEFINED SECONDS)
  set(SECONDS 10)
endif()
get_filename_component(FUZZER ${FUZZER} ABSOLUTE)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)

if(CRASHES AND IS_DIRECTORY ${CRASHES})
  file(GLOB known ${CRASHES}/*)
  if(known)
    execute_process(COMMAND ${FUZZER} -rss_limit_mb=2048 -timeout=10 -artifact_prefix=${WORK}/artifacts/ ${known}
      WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${FUZZER} still fails on a saved reproducer in ${CRASHES}")
    endif()
  endif()
endif()

if(SEEDS AND IS_DIRECTORY ${SEEDS})
  file(GLOB seeds ${SEEDS}/*)
  if(seeds)
    file(COPY ${seeds} DESTINATION ${WORK}/corpus)
  endif()
endif()
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=10 -artifact_prefix=${WORK}/artifacts/
    ${WORK}/corpus
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(GLOB found ${WORK}/artifacts/*)
  message(FATAL_ERROR "${FUZZER} failed (${rc}); reproducers: ${found}")
endif()
