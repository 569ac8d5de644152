# Transcript tests: one ctest case transcript.<name> per
# transcripts/<name>.session (see run-transcript for the files beside it).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
file(GLOB QUELM_TRANSCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/transcripts/*.session)
foreach(session ${QUELM_TRANSCRIPTS})
  get_filename_component(name ${session} NAME_WLE)
  add_test(NAME transcript.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run-transcript
      --quelm $<TARGET_FILE:quelm> --quelm87 $<TARGET_FILE:quelm87>
      --dir ${CMAKE_CURRENT_SOURCE_DIR}/transcripts ${name})
  set_tests_properties(transcript.${name} PROPERTIES LABELS transcript TIMEOUT 180)
endforeach()
