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
  typedef uint64_t Block __attribute__((vector_size(16)));
  if (n <= 16) {
    if (n >= 8) {
      uint64_t a, b, c, d;
      __builtin_memcpy(&a, p, 8);
      __builtin_memcpy(&b, q, 8);
      __builtin_memcpy(&c, p + n - 8, 8);
      __builtin_memcpy(&d, q + n - 8, 8);
      return ((a ^ b) | (c ^ d)) == 0;
    }
    if (n >= 4) {
      uint32_t a, b, c, d;
      __builtin_memcpy(&a, p, 4);
      __builtin_memcpy(&b, q, 4);
      __builtin_memcpy(&c, p + n - 4, 4);
      __builtin_memcpy(&d, q + n - 4, 4);
      return ((a ^ b) | (c ^ d)) == 0;
    }
    return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
  }
  if (n > 64) return std::memcmp(p, q, n) == 0;
  Block a, b, c, d;
  __builtin_memcpy(&a, p, 16);
  __builtin_memcpy(&b, q, 16);
  __builtin_memcpy(&c, p + n - 16, 16);
  __builtin_memcpy(&d, q + n - 16, 16);
  Block x = (a ^ b) | (c ^ d);
  if (n > 32) {
    __builtin_memcpy(&a, p + 16, 16);
    __builtin_memcpy(&b, q + 16, 16);
    __builtin_memcpy(&c, p + n - 32, 16);
    __builtin_memcpy(&d, q + n - 32, 16);
    x |= (a ^ b) | (c ^ d);
  }
  return (x[0] | x[1]) == 0;
}

// Stores the n characters at workspace offset `chars` into the string
// record, cut to its maximum length. When the record holds exactly the
// first `same` of them already (the value is the variable's own value with
// more behind it), only the rest is written.
inline void put_string(uint16_t record, uint16_t chars, uint16_t n, uint16_t same = 0) {
  uint8_t* const w = interp.work_base;
  const uint16_t max = work_word(record);
  uint16_t kept = 0;
  if (same != 0 && same <= n && work_word(record + 2) == same &&
      same_bytes(w + uint16_t(record + var::kStringHeader), w + chars, same))
    kept = same;
  if (n > max) n = max;
  move_bytes(w + uint16_t(record + var::kStringHeader + kept), w + uint16_t(chars + kept), uint32_t(n - kept));
  set_work_word(record + 2, n);
}

// 8F as the code at r.pos after a string value whose n characters lie at
// workspace offset `chars`: when 8F's handler is still in the table and its
// name has a current binding as a string variable, the value is stored
// (put_string, `same` as there), the operand stack top becomes `below` and
// the statement ends (the next line only when no line checks are due):
// r holds the registers after 8F and the result is true. Otherwise nothing
// has changed and the result is false.
inline bool assign_string_next(Regs& r, uint16_t chars, uint16_t n, uint16_t below, uint16_t same = 0) {
  const uint16_t pos = uint16_t(r.pos);
  if (interp.prog_base[pos] != code::kAssignVariableS ||
      primary_handlers[code::kAssignVariableS] != assign_string_code)
    return false;
  const uint16_t record = direct_binding(prog_word(pos + 1), kind::kString);
  const uint16_t next = uint16_t(pos + 3);
  const uint16_t eol = end_of_line();
  const bool at_end = next >= eol;
  if (record == 0 || (at_end && interp.work_base[ws::kRunFlags] != 0)) return false;
  put_string(record, chars, n, same);
  r = at_end ? line_start(Regs{eol, below}) : Regs{next, below};
  return true;
}

}  // namespace quelm
