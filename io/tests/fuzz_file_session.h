// What the two data-file fuzz targets share: one session in a directory of
// its own for the whole run, and a run of a reading program over a file
// with the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/tests/data_files_fixture.h"

namespace quelm::data_files_test {

// The first byte chooses the channel: bit 0 set opens the file for random
// access with the second byte as the record length (0 included); the rest
// is the file's content. `statement` reads from FILE 1 (it may carry a
// record clause only when random access is chosen, which the program
// guards). The program stops at the first error, the file's end or after
// a fixed number of rounds.
inline void run_reader(const uint8_t* data, size_t size, const char* statement) {
  // The DOS layer keeps its own current directory; the process keeps the
  // fuzzer's, where it writes what it finds.
  struct Fixed {
    std::filesystem::path here = std::filesystem::current_path();
    TempDir dir;
    Session session{dir.path()};
    Fixed() { std::filesystem::current_path(here); }
  };
  static Fixed fixed;
  TempDir& dir = fixed.dir;
  Session& session = fixed.session;
  bool random = size > 0 && (data[0] & 1);
  size_t skip = random ? 2 : 1;
  if (size < skip) return;
  const int length = random ? data[1] : 0;
  write_file(dir.file("F.DAT"), std::string(reinterpret_cast<const char*>(data + skip), size - skip));
  session.type("NEW");
  session.type("10 DIM s$ OF 5, t$(2) OF 3, k#(2), a(2)");
  session.type(random ? "20 OPEN FILE 1,\"f.dat\",RANDOM " + std::to_string(length)
                      : std::string("20 OPEN FILE 1,\"f\",READ"));
  session.type("30 FOR i:=1 TO 40 DO " + std::string(statement));
  session.type("40 PRINT x;n#;s$;a(1);k#(2);t$(2);GET$(1,3);EOF(1)");
  session.type("RUN");
  session.output();
}

}  // namespace quelm::data_files_test
