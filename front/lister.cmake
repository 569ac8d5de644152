# The lister and the indentation walk: records back into program text.
quelm_add_library(quelm_lister
  lister.cpp
  indentation.cpp
)
quelm_link(quelm_lister quelm_core quelm_front_tables)
if(TARGET quelm_real)
  quelm_link(quelm_lister quelm_real)
endif()

quelm_add_test(lister_tests
  SOURCES tests/lister_test.cpp
  LIBS quelm_lister quelm_errors)

quelm_add_fuzzer(fuzz_lister
  SOURCES tests/fuzz_lister.cpp
  LIBS quelm_lister quelm_errors
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz_lister_corpus)
