// Text program files from outside through ENTER and MERGE: every line the
// syntax check refuses is answered with a comment line, so the reading
// goes on; every stored line must list again.
//
// Input: byte 0 bit 0 MERGE (else ENTER), then the file's bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/program.h"
#include "env/dos/dos.h"
#include "errors/failure.h"
#include "errors/messages.h"
#include "front/keywords.h"
#include "front/lister.h"
#include "io/text_program.h"

namespace {

using namespace quelm;

constexpr uint16_t kImageSegment = 0x0800, kProgramSegment = 0x1000, kWorkSegment = 0x2000, kArena = 0x3000;

struct World {
  Machine machine;
  std::unique_ptr<Dos> dos;
  World() {
    char pattern[] = "/tmp/quelm-fuzz-text-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) __builtin_trap();
    dos = std::make_unique<Dos>(machine);
    dos->memory().reset(kArena);
    Segment image = machine.segment(kImageSegment);
    const auto keywords = builtin_keyword_table();
    std::copy(keywords.begin(), keywords.end(), image.bytes(0));
    const auto messages = builtin_message_table();
    std::copy(messages.begin(), messages.end(), image.bytes(0x500));
  }
};

void require(bool ok) {
  if (!ok) __builtin_trap();
}

TextEntryHost::Correction comment(void*, uint8_t* text, uint16_t& length, const Failure&) {
  text[0] = '/';
  text[1] = '/';
  length = 2;
  return TextEntryHost::Correction::kCorrected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  const bool merge = data[0] & 1;
  {
    FILE* f = std::fopen("FUZZ.LST", "wb");
    require(f != nullptr);
    if (size > 1) require(std::fwrite(data + 1, 1, size - 1, f) == size - 1);
    std::fclose(f);
  }
  Context ctx;
  ctx.machine = &world.machine;
  ctx.program = world.machine.segment(kProgramSegment);
  ctx.work = world.machine.segment(kWorkSegment);
  initialize_workspace(ctx, 4096, 4096);
  ctx.work.set_word(ws::kKeywordTable, 0);
  bind_tables(TableSpace{world.machine.segment(kImageSegment), ctx.work, 0x500});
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
