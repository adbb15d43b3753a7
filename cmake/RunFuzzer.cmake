# Runs one libFuzzer target on a scratch corpus (so the seeds in the source
# tree are never written to) and fails when the target finds a crash.
# SEED_MAKER, when given, is a command that writes more seeds into the folder
# named as its last argument: files that outside tools make, so none of them
# need be kept in the source tree.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(dirs ${WORK})
if(SEEDS AND EXISTS ${SEEDS})
  list(APPEND dirs ${SEEDS})
endif()
if(SEED_MAKER)
  set(made ${WORK}-made)
  file(REMOVE_RECURSE ${made})
  file(MAKE_DIRECTORY ${made})
  execute_process(COMMAND ${SEED_MAKER} ${made} RESULT_VARIABLE made_rc)
  if(made_rc EQUAL 0)
    list(APPEND dirs ${made})
  else()
    message(WARNING "no made seeds for ${FUZZER} (${made_rc}); fuzzing from the source tree's seeds alone")
  endif()
endif()
get_filename_component(artifacts ${WORK}/../artifacts ABSOLUTE)
file(MAKE_DIRECTORY ${artifacts})
execute_process(COMMAND ${FUZZER} ${ARGS} -artifact_prefix=${artifacts}/ ${dirs}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz target ${FUZZER} failed (exit ${rc}); see ${artifacts}")
endif()
