# Terminal tests: the interactive system in a tmux session of its own
# (run-tmux-test), one ctest case per *.tmux file.
find_program(QUELM_TMUX tmux)
if(QUELM_TMUX AND TARGET quelm)
  file(GLOB QUELM_TMUX_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.tmux)
  foreach(test ${QUELM_TMUX_TESTS})
    get_filename_component(name ${test} NAME_WE)
    add_test(NAME tmux.${name}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-tmux-test $<TARGET_FILE:quelm> ${test})
    set_tests_properties(tmux.${name} PROPERTIES LABELS tmux TIMEOUT 120)
  endforeach()
endif()
