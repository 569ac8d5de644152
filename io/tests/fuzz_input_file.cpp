// INPUT FILE's field reader over arbitrary file bytes, sequential and
// random access: every content ends in a value or the system's own error.
#include "io/tests/fuzz_file_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quelm::data_files_test::run_reader(data, size, "INPUT FILE 1: x, s$, n#, s$(2:3), k#(), t$(), a()");
  return 0;
}
