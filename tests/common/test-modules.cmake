# Points a test binary at the engine modules of this build: compile definitions <prefix>_MODULE_DIR and
# <prefix>_DATA_DIR with their folders, and a build dependency on each module listed after the prefix that this build
# has (a module that is not built is left out).
include_guard(GLOBAL)
function(tavix_test_modules target prefix)
  target_compile_definitions(${target} PRIVATE ${prefix}_MODULE_DIR="${TAVIX_MODULE_DIR}"
    ${prefix}_DATA_DIR="${TAVIX_MODULE_DATA_DIR}")
  foreach(module ${ARGN})
    if(TARGET ${module})
      add_dependencies(${target} ${module})
    endif()
  endforeach()
endfunction()
