// Indentation of program lines: a walk over the program from a given line
// that keeps the current depth of the structures opened before it.
//
// The indentation of a line is decided from its first code: a multi-line
// CASE, LOOP, REPEAT or TRAP, a PROC or FUNC header (not EXTERNAL), a
// multi-line IF, WHILE or FOR stands at the current depth and opens one
// more; ELIF, ELSE, WHEN, OTHERWISE and HANDLER stand one level out; the
// closing statements close one level and stand at the new depth; a label
// stands at 0. Depth and indentation never go below 0.
//
// The walk reads only the records of the program area (it stops at the end
// record, at a length byte below 4, and at the name table start) and only
// the bytes of each record, so any program bytes give some indentation and
// never a read outside the program.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "env/dos/machine.h"

namespace quelm {

// Where a walk stands: the next record to look at and the depth in front of it.
struct IndentWalk {
  uint16_t record = 0;
  uint16_t depth = 0;
};

struct LineIndent {
  uint16_t record;  // first record numbered at least n, or where the program ends
  bool equal;       // its number is n
  uint16_t indent;  // the indentation level of that line
  IndentWalk walk;  // the state in front of that record, to continue from
};

// The indentation level of the record at `record`, given the depth in front
// of it; updates the depth to the one behind it.
uint16_t line_indentation(const Segment& program, uint16_t record, uint16_t& depth);

// Walks from the first line of the program.
LineIndent find_line_and_indentation(const Context& ctx, uint16_t n);

// Continues a walk from `from` (a state returned earlier, or the start of
// the program with depth 0) to the first line numbered at least n.
LineIndent continue_line_and_indentation(const Context& ctx, IndentWalk from, uint16_t n);

// The state at the start of the program.
IndentWalk program_start_walk();

// Whether the walk can look at `record`: a line record of the program area
// (not the end record, not damaged). The record after it is
// `record + length`.
bool walkable_record(const Context& ctx, uint16_t record);

}  // namespace quelm
