# Keyword table, keyword files and letter case: shared by the interactive
# system and the runtime image.
quelm_add_library(quelm_front_tables
  keywords.cpp
  keyword_file.cpp
  letter_case.cpp
)
quelm_link(quelm_front_tables quelm_dos)

quelm_add_test(front_tables_tests
  SOURCES tests/keywords_test.cpp tests/letter_case_test.cpp tests/keyword_file_test.cpp
  LIBS quelm_errors quelm_front_tables)


quelm_add_fuzzer(fuzz_keyword_file
  SOURCES tests/fuzz_keyword_file.cpp
  LIBS quelm_errors quelm_front_tables
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/keyword_file)

# Recognition and spelling speed; run by hand or by the benchmark script.
add_executable(keywords_bench ${CMAKE_SOURCE_DIR}/bench/keywords_bench.cpp)
quelm_variant_setup(keywords_bench "")
target_link_libraries(keywords_bench PRIVATE quelm_errors quelm_front_tables)
set_target_properties(keywords_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
