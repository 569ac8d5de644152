# The tokenizer: the scanner, the expressions, the statement syntax and line
# entry. Its one entry is tokenize_line (front/tokenizer.h).
quelm_add_library(quelm_tokenizer
  scanner.cpp
  expressions.cpp
  statements.cpp
  tokenizer.cpp
)
quelm_link(quelm_tokenizer quelm_core quelm_errors quelm_front_tables quelm_real)

quelm_add_test(tokenizer_tests
  SOURCES tests/scanner_test.cpp tests/tokenizer_test.cpp
  LIBS quelm_tokenizer)

# Tokenized lines listed and tokenized again (needs the lister and the
# structure scan): the round trip test and the fuzz target.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/lister.cmake AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/scan.cmake)
  quelm_add_test(tokenizer_round_trip_tests
    SOURCES tests/round_trip_test.cpp
    LIBS quelm_tokenizer quelm_lister quelm_front_scan)
  quelm_add_fuzzer(fuzz_tokenizer
    SOURCES tests/fuzz_tokenizer.cpp
    LIBS quelm_tokenizer quelm_lister
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz_tokenizer_corpus)
endif()
