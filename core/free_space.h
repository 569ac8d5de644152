// The free-space accounting that SIZE prints, and the room checks of the two
// segments with the errors of a full one.
//
//   room in the program segment   a line or a name may move the name table
//                                 end up to, not onto, the segment top;
//                                 error 14 "Program too big" otherwise
//   room in the workspace         a push onto the control or operand stack
//                                 must stay below the variable area bottom;
//                                 error 52 "Out of memory" otherwise (the
//                                 variable area's own check is
//                                 allocate_variable_area, core/variables.h)
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/program.h"
#include "env/dos/memory.h"
#include "errors/failure.h"

namespace quelm {

inline constexpr uint8_t kErrorProgramTooBig = 14;
inline constexpr uint8_t kErrorWorkspaceFull = 52;  // "Out of memory"
inline constexpr uint8_t kErrorStatementTooLong = 103;
inline constexpr uint16_t kOtherReserve = 1584;  // 99 paragraphs kept for DOS

// ---------------------------------------------------------------------------
// Free space in bytes, as SIZE prints it.
struct SpaceLine {
  int32_t used;
  int32_t free;
};
struct FreeSpace {
  SpaceLine program;    // lines without the end record; name table end to the segment top
  SpaceLine variables;  // stacks + name table + variable area; between stack and variables
  SpaceLine other;      // DOS memory taken since start-up; the largest block less 99 paragraphs
};

// "Other" compares the largest free DOS block at the end of start-up with
// the largest one now (both in paragraphs).
FreeSpace free_space(const Context& ctx, uint16_t largest_at_start, uint16_t largest_now);
// The same with the largest block of `arena` now.
FreeSpace measure_free_space(const Context& ctx, const MemoryArena& arena, uint16_t free_at_start);

// The numbers of one SIZE line as they follow its label: used and free,
// each right-aligned in 7 columns. Writes 14 characters to `out`.
inline constexpr size_t kSpaceLineWidth = 14;
void format_space_line(const SpaceLine& line, char out[kSpaceLineWidth]);

// ---------------------------------------------------------------------------
// Room checks.

// Room in the program segment for d more bytes.
inline bool program_room(const Context& ctx, uint32_t d) {
  return uint32_t(name_table_end(ctx)) + d < program_top(ctx);
}
inline void ensure_program_room(const Context& ctx, uint32_t d) {
  if (!program_room(ctx, d)) fail(kErrorProgramTooBig);
}

// Room in the workspace for a push that makes `new_top` the operand stack
// top (or the end of a new control-stack frame).
inline void ensure_stack_room(const Context& ctx, uint32_t new_top) {
  if (new_top >= variable_bottom(ctx)) fail(kErrorWorkspaceFull);
}

// A change of the program store that did not fit raises the error it
// stands for: 14 for a full program segment, 103 "Statement too long or too
// complicated" for a name longer than a name record holds. kDone returns;
// so does kBadRecord, which only a damaged record gives and whose caller
// reports it in its own way.
void raise_store_failure(StoreResult result);

}  // namespace quelm
