/*
 * Works out used and free bytes for program, variables and other memory from the segment bounds
 * and DOS block sizes, lays one such pair out as text, and turns a failed program-store change
 * into its error.
 */
#include "core/free_space.h"

namespace quelm {

FreeSpace free_space(const Context& ctx, uint16_t largest_at_start, uint16_t largest_now) {
  const int32_t start = name_table_start(ctx);
  const int32_t end = name_table_end(ctx);
  FreeSpace f;
  f.program.used = start - prog::kProgramArea - prog::kEndRecordLength;
  f.program.free = int32_t(program_top(ctx)) - end;
  // Right after clear_program the stack part gives -1 and the table's lone zero byte +1, so the
  // sum starts at 0.
  f.variables.used = (int32_t(operand_stack_base(ctx)) - (ws::kStackAreaStart + 1)) + (end - start) +
                     (int32_t(workspace_top(ctx)) - variable_bottom(ctx));
  f.variables.free = int32_t(variable_bottom(ctx)) - operand_stack_base(ctx);
  f.other.used = (int32_t(largest_at_start) - largest_now) * 16;
  // Goes negative below 99 paragraphs: 50 give 800 - 1584 = -784.
  f.other.free = int32_t(largest_now) * 16 - kOtherReserve;
  return f;
}

FreeSpace measure_free_space(const Context& ctx, const MemoryArena& arena, uint16_t free_at_start) {
  return free_space(ctx, free_at_start, arena.largest_free());
}

void format_space_line(const SpaceLine& line, char out[kSpaceLineWidth]) {
  const int32_t values[2] = {line.used, line.free};
  for (int v = 0; v < 2; ++v) {
    char* field = out + v * 7;
    const bool negative = values[v] < 0;
    // Negating in unsigned arithmetic keeps the most negative value from overflowing.
    uint32_t magnitude = negative ? uint32_t(0) - uint32_t(values[v]) : uint32_t(values[v]);
    int at = 7;
    do {
      field[--at] = char('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0 && at > 0);
    if (negative && at > 0) field[--at] = '-';
    while (at > 0) field[--at] = ' ';
  }
}

void raise_store_failure(StoreResult result) {
  // No break follows fail, so these cases rely on it not returning.
  switch (result) {
    case StoreResult::kProgramTooBig:
      fail(kErrorProgramTooBig);
    case StoreResult::kNameTooLong:
      fail(kErrorStatementTooLong);
    case StoreResult::kDone:
    case StoreResult::kBadRecord:
      return;
  }
}

}  // namespace quelm
