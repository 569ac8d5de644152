// Save files from outside: LOAD and the EXTERNAL form. After a load that
// succeeds, every line must list (or give 51 "System error") and the
// structure scan must run to its end or to its error; nothing may crash,
// hang or leave the segment.
//
// Input: byte 0 bit 0 the EXTERNAL form, bit 1 the check word made right
// (so that damaged areas reach the program-area check), byte 1 the program
// segment size (2 + b % 63 KB), then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/program.h"
#include "env/dos/dos.h"
#include "errors/failure.h"
#include "errors/messages.h"
#include "front/lister.h"
#include "front/scan.h"
#include "io/save_file.h"
#include "io/tests/fuzz_program_world.h"

namespace {

using namespace quelm;
using program_files_fuzz::require;

// Every line listed: text or 51.
void list_all(Context& ctx, Segment program, uint16_t first) {
  Lister lister(ctx);
  for (uint16_t r = first; !is_end_record(program, r); r = next_record(program, r)) {
    try {
      lister.list_line(r);
    } catch (const Failure& f) {
      require(f.number == kErrSystem);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static program_files_fuzz::World world("quelm-fuzz-save-");
  if (size < 2) return 0;
  const bool external = data[0] & 1;
  const uint16_t paragraphs = uint16_t((2u + data[1] % 63u) * 64u);
  std::vector<uint8_t> file(data + 2, data + size);
  if ((data[0] & 2) && file.size() >= 32) {
    const size_t n = size_t(file[30] | file[31] << 8);
    if (file.size() >= 34 + n) {
      uint32_t sum = 0;
      for (size_t i = 0; i < 32 + n; i += 2) sum += uint32_t(file[i] | file[i + 1] << 8);
      const uint16_t check = uint16_t(0x10000 - uint16_t(sum));
      file[32 + n] = uint8_t(check);
      file[33 + n] = uint8_t(check >> 8);
    }
  }
  program_files_fuzz::write_input("FUZZ.QLM", file.data(), file.size());
  Context ctx = world.fresh_context(paragraphs);
  Dos& dos = *world.dos;
  const uint16_t free_before = dos.memory().largest_free();
  uint16_t handle = 0;
  require(dos.open("FUZZ.QLM", 0, handle) == 0);
  try {
    if (external) {
      const ExternalArea a = read_external_area(ctx, dos, handle);
      Context inner = ctx;
      inner.program = world.machine.segment(a.segment);
      inner.work.set_word(ws::kProgramTop, a.top);
      inner.work.set_word(ws::kNameTableStart, a.name_start);
      inner.work.set_word(ws::kNameTableEnd, a.name_end);
      inner.work.set_byte(ws::kSourceProtected, a.protection ? 1 : 0);
      list_all(inner, inner.program, prog::kProgramArea);
      try {
        structure_scan(inner);
      } catch (const Failure&) {
      }
      dos.memory().free(a.segment);
    } else {
      read_save_file(ctx, dos, handle, true);
      list_all(ctx, ctx.program, prog::kProgramArea);
      try {
        structure_scan(ctx);
      } catch (const Failure&) {
      }
    }
  } catch (const Failure&) {
  }
  dos.close(handle);
  require(dos.memory().largest_free() == free_before);
  return 0;
}
