# Runs one libFuzzer target on a scratch corpus (so the seeds in the source
# tree are never written to) and fails when the target finds a crash.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(dirs ${WORK})
if(SEEDS AND EXISTS ${SEEDS})
  list(APPEND dirs ${SEEDS})
endif()
get_filename_component(artifacts ${WORK}/../artifacts ABSOLUTE)
file(MAKE_DIRECTORY ${artifacts})
execute_process(COMMAND ${FUZZER} ${ARGS} -artifact_prefix=${artifacts}/ ${dirs}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz target ${FUZZER} failed (exit ${rc}); see ${artifacts}")
endif()
