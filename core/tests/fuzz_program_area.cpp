// Program areas from outside: the check, and on acceptance every walker and
// every editing operation of the store and the name table.
//
// Input: segment size in KB (2 + b0 % 63), L1 (16), L2 (16), protection
// flag (8), a line number (16), a range (16 + 16), a record length (8), a
// name length (8), then the area bytes from the program area start.
//
// The program segment is a heap block of exactly the segment's size, so the
// address sanitizer fails any access outside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/check.h"
#include "core/codes.h"
#include "core/names.h"
#include "core/program.h"
#include "core/workspace.h"

namespace {

using namespace quelm;

constexpr size_t kParameters = 14;

uint16_t word_at(const uint8_t* d) { return uint16_t(d[0] | (d[1] << 8)); }

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kParameters) return 0;
  const uint32_t segment_size = (2u + data[0] % 63u) * 1024u;
  const uint16_t l1 = word_at(data + 1);
  const uint16_t l2 = word_at(data + 3);
  const bool protected_form = data[5] & 1;
  const uint16_t number = word_at(data + 6);
  const uint16_t from = word_at(data + 8);
  const uint16_t to = word_at(data + 10);
  const uint8_t length = data[12];
  const uint8_t name_length = data[13];

  static std::unique_ptr<uint8_t[]> work_block(new uint8_t[0x10000 + 16]());
  std::unique_ptr<uint8_t[]> program_block(new uint8_t[segment_size]());
  Context ctx;
  ctx.program = Segment(program_block.get(), 0x1000);
  ctx.work = Segment(work_block.get(), 0x2000);
  const uint16_t top = uint16_t(segment_size - 16);
  const size_t room = top - prog::kProgramArea;
  std::memcpy(program_block.get() + prog::kProgramArea, data + kParameters,
              std::min(size - kParameters, room));

  if (!check_program_area(ctx.program, top, l1, l2, protected_form)) return 0;

  Segment& w = ctx.work;
  w.set_word(ws::kProgramTop, top);
  w.set_word(ws::kWorkspaceTop, 0xFFF0);
  w.set_word(ws::kNameTableStart, uint16_t(prog::kProgramArea + l1));
  w.set_word(ws::kNameTableEnd, uint16_t(prog::kProgramArea + l2));
  w.set_byte(ws::kSourceProtected, protected_form ? 1 : 0);
  require(check_program(ctx));

  // Every record walked code by code to its end.
  const Segment& p = ctx.program;
  uint16_t r = prog::kProgramArea;
  while (!is_end_record(p, r)) {
    CodeCursor c = record_codes(p, r);
    while (c.pos < c.end) next_code(p, c);
    require(c.pos == c.end);
    r = next_record(p, r);
  }
  require(r == end_record(ctx));

  // Look-ups.
  const FoundLine found = find_line(ctx, number);
  require(found.record >= prog::kProgramArea && found.record <= r);
  for (uint32_t pos = 0; pos < name_table_end(ctx); pos += 7) {
    const uint16_t line = line_containing(ctx, uint16_t(pos));
    require(line == 0 || (line >= prog::kProgramArea && line <= r));
  }

  // Edits: a name, a stored line, a deleted range; the area still passes.
  const std::string name(1 + name_length % 40, char('a' + name_length % 26));
  const NameResult added = find_or_add_name(ctx, name);
  require(added.status == StoreResult::kDone || added.status == StoreResult::kProgramTooBig);
  if (added.status == StoreResult::kDone) require(name_text(ctx, added.ref) == name);
  const uint16_t n = uint16_t(1 + number % 9999);
  const uint8_t record_length = uint8_t(4 + length % 120);
  ctx.program.set_word(prog::kLineRecordBuffer, n);
  ctx.program.set_byte(prog::kLineRecordBuffer + 2, record_length);
  ctx.program.set_byte(prog::kLineRecordBuffer + 3, code::kComment);
  for (uint16_t i = 4; i < record_length; ++i) ctx.program.set_byte(uint16_t(prog::kLineRecordBuffer + i), 0xFD);
  store_line(ctx);
  require(check_program(ctx));
  delete_range(ctx, std::min(from, to), std::max(from, to));
  require(check_program(ctx));
  runtime_clear(ctx);
  require(check_program(ctx));
  return 0;
}
