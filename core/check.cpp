/*
 * Decides whether a program area held in a segment is well formed, changing nothing and answering
 * only true or false. The work goes from the outside in: the two lengths, the end record and
 * closing zero, the name table, the bounds of the line records, and last the codes inside each
 * line. Each stage relies on the ones before it, so the order matters: the code walk needs record
 * lengths already proved and a complete set of name references.
 */
#include "core/check.h"

#include <bitset>

#include "core/codes.h"
#include "core/program.h"
#include "core/workspace.h"

namespace quelm {

namespace {

using References = std::bitset<0x10000>;

bool name_may_be_zero(uint8_t code) {
  return (code >= code::kEndProc && code <= code::kEndFuncS) || code == code::kEndForR || code == code::kEndForI;
}

// 10000 fails in both forms; it is the number in the end record (10 27, low byte first), which the
// line loop stops short of.
bool valid_number(uint16_t n, bool protected_form) {
  if (n >= 1 && n <= 9999) return true;
  return protected_form && n >= 10001 && n <= 19999;
}

// Walks the codes of the record at `record` (length at record + 2, already
// known to lie inside the area).
bool check_codes(const Segment& s, uint16_t record, const References& refs) {
  CodeCursor c = record_codes(s, record);
  const uint32_t first = c.pos;
  int parameters_left = -1;  // >= 0 inside a header: parameters still to come
  while (c.pos < c.end) {
    const uint32_t pos = c.pos;
    const uint8_t b = s.byte(uint16_t(pos));
    if (b > code::kLastPrimary) return false;
    const CodeInfo* info = &kPrimaryCodes[b];
    uint32_t operands_at = pos + 1;
    if (b == code::kExtended) {
      if (pos + 1 >= c.end) return false;
      const uint8_t e = s.byte(uint16_t(pos + 1));
      if (e == ext::kReturnToCommand || e > ext::kLastExtended || kExtendedCodes[e].cls == CodeClass::kCommand)
        return false;
      info = &kExtendedCodes[e];
      operands_at = pos + 2;
    }
    // The count in a header sets how many of the next codes must be parameters. With 2, two codes
    // 93..9E must follow and then the trailer; with 0, the very next code must be the trailer.
    if (parameters_left > 0) {
      if (b < code::kVariableR || b > code::kArrayReferenceS) return false;
      --parameters_left;
    } else if (parameters_left == 0) {
      if (b < code::kHeaderPlain || b > code::kHeaderExternal) return false;
      parameters_left = -1;
    }
    // Must be read before code_size, which clears in_header when it passes the trailer.
    const bool trailer = c.in_header && b >= code::kHeaderPlain && b <= code::kHeaderExternal;
    const uint32_t size = code_size(s, c);
    // Comes before the operand loop, so that every operand read below lies inside the record.
    if (pos + size > c.end) return false;
    if (!trailer) {
      uint32_t at = operands_at;
      for (Operand op : info->operands) {
        if (op == Operand::kNone) break;
        switch (op) {
          case Operand::kName: {
            const uint16_t ref = s.word(uint16_t(at));
            if (ref == 0 ? !name_may_be_zero(b) : !refs[ref]) return false;
            break;
          }
          case Operand::kBack:
            // Distances count from the operand byte itself: at first + 4, a distance of 4 lands on
            // the first code and 5 is refused.
            if (at < first + s.byte(uint16_t(at))) return false;
            break;
          case Operand::kSkip:
            if (at + s.byte(uint16_t(at)) > c.end) return false;
            break;
          case Operand::kCount:
            if (b >= code::kProc && b <= code::kFuncS) parameters_left = s.byte(uint16_t(at));
            break;
          default: break;
        }
        at += operand_size(op);
      }
    }
    c.pos = pos + size;
  }
  // A record that ends while parameters or the trailer are still due is refused too.
  return c.pos == c.end && parameters_left < 0;
}

}  // namespace

bool check_program_area(const Segment& s, uint16_t top, uint16_t l1, uint16_t l2, bool protected_form) {
  const uint32_t area = prog::kProgramArea;
  // Also keeps the subtraction below from wrapping, and leaves room for the terminating zero.
  if (l1 < prog::kEndRecordLength || l2 <= l1 || area + l2 > top) return false;
  const uint32_t lines_end = area + l1 - prog::kEndRecordLength;
  const uint32_t names = area + l1;
  const uint32_t names_end = area + l2 - 1;  // the terminating zero

  // The end record and the terminating zero.
  for (uint32_t i = 0; i < prog::kEndRecordLength; ++i)
    if (s.byte(uint16_t(lines_end + i)) != kEndRecord[i]) return false;
  if (s.byte(uint16_t(names_end)) != 0) return false;

  // Name records, and the set of their references.
  References refs;
  for (uint32_t r = names; r < names_end;) {
    const uint8_t length = s.byte(uint16_t(r));
    if (length < 5 || r + length > names_end) return false;
    // A reference is the record's offset in the table plus 1: a first record of 5 bytes has
    // reference 1, the next one 6. So 0 never names a record.
    refs.set(r + 1 - names);
    r += length;
  }

  // Line records: bounds and numbers first, then their codes.
  uint32_t previous = 0;
  for (uint32_t r = area; r < lines_end;) {
    if (r + 3 > lines_end) return false;
    const uint8_t length = s.byte(uint16_t(r + 2));
    const uint16_t number = s.word(uint16_t(r));
    if (length < 4 || r + length > lines_end) return false;
    if (!valid_number(number, protected_form) || number <= previous) return false;
    previous = number;
    r += length;
  }
  // Stepping by the stored length is sure to end, since the loop above proved each length to be at
  // least 4 and to stay within the lines.
  for (uint32_t r = area; r < lines_end; r += s.byte(uint16_t(r + 2)))
    if (!check_codes(s, uint16_t(r), refs)) return false;
  return true;
}

bool check_program(const Context& ctx) {
  const uint16_t start = name_table_start(ctx);
  const uint16_t end = name_table_end(ctx);
  // Without this test the 16-bit subtractions below could wrap to large lengths.
  if (start < prog::kProgramArea || end < start) return false;
  return check_program_area(ctx.program, program_top(ctx), uint16_t(start - prog::kProgramArea),
                            uint16_t(end - prog::kProgramArea), ctx.work.byte(ws::kSourceProtected) != 0);
}

}  // namespace quelm
