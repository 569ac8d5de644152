// Text program files from outside through ENTER and MERGE: every line the
// syntax check refuses is answered with a comment line, so the reading
// goes on; every stored line must list again.
//
// Input: byte 0 bit 0 MERGE (else ENTER), then the file's bytes.
#include <cstddef>
#include <cstdint>

#include "core/program.h"
#include "env/dos/dos.h"
#include "errors/failure.h"
#include "front/lister.h"
#include "io/tests/fuzz_program_world.h"
#include "io/text_program.h"

namespace {

using namespace quelm;
using program_files_fuzz::require;

TextEntryHost::Correction comment(void*, uint8_t* text, uint16_t& length, const Failure&) {
  text[0] = '/';
  text[1] = '/';
  length = 2;
  return TextEntryHost::Correction::kCorrected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static program_files_fuzz::World world("quelm-fuzz-text-");
  if (size < 1) return 0;
  const bool merge = data[0] & 1;
  program_files_fuzz::write_input("FUZZ.LST", data + 1, size - 1);
  Context ctx = world.fresh_context(4096);
  Dos& dos = *world.dos;
  uint16_t handle = 0;
  require(dos.open("FUZZ.LST", 0, handle) == 0);
  TextLineReader reader(dos, handle);
  try {
    enter_text(ctx, reader, merge ? 1 : 2, merge ? 10 : 1, merge ? 10 : 1, TextEntryHost{nullptr, comment, nullptr});
  } catch (const Failure& f) {
    require(f.number == 14);
  }
  dos.close(handle);
  Lister lister(ctx);
  for (uint16_t r = prog::kProgramArea; !is_end_record(ctx.program, r); r = next_record(ctx.program, r))
    lister.list_line(r);
  return 0;
}
