# The screen and the keyboard: the BIOS services, the screen driver, the
# host terminal and the keyboard reader, and the console they make up.
find_package(Threads REQUIRED)
quelm_add_library(quelm_screen
  ${CMAKE_CURRENT_LIST_DIR}/bios.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_console.cpp
)
quelm_link(quelm_screen quelm_io quelm_env quelm_dos)
foreach(variant "" "87")
  target_link_libraries(quelm_screen${variant} PUBLIC Threads::Threads)
endforeach()

quelm_add_test(screen_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/screen_driver_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/screen_terminal_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/keyboard_decoder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/screen_bios_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/screen_keyboard_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/screen_console_test.cpp
  LIBS quelm_screen)

quelm_add_fuzzer(fuzz_key_decoder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz_key_decoder.cpp
  LIBS quelm_screen
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/tests/corpus/key_decoder)

quelm_add_fuzzer(fuzz_screen_driver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz_screen_driver.cpp
  LIBS quelm_screen
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/tests/corpus/screen_driver)

# Speed of screen output (run by bench/run).
add_executable(screen_bench ${CMAKE_SOURCE_DIR}/bench/screen_bench.cpp)
quelm_variant_setup(screen_bench "")
target_link_libraries(screen_bench PRIVATE quelm_screen)
set_target_properties(screen_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
