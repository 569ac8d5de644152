#include "exec/dispatch.h"

#include <bit>

#include "core/program.h"
#include "errors/raise.h"
#include "errors/trap.h"
#include "exec/control.h"
#include "exec/handlers.h"
#include "exec/procedures.h"
#include "exec/trace.h"
#include "exec/real/real.h"

namespace quelm {

Interp interp;
Handler primary_handlers[256];
Handler extended_handlers[256];

Regs not_implemented(Regs) { report_with_clear(err::kNotImplemented); }

namespace {

// 01: the extended code follows.
Regs extended(Regs r) {
  const uint8_t c = interp.prog_base[uint16_t(r.pos)];
  r.pos = uint16_t(r.pos + 1);
  return extended_handlers[c](r);
}

// 00 comment, CB label, CD DATA, C7 IMPORT, BD ENDIF, BE ENDCASE and the
// multi-line LOOP and REPEAT codes: nothing more to do on this line.
Regs to_next_line(Regs r) { return next_line(r); }
// 88: the empty statement; the position is at the next record already.
Regs empty_statement(Regs r) { return next_line(r); }
// 89: NULL.
Regs null_statement(Regs r) { return statement_end(r); }

void fill_tables() {
  for (auto& h : primary_handlers) h = not_implemented;
  for (auto& h : extended_handlers) h = not_implemented;
  primary_handlers[code::kExtended] = extended;
  for (uint8_t c : {code::kComment, code::kLabel, code::kData, code::kImport, code::kEndIf, code::kEndCase,
                    code::kLoop, code::kRepeat})
    primary_handlers[c] = to_next_line;
  primary_handlers[code::kEmpty] = empty_statement;
  primary_handlers[code::kNull] = null_statement;
  install_run_handlers();
  install_expression_handlers();
  install_assignment_handlers();
  install_builtin_handlers();
  install_print_handlers();
  install_file_handlers();
  install_control_handlers();
  install_procedure_handlers();
  install_trap_handlers();
  install_trace_handlers();
  install_input_handlers();
}

Regs start_line(Regs r) { return line_start(r); }

// The handlers the tables held when they were filled: the loop runs the
// direct path of a code itself only while its handler is still that one.
Handler installed[256];

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  __builtin_memcpy(&v, p, 2);
  return v;
}
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
inline double load_real(const uint8_t* p) {
  double v;
  __builtin_memcpy(&v, p, 8);
  return v;
}
// A real as sign and magnitude, in an order that compares as an integer.
inline int64_t real_order(double x) {
  const uint64_t b = std::bit_cast<uint64_t>(x);
  const int64_t magnitude = int64_t(b & ~real_bits::kSign);
  return (b & real_bits::kSign) ? -magnitude : magnitude;
}
inline void store32(uint8_t* p, uint32_t v) { __builtin_memcpy(p, &v, 4); }
inline void store_real(uint8_t* p, double v) { __builtin_memcpy(p, &v, 8); }

// Code after code until a stop or a failure: leaves only by throwing.
//
// The frequent codes of expressions and assignments (variables, numeric
// constants, integer and real + - *, real /, integer DIV, MOD, integer and
// real comparisons, integer to real, assignments to simple variables, the line
// start behind them) take their direct path here, with the registers and the
// segment bases in locals. A direct path first checks everything that
// could make the code do more (a binding not current or of another kind,
// an overflow, a real operation off its fast path, no room on the stack, a
// pending error, run flags at the next line start, an operand of another
// size than the code's) and, when anything does, leaves the code to its
// handler untouched: the loop itself calls nothing but handlers.
//
// The direct paths keep up to two items of the top of the operand stack in
// locals, both of size z: integers in i1 (top) and i2, reals in d1 and d2
// (an item of the other size pushes the held ones down). sp counts them as
// pushed; their bytes in the workspace are written only when a third item
// pushes the lower one down or when a handler is called. Each depth (0, 1,
// 2 items held) has its own table. Every other code is called through the
// handler table with the whole stack in the workspace and `r` holding the
// registers, so a failure finds them there. Nothing the direct paths do
// can fail.
[[noreturn, gnu::flatten]] void run_codes(Regs& r) {
  static void* tables[3][256];
  static const struct {
    uint8_t code;
    void* label[3];
  } direct[] = {
      {code::kVariableR, {&&value_r0, &&value_r1, &&value_r2}},
      {code::kVariableI, {&&value_i0, &&value_i1, &&value_i2}},
      {code::kAddI, {&&add_i0, &&add_i1, &&add_i2}},
      {code::kSubtractI, {&&subtract_i0, &&subtract_i1, &&subtract_i2}},
      {code::kMultiplyI, {&&multiply_i0, &&multiply_i1, &&multiply_i2}},
      {code::kAddR, {&&add_r0, &&add_r1, &&add_r2}},
      {code::kSubtractR, {&&subtract_r0, &&subtract_r1, &&subtract_r2}},
      {code::kMultiplyR, {&&multiply_r0, &&multiply_r1, &&multiply_r2}},
      {code::kDivide, {&&divide_r0, &&divide_r1, &&divide_r2}},
      {code::kAssignVariableR, {&&assign_r0, &&assign_r1, &&assign_r2}},
      {code::kAssignVariableI, {&&assign_i0, &&assign_i1, &&assign_i2}},
      {code::kPushInt8, {&&push_i8_0, &&push_i8_1, &&push_i8_2}},
      {code::kPushInt16, {&&push_i16_0, &&push_i16_1, &&push_i16_2}},
      {code::kPushInt32, {&&push_i32_0, &&push_i32_1, &&push_i32_2}},
      {code::kPushReal, {&&push_r64_0, &&push_r64_1, &&push_r64_2}},
      {code::kPushInt0, {&&push_int0_0, &&push_int0_1, &&push_int0_2}},
      {code::kPushInt1, {&&push_int1_0, &&push_int1_1, &&push_int1_2}},
      {code::kPushReal0, {&&push_real0_0, &&push_real0_1, &&push_real0_2}},
      {code::kPushReal1, {&&push_real1_0, &&push_real1_1, &&push_real1_2}},
      {code::kIntToReal, {&&to_real0, &&to_real1, &&to_real2}},
      {code::kFloat, {&&to_real0, &&to_real1, &&to_real2}},
      {code::kModI, {&&mod_i0, &&mod_i1, &&mod_i2}},
      {code::kDivI, {&&div_i0, &&div_i1, &&div_i2}},
      {code::kLessI, {&&less_i0, &&less_i1, &&less_i2}},
      {code::kEqualI, {&&equal_i0, &&equal_i1, &&equal_i2}},
      {code::kLessEqualI, {&&less_equal_i0, &&less_equal_i1, &&less_equal_i2}},
      {code::kGreaterI, {&&greater_i0, &&greater_i1, &&greater_i2}},
      {code::kNotEqualI, {&&not_equal_i0, &&not_equal_i1, &&not_equal_i2}},
      {code::kGreaterEqualI, {&&greater_equal_i0, &&greater_equal_i1, &&greater_equal_i2}},
      {code::kLessR, {&&less_r0, &&less_r1, &&less_r2}},
      {code::kEqualR, {&&equal_r0, &&equal_r1, &&equal_r2}},
      {code::kLessEqualR, {&&less_equal_r0, &&less_equal_r1, &&less_equal_r2}},
      {code::kGreaterR, {&&greater_r0, &&greater_r1, &&greater_r2}},
      {code::kNotEqualR, {&&not_equal_r0, &&not_equal_r1, &&not_equal_r2}},
      {code::kGreaterEqualR, {&&greater_equal_r0, &&greater_equal_r1, &&greater_equal_r2}},
  };
  for (int c = 0; c < 256; ++c) {
    tables[0][c] = &&call0;
    tables[1][c] = &&call1;
    tables[2][c] = &&call2;
  }
  for (const auto& d : direct)
    if (primary_handlers[d.code] == installed[d.code])
      for (int depth = 0; depth < 3; ++depth) tables[depth][d.code] = d.label[depth];

  uint8_t* P = interp.prog_base;
  uint8_t* W = interp.work_base;
  uint32_t pos = uint16_t(r.pos), sp = uint16_t(r.sp);
  uint32_t i1 = 0, i2 = 0;
  double d1 = 0, d2 = 0;
  uint32_t z = 0;
  // Whether the name operand at pos has a current binding of kind k (the
  // handler's path otherwise); its address in `a`. The name record holds
  // kind and pointer side by side, the workspace scope low and high.
  auto bound = [&](uint8_t k, uint32_t& a) {
    const uint16_t record = uint16_t(load16(W + ws::kNameTableStart) + load16(P + pos));
    const uint32_t binding = load32(P + record);
    a = (binding >> 8) & 0xFFFF;
    const uint32_t scope = load32(W + ws::kScopeLow);
    return uint8_t(binding) == k && a >= (scope & 0xFFFF) && a < (scope >> 16);
  };
  // Room for n more bytes on the stack.
  auto room = [&](uint32_t n) { return sp + n < load16(W + ws::kVariableBottom); };
  // The held item at depth 1 (the top) or 2 written to its place.
  auto store_top = [&] {
    if (z == 4) store32(W + uint16_t(sp - 4), i1);
    else store_real(W + uint16_t(sp - 8), d1);
  };
  auto store_second = [&] {
    if (z == 4) store32(W + uint16_t(sp - 8), i2);
    else store_real(W + uint16_t(sp - 16), d2);
  };

#define QUELM_NEXT(depth)                          \
  do {                                             \
    const uint8_t next_code = P[pos];              \
    pos = uint16_t(pos + 1);                       \
    goto* tables[depth][next_code];                \
  } while (0)

  QUELM_NEXT(0);

  // A handler: the held items written out first; the code is the byte
  // before pos.
call2:
  store_second();
call1:
  store_top();
call0: {
  r = Regs{pos, sp};
  const Regs n = primary_handlers[P[uint16_t(pos - 1)]](r);
  pos = uint16_t(n.pos);
  sp = uint16_t(n.sp);
  P = interp.prog_base;
  W = interp.work_base;
  // Nothing is held now: said so, the held values need not live across the
  // call. (Likewise each direct path of a real clears the held integers:
  // every label follows every dispatch, so the compiler would keep them
  // alive everywhere, in the registers the real paths need. The held reals
  // live in registers of their own; the integer paths leave them.)
  i1 = i2 = z = 0;
  d1 = d2 = 0;
  QUELM_NEXT(0);
}

  // Pushes: variables and constants. `check` (which may set a, the
  // variable's address) tells whether the direct path applies; `value` is
  // the item, `length` the operand's length.
#define QUELM_PUSH(name, size, top, second, check, value, length, kill) \
  name##0 : {                                               \
    uint32_t a = 0;                                         \
    if (!(check)) goto call0;                               \
    top = value, z = size;                                  \
    sp += size, pos = uint16_t(pos + length);               \
    kill; QUELM_NEXT(1);                                    \
  }                                                         \
  name##1 : {                                               \
    uint32_t a = 0;                                         \
    if (!(check)) goto call1;                               \
    if (z != size) {                                        \
      store_top();                                          \
      top = value, z = size;                                \
      sp += size, pos = uint16_t(pos + length);             \
      kill; QUELM_NEXT(1);                                  \
    }                                                       \
    second = top;                                           \
    top = value;                                            \
    sp += size, pos = uint16_t(pos + length);               \
    kill; QUELM_NEXT(2);                                    \
  }                                                         \
  name##2 : {                                               \
    uint32_t a = 0;                                         \
    if (!(check)) goto call2;                               \
    store_second();                                         \
    if (z != size) {                                        \
      store_top();                                          \
      top = value, z = size;                                \
      sp += size, pos = uint16_t(pos + length);             \
      kill; QUELM_NEXT(1);                                  \
    }                                                       \
    second = top;                                           \
    top = value;                                            \
    sp += size, pos = uint16_t(pos + length);               \
    kill; QUELM_NEXT(2);                                    \
  }
#define QUELM_REAL_PUSH(name, check, value, length) \
  QUELM_PUSH(name, 8, d1, d2, check, value, length, i1 = i2 = 0)
#define QUELM_INTEGER_PUSH(name, check, value, length) \
  QUELM_PUSH(name, 4, i1, i2, check, value, length, (void)0)
  QUELM_REAL_PUSH(value_r, bound(kind::kReal, a) && room(8), load_real(W + a), 2)
  QUELM_INTEGER_PUSH(value_i, bound(kind::kInteger, a) && room(4), load32(W + a), 2)
  QUELM_INTEGER_PUSH(push_i8_, room(4), uint32_t(int32_t(int8_t(P[pos]))), 1)
  QUELM_INTEGER_PUSH(push_i16_, room(4), uint32_t(int32_t(int16_t(load16(P + pos)))), 2)
  QUELM_INTEGER_PUSH(push_i32_, room(4), load32(P + pos), 4)
  QUELM_REAL_PUSH(push_r64_, room(8), load_real(P + pos), 8)
  QUELM_INTEGER_PUSH(push_int0_, room(4), 0u, 0)
  QUELM_INTEGER_PUSH(push_int1_, room(4), 1u, 0)
  QUELM_REAL_PUSH(push_real0_, room(8), 0.0, 0)
  QUELM_REAL_PUSH(push_real1_, room(8), 1.0, 0)
#undef QUELM_INTEGER_PUSH
#undef QUELM_REAL_PUSH
#undef QUELM_PUSH

  // An integer on top made a real (4 more bytes; the handler's room check
  // counts from sp - 4).
to_real0:
  if (sp < 4 || !room(4)) goto call0;
  d1 = double(int32_t(load32(W + uint16_t(sp - 4)))), z = 8;
  sp += 4;
  i1 = i2 = 0;
  QUELM_NEXT(1);
to_real1:
  if (z != 4 || sp < 4 || !room(4)) goto call1;
  d1 = double(int32_t(i1)), z = 8;
  sp += 4;
  i1 = i2 = 0;
  QUELM_NEXT(1);
to_real2:
  if (z != 4 || sp < 4 || !room(4)) goto call2;
  store_second();
  d1 = double(int32_t(i1)), z = 8;
  sp += 4;
  i1 = i2 = 0;
  QUELM_NEXT(1);

  // Binary operators on two items of `size` bytes: the result held.
  // `operate(a, b, v)` gives true when the handler has to do it.
#define QUELM_BINARY(name, size, top, second, load, operate, kill)                                 \
  name##0 : {                                                                                      \
    if (operate(load(W + uint16_t(sp - 2 * size)), load(W + uint16_t(sp - size)), top)) goto call0; \
    z = size, sp = uint16_t(sp - size);                                                            \
    kill; QUELM_NEXT(1);                                                                                 \
  }                                                                                                \
  name##1 : {                                                                                      \
    if (z != size || operate(load(W + uint16_t(sp - 2 * size)), top, top)) goto call1;             \
    sp = uint16_t(sp - size);                                                                      \
    kill; QUELM_NEXT(1);                                                                                 \
  }                                                                                                \
  name##2 : {                                                                                      \
    if (z != size || operate(second, top, top)) goto call2;                                        \
    sp = uint16_t(sp - size);                                                                      \
    kill; QUELM_NEXT(1);                                                                                 \
  }
  // The result is written only when the operation is done here.
#define QUELM_INTEGER(builtin)                                  \
  [](uint32_t a, uint32_t b, uint32_t& v) {                     \
    int32_t s;                                                  \
    if (builtin(int32_t(a), int32_t(b), &s)) return true;       \
    v = uint32_t(s);                                            \
    return false;                                               \
  }
#define QUELM_REAL(fast)                                        \
  [](double a, double b, double& v) {                           \
    double x;                                                   \
    if (!fast(a, b, x)) return true;                            \
    v = x;                                                      \
    return false;                                               \
  }
  QUELM_BINARY(add_i, 4, i1, i2, load32, QUELM_INTEGER(__builtin_add_overflow), (void)0)
  QUELM_BINARY(subtract_i, 4, i1, i2, load32, QUELM_INTEGER(__builtin_sub_overflow), (void)0)
  QUELM_BINARY(multiply_i, 4, i1, i2, load32, QUELM_INTEGER(__builtin_mul_overflow), (void)0)
  // DIV and MOD directly for a non-negative dividend and a divisor in
  // 1..65535; comparisons give 1 or 0.
#define QUELM_DIVMOD(operator)                                  \
  [](uint32_t a, uint32_t b, uint32_t& v) {                     \
    const int32_t x = int32_t(a), y = int32_t(b);               \
    if (x < 0 || y <= 0 || y >= 65536) return true;             \
    v = uint32_t(x operator y);                                 \
    return false;                                               \
  }
#define QUELM_COMPARE(operator)                                 \
  [](uint32_t a, uint32_t b, uint32_t& v) {                     \
    v = int32_t(a) operator int32_t(b) ? 1 : 0;                 \
    return false;                                               \
  }
  QUELM_BINARY(mod_i, 4, i1, i2, load32, QUELM_DIVMOD(%), (void)0)
  QUELM_BINARY(div_i, 4, i1, i2, load32, QUELM_DIVMOD(/), (void)0)
  QUELM_BINARY(less_i, 4, i1, i2, load32, QUELM_COMPARE(<), (void)0)
  QUELM_BINARY(equal_i, 4, i1, i2, load32, QUELM_COMPARE(==), (void)0)
  QUELM_BINARY(less_equal_i, 4, i1, i2, load32, QUELM_COMPARE(<=), (void)0)
  QUELM_BINARY(greater_i, 4, i1, i2, load32, QUELM_COMPARE(>), (void)0)
  QUELM_BINARY(not_equal_i, 4, i1, i2, load32, QUELM_COMPARE(!=), (void)0)
  QUELM_BINARY(greater_equal_i, 4, i1, i2, load32, QUELM_COMPARE(>=), (void)0)
#undef QUELM_COMPARE
#undef QUELM_DIVMOD

  // Real comparisons (without a pending error): equal on all 64 bits,
  // ordered by sign and magnitude; the integer 1 or 0 held. The handler's
  // room check counts from sp - 16.
#define QUELM_REAL_COMPARE(name, key, operator)                                              \
  name##0 : {                                                                                \
    if (W[ws::kPendingError] != 0 || uint16_t(sp - 16) + 4u >= load16(W + ws::kVariableBottom)) \
      goto call0;                                                                            \
    i1 = key(load_real(W + uint16_t(sp - 16))) operator key(load_real(W + uint16_t(sp - 8))); \
    z = 4, sp = uint16_t(sp - 12);                                                           \
    QUELM_NEXT(1);                                                                           \
  }                                                                                          \
  name##1 : {                                                                                \
    if (z != 8 || W[ws::kPendingError] != 0 ||                                               \
        uint16_t(sp - 16) + 4u >= load16(W + ws::kVariableBottom))                           \
      goto call1;                                                                            \
    i1 = key(load_real(W + uint16_t(sp - 16))) operator key(d1);               \
    z = 4, sp = uint16_t(sp - 12);                                                           \
    QUELM_NEXT(1);                                                                           \
  }                                                                                          \
  name##2 : {                                                                                \
    if (z != 8 || W[ws::kPendingError] != 0 ||                                               \
        uint16_t(sp - 16) + 4u >= load16(W + ws::kVariableBottom))                           \
      goto call2;                                                                            \
    i1 = key(d2) operator key(d1);                                             \
    z = 4, sp = uint16_t(sp - 12);                                                           \
    QUELM_NEXT(1);                                                                           \
  }
  QUELM_REAL_COMPARE(less_r, real_order, <)
  QUELM_REAL_COMPARE(less_equal_r, real_order, <=)
  QUELM_REAL_COMPARE(greater_r, real_order, >)
  QUELM_REAL_COMPARE(greater_equal_r, real_order, >=)
  QUELM_REAL_COMPARE(equal_r, real_bits::bits, ==)
  QUELM_REAL_COMPARE(not_equal_r, real_bits::bits, !=)
#undef QUELM_REAL_COMPARE
  QUELM_BINARY(add_r, 8, d1, d2, load_real, QUELM_REAL(add_fast), i1 = i2 = 0)
  QUELM_BINARY(subtract_r, 8, d1, d2, load_real, QUELM_REAL(subtract_fast), i1 = i2 = 0)
  QUELM_BINARY(multiply_r, 8, d1, d2, load_real, QUELM_REAL(multiply_fast), i1 = i2 = 0)
  QUELM_BINARY(divide_r, 8, d1, d2, load_real, QUELM_REAL(divide_fast), i1 = i2 = 0)
#undef QUELM_REAL
#undef QUELM_INTEGER
#undef QUELM_BINARY

  // name := value (a real one only without a pending error), then the
  // statement's end: the next line when the end of line is reached, whose
  // run flags must be 0 for the direct path.
#define QUELM_ASSIGN_CHECKS(k, size, clean, depth)                                        \
  uint32_t a;                                                                             \
  const bool current = bound(k, a);                                                       \
  const uint32_t next = uint16_t(pos + 2);                                                \
  const uint32_t eol = load16(W + ws::kEndOfLine);                                        \
  const bool at_end = next >= eol;                                                        \
  if (!current || (depth != 0 && z != size) || !(clean) ||                                \
      (at_end && *static_cast<volatile uint8_t*>(W + ws::kRunFlags) != 0))                \
    goto call##depth;                                                                     \
  sp = uint16_t(sp - size)
#define QUELM_STATEMENT_END(depth, kill)                                                  \
  if (at_end) {                                                                           \
    const uint16_t line_end = uint16_t(eol + P[uint16_t(eol + 2)]);                       \
    __builtin_memcpy(W + ws::kEndOfLine, &line_end, 2);                                   \
    pos = uint16_t(eol + 3);                                                              \
  } else {                                                                                \
    pos = next;                                                                           \
  }                                                                                       \
  kill;                                                                                  \
  QUELM_NEXT(depth)
#define QUELM_ASSIGN(name, k, size, top, second, load, store, clean, kill)                \
  name##0 : {                                                                             \
    QUELM_ASSIGN_CHECKS(k, size, clean, 0);                                               \
    store(W + a, load(W + sp));                                                           \
    QUELM_STATEMENT_END(0, kill);                                                               \
  }                                                                                       \
  name##1 : {                                                                             \
    QUELM_ASSIGN_CHECKS(k, size, clean, 1);                                               \
    store(W + a, top);                                                                    \
    QUELM_STATEMENT_END(0, kill);                                                               \
  }                                                                                       \
  name##2 : {                                                                             \
    QUELM_ASSIGN_CHECKS(k, size, clean, 2);                                               \
    store(W + a, top);                                                                    \
    top = second;                                                                         \
    QUELM_STATEMENT_END(1, kill);                                                               \
  }
  QUELM_ASSIGN(assign_r, kind::kReal, 8, d1, d2, load_real, store_real, W[ws::kPendingError] == 0, i1 = i2 = 0)
  QUELM_ASSIGN(assign_i, kind::kInteger, 4, i1, i2, load32, store32, true, (void)0)
#undef QUELM_ASSIGN
#undef QUELM_STATEMENT_END
#undef QUELM_ASSIGN_CHECKS
#undef QUELM_NEXT
}

// The loop: `first` on `r`, then code after code until a stop or a
// failure. A failure finds the registers of the failing code in `r`
// (the position behind its first byte). A failure that an active TRAP
// takes goes on in the loop at its handler part.
void run_loop(Regs r, Handler first) {
  for (;;) {
    try {
      r = first(r);
      run_codes(r);
    } catch (const Stopped&) {
      return;
    } catch (Failure& f) {
      uint16_t position = f.offset != 0 ? f.offset : uint16_t(r.pos);
      if (trap_failure(f, position, r)) {
        first = start_line;
        continue;
      }
      finish_failure(f, position);
      return;
    }
  }
}

}  // namespace

void bind_interpreter(Context& ctx, Dos& dos, const ExecHost& host) {
  interp.ctx = &ctx;
  interp.dos = &dos;
  interp.host = host;
  resync_segments();
  fill_tables();
  for (int c = 0; c < 256; ++c) installed[c] = primary_handlers[c];
}

void package_event(uint8_t n) {
  if (interp.host.package_event != nullptr) interp.host.package_event(n);
}

uint16_t line_number_at(uint16_t pos) {
  const uint16_t record = line_containing(*interp.ctx, pos);
  if (record == 0) return 0;
  return interp.prog.word(record);
}

void stop_run(Regs r) {
  Segment w = interp.work;
  w.set_byte(ws::kRunFlags, uint8_t(w.byte(ws::kRunFlags) & ~ws::kRunBreak));
  package_event(7);
  // A stop inside an immediate line keeps the continue state of the last
  // stop of the program: the line it would point into is gone once the next
  // line is typed.
  if (in_program_area(*interp.ctx, r.pos)) {
    w.set_word(ws::kContinueFrame, w.word(ws::kCurrentFrame));
    w.set_word(ws::kContinuePosition, r.pos);
    w.set_word(ws::kContinueLineEnd, end_of_line());
  }
  w.set_word(ws::kCurrentFrame, 0);
  w.set_word(ws::kOperandStackBase, r.sp);
  throw Stopped{};
}

void execute_immediate() {
  Segment w = interp.work;
  w.set_byte(ws::kMode, ws::kModeImmediate);
  if (interp.host.execution_starts != nullptr) interp.host.execution_starts();
  clear_pending(w);
  interp.immediate_base = w.word(ws::kOperandStackBase);
  run_loop(Regs{prog::kLineRecordBuffer, w.word(ws::kOperandStackBase)}, start_line);
}

void run_program() {
  // RUN as the command does it, started from outside any line.
  Segment w = interp.work;
  w.set_byte(ws::kMode, ws::kModeImmediate);
  if (interp.host.execution_starts != nullptr) interp.host.execution_starts();
  interp.immediate_base = w.word(ws::kOperandStackBase);
  run_loop(Regs{prog::kLineRecordBuffer, w.word(ws::kOperandStackBase)}, extended_handlers[ext::kRun]);
}

}  // namespace quelm
