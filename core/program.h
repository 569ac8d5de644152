// The workspace's initial state and the program store: the line records of
// the program area with the name table behind them.
//
//   876            line records, ascending by number, each
//                    number (16), length (8, header included), codes
//   name start-5   end record 10 27 00 01 02 (number 10000, length 0, END)
//   name start     name records and a zero byte (core/names.h)
//   name end       free space up to the program segment top
//
// Every operation takes the segments from the Context and the table
// positions from the workspace header each time it runs, because a call of
// an EXTERNAL procedure switches the program segment underneath. Nothing
// here caches a base or a table position.
//
// Every walk over the program stops at the first length byte 0, whatever
// number it looks for, so programs in the protected form (numbers 10001 to
// 19999) are walked like any other.
//
// The store never raises: a change that does not fit returns
// StoreResult::kProgramTooBig before any byte moves, and the caller reports
// error 14 "Program too big" the way its context needs (the command loop
// through the report with clear, ENTER and MERGE by ending the command).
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

// The one routine for start-up, NEW and LOAD: program area = the end record,
// name table = one zero byte (start 881, end 882), no variables, frames,
// scope, saved bindings, external calls or DATA position, ZONE 1, DIGITS 15,
// not protected, status flags "modified" and "cannot continue".
void clear_program(Context& ctx);

// RUN, before the structure scan: every name unbound (names stay), no
// variables or frames (bottom = scope high = workspace top, operand stack
// base 1338, current frame, scope low, saved bindings 0), ZONE 1, DIGITS 15,
// status flags "cannot continue" only. `package_event_3`, when given, is
// called last (the packages are told of the clear). The exit code belongs to
// the caller.
void runtime_clear(Context& ctx, void (*package_event_3)(Context&) = nullptr);

// ---------------------------------------------------------------------------
// Program store.

enum class StoreResult : uint8_t {
  kDone,
  kProgramTooBig,  // error 14: nothing moved
  kNameTooLong,    // a name of more than 251 characters: its record cannot hold it
  kBadRecord,      // a record whose length byte is below 4, or an empty name
};

inline constexpr uint8_t kEndRecord[prog::kEndRecordLength] = {0x10, 0x27, 0x00, 0x01, 0x02};

inline bool is_end_record(const Segment& prog, uint16_t record) { return prog.byte(uint16_t(record + 2)) == 0; }
inline uint16_t line_number(const Segment& prog, uint16_t record) { return prog.word(record); }
inline uint8_t record_length(const Segment& prog, uint16_t record) { return prog.byte(uint16_t(record + 2)); }
// The record walk: the next record starts at start + length (callers stop at
// the end record, length 0, first).
inline uint16_t next_record(const Segment& prog, uint16_t record) {
  return uint16_t(record + record_length(prog, record));
}
// The end record: the record walk from 876 to the first length byte 0.
uint16_t end_record(const Context& ctx);

struct FoundLine {
  uint16_t record;  // first record numbered >= n, or the end record
  bool equal;       // its number is n
  uint8_t length;   // its length when equal, else 0
};
// Stops at the first record numbered n or more, or at the first length byte
// 0 (so for n <= 9999 a position is always found).
FoundLine find_line(const Context& ctx, uint16_t n);

// Stores the record in the line record buffer (384): inserted at its place,
// or replacing the record with the same number. Sets the status flags bits
// 0 and 1, also for a replacement of equal length. kProgramTooBig when the
// program would grow to meet the segment top; kBadRecord for a length byte
// below 4. Nothing changes on a refusal.
StoreResult store_line(Context& ctx);

// Removes every record numbered a..b; returns whether anything was removed
// (a range without lines changes no byte and no flag).
bool delete_range(Context& ctx, uint16_t a, uint16_t b);

// Opens (d > 0) or closes (d < 0) a gap at p by moving p .. name table end - 1
// by d. The name table end always moves by d; a program change also moves
// the name table start and sets the status flags bits 0 and 1. A change with
// d > 0 is refused (kProgramTooBig, nothing moved) unless name table end + d
// stays below the program segment top. Positions: 876 <= p <= name table end,
// and p - d <= name table end for d < 0.
StoreResult make_room(Context& ctx, uint16_t p, int32_t d, bool program_change);

// The record that contains position `pos` of the program segment: the first
// record whose end (start + length) is at or after pos, so a position equal
// to a line's end belongs to that line; the end record holds its own 5
// bytes and, as its end, the name table start. Returns 0 for any other
// position outside the program area.
uint16_t line_containing(const Context& ctx, uint16_t pos);

// Whether `pos` lies in the program area (from its start up to the name table).
inline bool in_program_area(const Context& ctx, uint16_t pos) {
  return pos >= prog::kProgramArea && pos < name_table_start(ctx);
}

}  // namespace quelm
