// The workspace's initial state, the free-space accounting and room checks,
// and the program store: the line records of the program area with the name
// table behind them.
//
// Every operation takes the segments from the Context and the table
// positions from the workspace header each time it runs, because a call of
// an EXTERNAL procedure switches the program segment underneath.
//
// The store never raises: a change that does not fit returns
// StoreResult::kProgramTooBig before any byte moves, and the caller reports
// error 14 "Program too big" the way its context needs (the command loop
// after the run-time clear, ENTER and MERGE by ending the command).
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/workspace.h"

namespace quelm {

// ---------------------------------------------------------------------------
// Header fields read through the Context.
inline uint16_t program_top(const Context& c) { return c.work.word(ws::kProgramTop); }
inline uint16_t name_table_start(const Context& c) { return c.work.word(ws::kNameTableStart); }
inline uint16_t name_table_end(const Context& c) { return c.work.word(ws::kNameTableEnd); }
inline uint16_t variable_bottom(const Context& c) { return c.work.word(ws::kVariableBottom); }
inline uint16_t workspace_top(const Context& c) { return c.work.word(ws::kWorkspaceTop); }
inline uint16_t operand_stack_base(const Context& c) { return c.work.word(ws::kOperandStackBase); }

// ---------------------------------------------------------------------------
// Initial state.

// Start-up: sets both segment tops from the segment sizes in paragraphs
// (top = (paragraphs - 1) * 16, so 4096 paragraphs give FFF0h), the header
// fields that only start-up initialises (pending error, run flags, mode
// command input, random seed, timer base), and then clears the program.
void initialize_workspace(Context& ctx, uint16_t program_paragraphs, uint16_t workspace_paragraphs);

// Start-up, NEW and LOAD: program area = the end record, name table = one
// zero byte, no variables, frames or DATA position, ZONE 1, DIGITS 15, not
// protected, status flags "modified" and "cannot continue".
void clear_program(Context& ctx);

// RUN, before the structure scan: every name unbound, no variables or frames,
// ZONE 1, DIGITS 15, status flags "cannot continue" only. `package_event_3`,
// when given, is called last (the packages are told of the clear). The exit
// code belongs to the caller.
void runtime_clear(Context& ctx, void (*package_event_3)(Context&) = nullptr);

// ---------------------------------------------------------------------------
// Free space as SIZE prints it, in bytes. "Other" compares the largest free
// DOS block at start-up with the largest one now (both in paragraphs).
struct SpaceLine {
  int32_t used;
  int32_t free;
};
struct FreeSpace {
  SpaceLine program;
  SpaceLine variables;
  SpaceLine other;
};
FreeSpace free_space(const Context& ctx, uint16_t largest_at_start, uint16_t largest_now);

// ---------------------------------------------------------------------------
// Room checks.

// Room in the program segment for d more bytes: the name table end must stay
// below the segment top.
inline bool program_room(const Context& ctx, uint32_t d) {
  return uint32_t(name_table_end(ctx)) + d < program_top(ctx);
}

// Room in the workspace for a push that makes `new_top` the operand stack
// top: raises 52 "Out of memory" when it would meet or cross the variable
// area bottom.
void ensure_stack_room(const Context& ctx, uint32_t new_top);

// Takes n bytes from the bottom of the variable area and returns their
// offset (the new bottom). Raises 52 unless bottom - n > stack_top; nothing
// changes then.
uint16_t allocate_variable_area(Context& ctx, uint16_t stack_top, uint32_t n);

// ---------------------------------------------------------------------------
// Program store.

enum class StoreResult : uint8_t {
  kDone,
  kProgramTooBig,  // error 14: nothing moved
  kNameTooLong,    // a name of more than 251 characters: the record cannot hold it
  kBadRecord,      // a record whose length byte is below 4 (or a name of length 0)
};

inline bool is_end_record(const Segment& prog, uint16_t record) { return prog.byte(uint16_t(record + 2)) == 0; }
inline uint16_t line_number(const Segment& prog, uint16_t record) { return prog.word(record); }
inline uint8_t record_length(const Segment& prog, uint16_t record) { return prog.byte(uint16_t(record + 2)); }
// The record walk: the next record starts at start + length (callers stop at
// an end record first).
inline uint16_t next_record(const Segment& prog, uint16_t record) {
  return uint16_t(record + record_length(prog, record));
}

struct FoundLine {
  uint16_t record;  // first record numbered >= n, or the end record
  bool equal;       // its number is n
  uint8_t length;   // its length when equal, else 0
};
// Stops at the first record numbered n or more, or at the first length byte 0.
FoundLine find_line(const Context& ctx, uint16_t n);

// Stores the record in the line record buffer (inserting it, or replacing the
// record with the same number).
StoreResult store_line(Context& ctx);

// Removes every record numbered a..b; returns whether anything was removed
// (a range without lines changes no byte and no flag).
bool delete_range(Context& ctx, uint16_t a, uint16_t b);

// Opens (d > 0) or closes (d < 0) a gap at p by moving p .. name table end - 1.
// The name table end always moves by d; a program change also moves the name
// table start and sets the status flags "modified" and "cannot continue".
// Positions must satisfy 876 <= p <= name table end (and p - d <= end for
// d < 0).
StoreResult make_room(Context& ctx, uint16_t p, int32_t d, bool program_change);

// The record that contains position `pos` of the program segment: the first
// record whose end (start + length) is at or after pos, so a position equal
// to a line's end belongs to that line; the end record holds its own 5
// bytes. Returns 0 for a position outside the program area.
uint16_t line_containing(const Context& ctx, uint16_t pos);

// Whether `pos` lies in the program area (from its start up to the name table).
inline bool in_program_area(const Context& ctx, uint16_t pos) {
  return pos >= prog::kProgramArea && pos < name_table_start(ctx);
}

}  // namespace quelm
