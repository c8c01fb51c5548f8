# Runs a fuzzer for a bounded time on a seed corpus that seeds.mjs makes from WPT data at run time.
# Arguments: -DFUZZER=<fuzzer> -DNODE=<node> -DWPT_DIR=<wpt data> -DWORK_DIR=<scratch folder>
#            -DSEEDS=<a kind of seeds.mjs> [-DSECONDS=60]
if(NOT DEFINED SECONDS)
    set(SECONDS 60)
endif()
get_filename_component(name "${FUZZER}" NAME)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/corpus")
execute_process(COMMAND "${NODE}" "${CMAKE_CURRENT_LIST_DIR}/seeds.mjs" "${SEEDS}" "${WPT_DIR}" "${WORK_DIR}/corpus"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: no seed corpus (${result})")
endif()
message(STATUS "${name}: running for ${SECONDS} s")
execute_process(COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=10 -print_final_stats=1
                        "${WORK_DIR}/corpus"
                WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} failed with ${result}; the crashing input is in ${WORK_DIR}")
endif()
