// The string codes' shared short paths: a string code whose value goes
// straight on into the next code (s$:=s$+x, t$:=s$(a:), ORD(s$(i:i))) runs
// that code itself instead of returning to the loop, when the table still
// holds that code's handler and nothing there can fail. A code that could
// fail is always left to the loop, so that every error stands at its own
// code.
#pragma once

#include <cstdint>
#include <cstring>

#include "exec/handlers.h"

namespace quelm {

// The handlers that a string code before them may run: 36 (string +), 4E
// (ORD), 8F (string variable := value).
Regs concatenate_code(Regs r);
Regs ord_code(Regs r);
Regs assign_string_code(Regs r);

// Whether the n bytes at p and q are equal, read in the widths move_bytes
// writes them.
inline bool same_bytes(const uint8_t* p, const uint8_t* q, uint32_t n) {
  if (n <= 16) {
    if (n >= 8) return ends_difference<uint64_t>(p, q, n) == 0;
    if (n >= 4) return ends_difference<uint32_t>(p, q, n) == 0;
    return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
  }
  if (n > 64) return std::memcmp(p, q, n) == 0;
  Block16 x = ends_difference<Block16>(p, q, n);
  // Over 32: the ends of the middle part as well.
  if (n > 32) x |= ends_difference<Block16>(p + 16, q + 16, n - 32);
  return (x[0] | x[1]) == 0;
}

// Stores the n characters at workspace offset `chars` into the string
// record, cut to its maximum length.
inline void put_string(uint16_t record, uint16_t chars, uint16_t n) {
  uint8_t* const w = interp.work_base;
  const uint16_t max = work_word(record);
  if (n > max) n = max;
  move_bytes(w + uint16_t(record + var::kStringHeader), w + chars, n);
  set_work_word(record + 2, n);
}

// Stores a + b into the string record, cut to its maximum length: the na
// characters at workspace offset a, then the nb at `b` (anywhere). When the
// record holds a already (s$:=s$+x) only b is written.
inline void put_concatenation(uint16_t record, uint16_t a, uint16_t na, const uint8_t* b, uint16_t nb) {
  uint8_t* const w = interp.work_base;
  uint8_t* const to = w + uint16_t(record + var::kStringHeader);
  const uint16_t max = work_word(record);
  uint32_t n = uint32_t(na) + nb;
  if (n > max) n = max;
  const uint32_t first = na < n ? na : n;
  if (work_word(record + 2) != na || !same_bytes(to, w + a, na)) move_bytes(to, w + a, first);
  move_bytes(to + first, b, n - first);
  set_work_word(record + 2, uint16_t(n));
}

// The same for b a single character c.
inline void put_concatenation(uint16_t record, uint16_t a, uint16_t na, uint8_t c) {
  uint8_t* const w = interp.work_base;
  uint8_t* const to = w + uint16_t(record + var::kStringHeader);
  const uint16_t max = work_word(record);
  const uint16_t first = na < max ? na : max;
  if (work_word(record + 2) != na || !same_bytes(to, w + a, na)) move_bytes(to, w + a, first);
  uint16_t n = first;
  if (na < max) to[n++] = c;
  set_work_word(record + 2, n);
}

// The string variable that 8F at `pos` assigns, when a string code before
// it may do that itself: 8F's handler is still in the table, its name has a
// current binding as a string variable, and the statement's end needs no
// line checks (run flags 0 when it ends the line). 0 otherwise.
inline uint16_t assignment_target(uint16_t pos) {
  if (interp.prog_base[pos] != code::kAssignVariableS ||
      primary_handlers[code::kAssignVariableS] != assign_string_code)
    return 0;
  const uint16_t record = direct_binding(prog_word(pos + 1), kind::kString);
  if (uint16_t(pos + 3) >= end_of_line() && interp.work_base[ws::kRunFlags] != 0) return 0;
  return record;
}
// The registers after 8F at `pos` (its statement's end) with the stack top
// `below`.
inline Regs after_assignment(uint16_t pos, uint16_t below) {
  const uint16_t next = uint16_t(pos + 3);
  const uint16_t eol = end_of_line();
  return next >= eol ? line_start(Regs{eol, below}) : Regs{next, below};
}

// 8F as the code at r.pos after a string value whose n characters lie at
// workspace offset `chars` (not on the stack at or above `below`): when
// assignment_target allows, the value is stored, the operand stack top
// becomes `below` and the statement ends: r holds the registers after 8F
// and the result is true. Otherwise nothing has changed and the result is
// false.
inline bool assign_string_next(Regs& r, uint16_t chars, uint16_t n, uint16_t below) {
  const uint16_t pos = uint16_t(r.pos);
  const uint16_t record = assignment_target(pos);
  if (record == 0) return false;
  put_string(record, chars, n);
  r = after_assignment(pos, below);
  return true;
}

// 36, a + b: b's characters over a's length word; a string assignment
// right after it takes a and b from where they stand.
inline Regs concatenate(Regs r) {
  uint8_t* const w = interp.work_base;
  const uint16_t nb = top_string_length(r.sp);
  const uint16_t b = top_string_chars(r.sp);
  const uint16_t na = top_string_length(b);
  const uint16_t a = top_string_chars(b);
  if (uint32_t(na) + nb > 0xFFFF) raise_error(kErrOutOfMemory);
  const uint16_t pos = uint16_t(r.pos);
  if (const uint16_t record = assignment_target(pos); record != 0) {
    put_concatenation(record, a, na, w + b, nb);
    return after_assignment(pos, a);
  }
  move_bytes(w + uint16_t(a + na), w + b, nb);
  return Regs{pos, finish_string(a, uint16_t(na + nb))};
}

}  // namespace quelm
