// The lister and the indentation walk over arbitrary programs and name
// tables: every record lists to text or fails with 51, and nothing reads
// outside the record or the name table.
//
// Input: one byte n, then n bytes of name table, then program bytes. The
// program bytes are laid out from the start of the program area and closed
// by the end record; the name table follows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/program.h"
#include "core/workspace.h"
#include "errors/failure.h"
#include "front/indentation.h"
#include "front/lister.h"
#include "front/tests/table_fixture.h"

using namespace quelm;

namespace {
struct World {
  testing::Tables tables;
  Machine machine;
  Context ctx;
  Lister* lister = nullptr;
  World() {
    ctx = tables.line_context(machine);
    lister = new Lister(ctx);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  Context& ctx = world.ctx;
  if (size == 0) return 0;
  size_t names = data[0];
  if (names > size - 1) names = size - 1;
  const uint8_t* table = data + 1;
  const uint8_t* program = table + names;
  size_t program_size = size - 1 - names;
  if (program_size > 20000) program_size = 20000;
  Segment& p = ctx.program;
  uint16_t at = prog::kProgramArea;
  for (size_t i = 0; i < program_size; ++i) p.set_byte(uint16_t(at + i), program[i]);
  uint16_t end_record = uint16_t(at + program_size);
  p.set_word(end_record, prog::kEndLineNumber);
  p.set_byte(uint16_t(end_record + 2), 0);
  p.set_byte(uint16_t(end_record + 3), 0x01);
  p.set_byte(uint16_t(end_record + 4), 0x02);
  uint16_t start = uint16_t(end_record + prog::kEndRecordLength);
  for (size_t i = 0; i < names; ++i) p.set_byte(uint16_t(start + i), table[i]);
  p.set_byte(uint16_t(start + names), 0);
  ctx.work.set_word(ws::kNameTableStart, start);
  ctx.work.set_word(ws::kNameTableEnd, uint16_t(start + names + 1));
  ctx.work.set_byte(ws::kSetexec, program_size & 1);
  world.lister->forget_names();

  // The program bytes as one record in the line record buffer.
  uint16_t buffer = prog::kLineRecordBuffer;
  size_t codes = program_size > 252 ? 252 : program_size;
  p.set_word(buffer, 10);
  p.set_byte(uint16_t(buffer + 2), uint8_t(codes + 3));
  for (size_t i = 0; i < codes; ++i) p.set_byte(uint16_t(buffer + 3 + i), program[i]);
  try {
    world.lister->list_line(buffer);
  } catch (const Failure& f) {
    if (f.number != kErrSystem) abort();
  }

  // Every record of the program, with its indentation.
  IndentWalk w = program_start_walk();
  while (walkable_record(ctx, w.record)) {
    LineIndent li = continue_line_and_indentation(ctx, w, line_number(p, w.record));
    if (li.record != w.record) abort();
    try {
      world.lister->list_line(w.record);
    } catch (const Failure& f) {
      if (f.number != kErrSystem) abort();
    }
    line_indentation(p, w.record, w.depth);
    w.record = next_record(p, w.record);
  }
  return 0;
}
