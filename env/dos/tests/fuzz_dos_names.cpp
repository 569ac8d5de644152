// Fuzz target: DOS names and search patterns as programs give them, and a
// search record that a program may have overwritten in its transfer area.
// The input is a name, a zero byte, a search pattern, a zero byte, and the
// bytes written over the search record (any part may be missing).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "env/dos/dos.h"
#include "env/dos/dos_impl.h"

#include <algorithm>

using namespace quelm;

namespace {

struct World {
  Machine machine;
  std::unique_ptr<Dos> dos;
  World() {
    // A small directory of its own to search and resolve in.
    std::string dir = (std::filesystem::temp_directory_path() / "quelm-fuzz-names-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) abort();
    for (const char* f : {"prog.qlm", "PROG.QLM", "Data.Dat", "a.b.c", "long-file-name.text"}) {
      FILE* fp = std::fopen(f, "w");
      if (fp) std::fclose(fp);
    }
    mkdir("sub", 0777);
    dir_ = dir;
    dos = std::make_unique<Dos>(machine);
    dos->set_transfer_area(0x1000, 0x80);
  }
  ~World() {
    dos.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string dir_;
};

std::string_view next_part(std::string_view& rest) {
  size_t zero = rest.find('\0');
  std::string_view part = rest.substr(0, zero);
  rest = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view name = next_part(rest);
  std::string_view pattern = next_part(rest);
  std::string_view record = rest;

  std::string host;
  world.dos->resolve(name, host);
  char fcb[11], form[11];
  fcb_pattern(pattern, fcb);
  if (fcb_form(name, form)) {
    for (char c : form)
      if (c >= 'a' && c <= 'z') abort();  // the 8.3 form is in capitals
    fcb_matches(fcb, form);
  }
  dos_names_equal(name, pattern);

  // A search, then a record the program wrote over, then the next entry.
  for (uint16_t e = world.dos->find_first(pattern, dos_attribute::kDirectory); e == 0; e = world.dos->find_next()) {
  }
  Segment t = world.machine.segment(0x1000);
  if (!record.empty()) std::memcpy(t.bytes(0x80), record.data(), std::min<size_t>(record.size(), search_record::kLength));
  if (world.dos->find_next() == 0 && t.byte(0x80 + search_record::kName + 12) != 0) abort();  // NUL-terminated
  return 0;
}
