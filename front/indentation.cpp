/*
 * Turns the first code of a program record into its indentation level and the depth behind it. The
 * line search starts from a saved state and passes each record numbered below the wanted one
 * through line_indentation, so that its effect on the depth is counted. Continuing from a returned
 * state gives the same result as walking from the program start, as long as the records in front
 * of it are unchanged.
 */
#include "front/indentation.h"

#include "core/codes.h"
#include "core/program.h"
#include "core/workspace.h"

namespace quelm {

namespace {

// The first structure code behind the expressions that follow the code at
// `c.pos`; 0 when the record ends first.
uint8_t structure_code_after(const Segment& s, CodeCursor c) {
  // Passes the code at c.pos itself, so that the search sees only what follows the opening code.
  next_code(s, c);
  while (c.pos < c.end) {
    uint8_t b = s.byte(uint16_t(c.pos));
    if (b >= code::kFirstStructure) return b;
    next_code(s, c);
  }
  return 0;
}

// Whether the header at `c.pos` ends in EXTERNAL (D9).
bool external_header(const Segment& s, CodeCursor c) {
  uint32_t p = c.pos + 1 + 2 + 4;  // code, name, two links
  if (p >= c.end) return false;
  uint8_t count = s.byte(uint16_t(p++));
  for (unsigned i = 0; i < count; ++i) {
    if (p >= c.end) return false;
    uint8_t param = s.byte(uint16_t(p));
    // The parameter code decides the size: 97h takes 4 bytes and 9Ah takes 3, so the two together
    // move p by 7.
    p += ((param >= 0x96 && param <= 0x98) || param >= 0x9C) ? 4 : 3;
  }
  return p < c.end && s.byte(uint16_t(p)) == code::kHeaderExternal;
}

}  // namespace

uint16_t line_indentation(const Segment& program, uint16_t record, uint16_t& depth) {
  CodeCursor c = record_codes(program, record);
  if (c.pos >= c.end) return depth;
  uint8_t first = program.byte(uint16_t(c.pos));
  // Taken before an opening is counted, so a header stands at the outer depth: at depth 2, LOOP
  // returns 2 and leaves depth 3.
  uint16_t at = depth;
  bool open = false;
  switch (first) {
    case code::kCase: case code::kLoop: case code::kRepeat: case code::kTrap:
      open = true;
      break;
    case code::kProc: case code::kFuncR: case code::kFuncI: case code::kFuncS:
      open = !external_header(program, c);
      break;
    case code::kIf:
      open = structure_code_after(program, c) == code::kThenElif;
      break;
    case code::kWhile:
      open = structure_code_after(program, c) == code::kDo;
      break;
    case code::kForR: case code::kForI: {
      uint8_t end = structure_code_after(program, c);
      open = end == code::kForStepR || end == code::kForStepI || end == code::kForToR || end == code::kForToI;
      break;
    }
    case code::kElif: case code::kElse: case code::kWhen: case code::kOtherwise: case code::kHandler:
      // The depth stays as it is: at depth 3, ELSE stands at 2 and the line behind it at 3 again.
      at = depth ? uint16_t(depth - 1) : 0;
      break;
    case code::kEndProc: case code::kEndFuncR: case code::kEndFuncI: case code::kEndFuncS:
    case code::kEndIf: case code::kEndCase: case code::kEndLoop: case code::kUntil:
    case code::kEndWhile: case code::kEndForR: case code::kEndForI: case code::kEndTrap:
      if (depth) --depth;
      at = depth;
      break;
    case code::kLabel:
      at = 0;
      break;
    default:
      break;
  }
  if (open && depth < 0xFFFF) ++depth;
  return at;
}

bool walkable_record(const Context& ctx, uint16_t record) {
  const Segment& p = ctx.program;
  uint8_t length = record_length(p, record);
  uint32_t limit = name_table_start(ctx);
  // The sum is formed in 32 bits so that a record near 64 KB cannot wrap below the limit. The
  // minimum length also keeps the walk moving forward.
  return record >= prog::kProgramArea && length >= 4 && uint32_t(record) + length <= limit;
}

IndentWalk program_start_walk() { return IndentWalk{prog::kProgramArea, 0}; }

LineIndent continue_line_and_indentation(const Context& ctx, IndentWalk from, uint16_t n) {
  const Segment& p = ctx.program;
  IndentWalk w = from;
  while (walkable_record(ctx, w.record)) {
    uint16_t number = line_number(p, w.record);
    if (number >= n) {
      // A copy takes the change, so the returned walk still stands in front of this record.
      uint16_t depth = w.depth;
      uint16_t indent = line_indentation(p, w.record, depth);
      return LineIndent{w.record, number == n, indent, w};
    }
    line_indentation(p, w.record, w.depth);
    w.record = next_record(p, w.record);
  }
  return LineIndent{w.record, false, w.depth, w};
}

LineIndent find_line_and_indentation(const Context& ctx, uint16_t n) {
  return continue_line_and_indentation(ctx, program_start_walk(), n);
}

}  // namespace quelm
