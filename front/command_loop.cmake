# The command loop and line input: the top level of the interactive system.
quelm_add_library(quelm_command_loop
  command_loop.cpp
  line_input.cpp
)
quelm_link(quelm_command_loop quelm_lister quelm_tokenizer quelm_errors quelm_dos)
# The interpreter that runs the immediate lines and console output (exec/
# and io/, configured later).
quelm_link(quelm_command_loop quelm_exec quelm_io)
# The commands that move programs between memory and files (exec/).
quelm_link(quelm_command_loop quelm_program_commands)

quelm_add_test(command_loop_tests
  SOURCES tests/command_loop_test.cpp
  LIBS quelm_command_loop)

quelm_add_fuzzer(fuzz_command_loop
  SOURCES tests/fuzz_command_loop.cpp
  LIBS quelm_command_loop
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz_command_loop_corpus)

# Speed of listing and of the loop in stream mode (run by bench/run).
add_executable(lister_bench ${CMAKE_SOURCE_DIR}/bench/lister_bench.cpp)
quelm_variant_setup(lister_bench "")
target_link_libraries(lister_bench PRIVATE quelm_command_loop)
set_target_properties(lister_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
