/*
 * Keeps the program as one packed run in its segment: line records in rising number order, an end
 * record of length 0, then the name table. The bounds of that run, of the stacks and of the
 * variables are words in the workspace. Line edits find their record first, then go through
 * make_room, which shifts what lies behind it and updates the bounds. Record offsets taken before
 * an edit may be stale after it.
 */
#include "core/program.h"

#include "core/free_space.h"
#include "core/names.h"

namespace quelm {

namespace {

// Resets the variable area, the stacks and the scope to "nothing allocated".
void reset_variables(Context& ctx) {
  Segment& w = ctx.work;
  // The workspace top must be set before this runs; a bottom equal to the top means an empty
  // variable area.
  const uint16_t top = w.word(ws::kWorkspaceTop);
  w.set_word(ws::kOperandStackBase, ws::kStackAreaStart);
  w.set_word(ws::kVariableBottom, top);
  w.set_word(ws::kScopeHigh, top);
  w.set_word(ws::kScopeLow, 0);
  w.set_word(ws::kCurrentFrame, 0);
  w.set_word(ws::kContinueFrame, 0);
  w.set_word(ws::kSavedBindings, 0);
  w.set_byte(ws::kZoneWidth, ws::kInitialZoneWidth);
  w.set_word(ws::kDigits, ws::kInitialDigits);
}
}  // namespace

void initialize_workspace(Context& ctx, uint16_t program_paragraphs, uint16_t workspace_paragraphs) {
  Segment& w = ctx.work;
  // 4096 paragraphs give 65520, which still fits 16 bits; without the subtraction the product
  // would wrap to 0.
  w.set_word(ws::kProgramTop, uint16_t((program_paragraphs - 1u) * 16u));
  w.set_word(ws::kWorkspaceTop, uint16_t((workspace_paragraphs - 1u) * 16u));
  w.set_byte(ws::kPendingError, 0);
  w.set_byte(ws::kRunFlags, 0);
  w.set_byte(ws::kMode, ws::kModeCommand);
  w.set_dword(ws::kTimerBase, 0);
  w.set_dword(ws::kRandomSeed, ws::kInitialRandomSeed);
  clear_program(ctx);
}

void clear_program(Context& ctx) {
  Segment& p = ctx.program;
  Segment& w = ctx.work;
  for (uint16_t i = 0; i < prog::kEndRecordLength; ++i) p.set_byte(uint16_t(prog::kProgramArea + i), kEndRecord[i]);
  const uint16_t names = prog::kProgramArea + prog::kEndRecordLength;
  p.set_byte(names, 0);
  w.set_word(ws::kNameTableStart, names);
  w.set_word(ws::kNameTableEnd, uint16_t(names + 1));
  reset_variables(ctx);
  w.set_word(ws::kExternalChain, 0);
  w.set_word(ws::kDataStart, 0);
  w.set_word(ws::kDataPointer, 0);
  w.set_byte(ws::kSourceProtected, 0);
  w.set_byte(ws::kStatus, ws::kStatusModified | ws::kStatusCannotContinue);
}

void runtime_clear(Context& ctx, void (*package_event_3)(Context&)) {
  unbind_all(ctx);
  reset_variables(ctx);
  // Overwrites the whole byte, so the modified flag is cleared too.
  ctx.work.set_byte(ws::kStatus, ws::kStatusCannotContinue);
  if (package_event_3 != nullptr) package_event_3(ctx);
}

uint16_t end_record(const Context& ctx) {
  const Segment& p = ctx.program;
  uint16_t r = prog::kProgramArea;
  while (record_length(p, r) != 0) r = next_record(p, r);
  return r;
}

FoundLine find_line(const Context& ctx, uint16_t n) {
  const Segment& p = ctx.program;
  uint16_t r = prog::kProgramArea;
  for (;;) {
    const uint8_t length = p.byte(uint16_t(r + 2));
    if (length == 0) return {r, false, 0};
    const uint16_t number = p.word(r);
    if (number >= n) return number == n ? FoundLine{r, true, length} : FoundLine{r, false, 0};
    r = uint16_t(r + length);
  }
}

StoreResult make_room(Context& ctx, uint16_t p, int32_t d, bool program_change) {
  Segment& w = ctx.work;
  const uint16_t end = name_table_end(ctx);
  // Checked before the callback and the move, so a refusal changes nothing.
  if (d > 0 && !program_room(ctx, uint32_t(d))) return StoreResult::kProgramTooBig;
  if (program_change && ctx.before_program_move != nullptr) ctx.before_program_move(ctx);
  if (d > 0) {
    ctx.program.move(uint16_t(p + d), p, uint32_t(end - p));
  } else if (d < 0) {
    // With p 400, d -30 and end 1000, 570 bytes move from 430 to 400 and the end becomes 970.
    const uint16_t from = uint16_t(p - d);
    ctx.program.move(p, from, uint32_t(end - from));
  }
  w.set_word(ws::kNameTableEnd, uint16_t(end + d));
  if (program_change) {
    w.set_word(ws::kNameTableStart, uint16_t(name_table_start(ctx) + d));
    w.set_byte(ws::kStatus, w.byte(ws::kStatus) | ws::kStatusModified | ws::kStatusCannotContinue);
  }
  return StoreResult::kDone;
}

StoreResult store_line(Context& ctx) {
  Segment& p = ctx.program;
  const uint16_t buffer = prog::kLineRecordBuffer;
  const uint8_t length = p.byte(buffer + 2);
  if (length < 4) return StoreResult::kBadRecord;
  const FoundLine at = find_line(ctx, p.word(buffer));
  // Replacing 12 bytes by 20 opens 8; a new line has old length 0 and opens all 20.
  const StoreResult room = make_room(ctx, at.record, int32_t(length) - at.length, true);
  if (room != StoreResult::kDone) return room;
  p.move(at.record, buffer, length);
  return StoreResult::kDone;
}

bool delete_range(Context& ctx, uint16_t a, uint16_t b) {
  // If b is missing, length 0 puts the end at the next higher line: with 10, 20 and 30, deleting
  // 15 to 25 removes just 20.
  const FoundLine last = find_line(ctx, b);
  const uint16_t end = uint16_t(last.record + last.length);
  const uint16_t start = find_line(ctx, a).record;
  if (start >= end) return false;
  // A negative d skips the room check, so there is no failure to handle.
  make_room(ctx, start, -int32_t(end - start), true);
  return true;
}

uint16_t line_containing(const Context& ctx, uint16_t pos) {
  if (pos < prog::kProgramArea || pos > name_table_start(ctx)) return 0;
  const Segment& p = ctx.program;
  uint16_t r = prog::kProgramArea;
  for (;;) {
    const uint8_t length = p.byte(uint16_t(r + 2));
    // The position just past a 20-byte record, offset 20 from its start, still counts as that
    // record; offset 21 falls to the next.
    if (length == 0 || pos <= uint32_t(r) + length) return r;
    r = uint16_t(r + length);
  }
}

}  // namespace quelm
