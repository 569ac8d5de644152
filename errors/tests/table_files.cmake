# Message and keyword files at start-up, seen from outside: quelm with
# standard input and output redirected, run with and without the files.
#   cmake -DQUELM=<quelm> -DBIN=<folder of quelm and ENG.MSG> -DWORK=<scratch folder>
#         -DMSG_SEEDS=<message file seeds> -DKW_SEEDS=<keyword file seeds> -P table_files.cmake
# A file equal to the built-in table must change nothing; a damaged one must
# be refused with its message and exit code 2.

set(clean_env --unset=QUELMMSG --unset=QUELMKW --unset=QUELMINIT --unset=QUELMPKG)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(seed builtin skriv entries_180 no_zero)
  file(COPY_FILE ${KW_SEEDS}/${seed} ${WORK}/${seed}.kw)
endforeach()
foreach(seed eng_3000 word_ffff)
  file(COPY_FILE ${MSG_SEEDS}/${seed} ${WORK}/${seed}.msg)
endforeach()

# Runs quelm in BIN with the settings; the output bytes (as hex) and the
# exit code come back.
set(run 0)
function(run_quelm out_var rc_var)
  math(EXPR n "${run} + 1")
  set(run ${n} PARENT_SCOPE)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${clean_env} ${ARGN} ${QUELM}
    WORKING_DIRECTORY ${BIN}
    INPUT_FILE /dev/null
    OUTPUT_FILE ${WORK}/out${n}
    ERROR_VARIABLE err
    RESULT_VARIABLE rc)
  file(READ ${WORK}/out${n} out HEX)
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${rc_var} "${rc}" PARENT_SCOPE)
endfunction()

set(failures "")

run_quelm(plain_out plain_rc)

foreach(setting
    "QUELMMSG=${BIN}/ENG.MSG"
    "QUELMMSG=ENG"
    "QUELMKW=${WORK}/builtin"
    "QUELMKW=${WORK}/skriv.kw"
    "QUELMMSG=ENG.MSG;QUELMKW=${WORK}/skriv")
  run_quelm(out rc ${setting})
  if(NOT out STREQUAL plain_out OR NOT rc STREQUAL plain_rc)
    string(APPEND failures "${setting}: exit ${rc} (not ${plain_rc}), output ${out}\n  (not ${plain_out})\n")
  endif()
endforeach()

foreach(case
    "QUELMMSG=${WORK}/eng_3000|Invalid QUELMMSG specification"
    "QUELMMSG=${WORK}/word_ffff|Invalid QUELMMSG specification"
    "QUELMMSG=NO-SUCH.MSG|Invalid QUELMMSG specification"
    "QUELMKW=${WORK}/entries_180|Invalid QUELMKW specification"
    "QUELMKW=${WORK}/no_zero|Invalid QUELMKW specification")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 setting)
  list(GET parts 1 message)
  string(HEX "${message}\r\n" wanted)
  run_quelm(out rc ${setting})
  if(NOT out STREQUAL wanted OR NOT rc STREQUAL "2")
    string(APPEND failures "${setting}: exit ${rc} (not 2), output ${out}\n  (not ${wanted})\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
