# The screen editor and the function keys, behind the command loop's line
# input and console input on the screen.
quelm_add_library(quelm_editor
  ${CMAKE_CURRENT_LIST_DIR}/screen_editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/function_keys.cpp
)
quelm_link(quelm_editor quelm_screen quelm_io quelm_lister quelm_tokenizer quelm_core)
quelm_link(quelm_command_loop quelm_editor)

# EDIT, FIND and CHANGE over the command loop's line input.
quelm_add_library(quelm_edit_commands ${CMAKE_SOURCE_DIR}/exec/edit_commands.cpp)
quelm_link(quelm_edit_commands quelm_editor quelm_exec quelm_tokenizer quelm_lister quelm_io)
quelm_link(quelm_command_loop quelm_edit_commands)

quelm_add_test(editor_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/screen_editor_test.cpp
  LIBS "$<LINK_GROUP:RESCAN,quelm_editor,quelm_screen,quelm_io,quelm_exec,quelm_raise>")

quelm_add_fuzzer(fuzz_screen_editor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz_screen_editor.cpp
  LIBS "$<LINK_GROUP:RESCAN,quelm_editor,quelm_screen,quelm_io,quelm_exec,quelm_raise>"
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/tests/corpus/screen_editor)
