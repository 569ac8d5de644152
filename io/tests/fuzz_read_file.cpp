// READ FILE of arbitrary bytes into a mix of variables, substrings and
// arrays: every content ends in values or the system's own error.
#include "io/tests/fuzz_file_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quelm::data_files_test::run_reader(data, size, "READ FILE 1: x, n#, s$, s$(2:4), a(), k#(), t$()");
  return 0;
}
