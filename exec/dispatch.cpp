#include "exec/dispatch.h"

#include <bit>

#include "core/program.h"
#include "errors/raise.h"
#include "errors/trap.h"
#include "exec/control.h"
#include "exec/handlers.h"
#include "exec/procedures.h"
#include "exec/run.h"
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

// A string's characters onto the stack, out of the loop so that the copy's
// registers do not crowd the loop's.
[[gnu::noinline]] void copy_characters(uint8_t* to, const uint8_t* from, uint32_t n) { move_bytes(to, from, n); }

// A name's current binding of kind k from the name operand at `at` of
// the program segment P: its address (a REF name's cell followed), or -1.
// (current_binding of the handlers, in the form the loop's registers suit:
// with that one the reals workload ran 20% slower.)
inline int64_t binding_at(const uint8_t* P, const uint8_t* W, uint64_t at, uint8_t k) {
  const uint16_t record = uint16_t(load16(W + ws::kNameTableStart) + load16(P + at));
  const uint32_t binding = load32(P + record);
  uint32_t a = (binding >> 8) & 0xFFFF;
  const uint32_t scope = load32(W + ws::kScopeLow);
  if (a < (scope & 0xFFFF) || a >= (scope >> 16)) return -1;
  if (uint8_t(binding) == k) return a;
  if (uint8_t(binding) != (k | kind::kByReference)) return -1;
  return load16(W + a);
}

// An element of a one-dimensional array written a(j), a(j+k) or a(j-k),
// j an integer variable and k 0, 1 or a one-byte constant, then the
// closing code, from the array's name operand at pos: these codes together
// leave the element's value or reference and nothing else (the index frame
// lies above the stack once popped), so the loop does the whole form at
// once when each of its codes would take its direct path there: the array
// and j current, no overflow, the index in range, room for the frame and
// the index. The form found: 1 for the value, 2 for the reference, with
// the codes' length and the element's address; form 0 when the form is not
// there or a check fails.
struct ElementForm {
  uint32_t form, length, address;
};
[[gnu::always_inline]] inline ElementForm find_element(const uint8_t* P, const uint8_t* W, uint64_t pos, uint32_t sp,
                                                   uint8_t array_kind, uint8_t size, uint8_t close_value,
                                                   uint8_t close_reference) {
  const int64_t d = binding_at(P, W, pos, array_kind);
  if (d < 0 || W[uint16_t(d + var::kDescriptorDimensions)] != 1 ||
      sp + index_frame::kSize + 8 >= load16(W + ws::kVariableBottom))
    return {};
  const uint8_t* const q = P + pos + 2;
  int32_t index;
  uint32_t n;
  if (q[0] == code::kReferenceI && q[3] == code::kIndexVariableI) {
    const int64_t j = binding_at(P, W, pos + 3, kind::kInteger);
    if (j < 0) return {};
    index = int32_t(load32(W + j));
    n = 4;
  } else if (q[0] == code::kVariableI) {
    // (The computed call argument reads the same constants; one decoder
    // shared with it cost the loop 10%.)
    uint32_t k = q[3] == code::kPushInt1 ? 1 : 0, c = 1;
    if (q[3] == code::kPushInt8) k = uint32_t(int32_t(int8_t(q[4]))), c = 2;
    else if (q[3] != code::kPushInt1 && q[3] != code::kPushInt0) return {};
    if (q[3 + c + 1] != code::kIndexValueI) return {};
    const int64_t j = binding_at(P, W, pos + 3, kind::kInteger);
    if (j < 0) return {};
    const int32_t v = int32_t(load32(W + j));
    if (q[3 + c] == code::kAddI) {
      if (__builtin_add_overflow(v, int32_t(k), &index)) return {};
    } else if (q[3 + c] == code::kSubtractI) {
      if (__builtin_sub_overflow(v, int32_t(k), &index)) return {};
    } else {
      return {};
    }
    n = 3 + c + 2;
  } else {
    return {};
  }
  const uint8_t close = q[n];
  const uint32_t form = close == close_value ? 1 : close == close_reference ? 2 : 0;
  const uint32_t pair = load32(W + uint16_t(d + var::kDescriptorPairs));
  const uint32_t offset = uint32_t(index) - uint32_t(int32_t(int16_t(pair)));
  if (form == 0 || offset >= (pair >> 16)) return {};
  const uint16_t address = uint16_t(load16(W + uint16_t(d + var::kDescriptorData)) + uint16_t(offset) * size);
  return {form, 2 + n + 1, address};
}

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
// pushes the lower one down or when a handler is called. Each state of the
// held items (none, one or two integers, one or two reals) has its own
// table, so a code that takes an operand of one size finds it held in the
// state's registers without testing z; in a state of the other size the
// table sends it to its handler. Every other code is called through the
// handler table with the whole stack in the workspace and `r` holding the
// registers, so a failure finds them there. Nothing the direct paths do
// can fail.
[[noreturn, gnu::flatten]] void run_codes(Regs& r) {
  // One table per state of the held items: nothing (0), one integer (1),
  // one real (2), two integers (3), two reals (4).
  static void* tables[5][256];
  static const struct {
    uint8_t code;
    void* label[5];
  } direct[] = {
      {code::kVariableR, {&&value_r0, &&value_r1x, &&value_r1, &&value_r2x, &&value_r2}},
      {code::kVariableI, {&&value_i0, &&value_i1, &&value_i1x, &&value_i2, &&value_i2x}},
      {code::kAddI, {&&add_i0, &&add_i1, &&call1, &&add_i2, &&call2}},
      {code::kSubtractI, {&&subtract_i0, &&subtract_i1, &&call1, &&subtract_i2, &&call2}},
      {code::kMultiplyI, {&&multiply_i0, &&multiply_i1, &&call1, &&multiply_i2, &&call2}},
      {code::kAddR, {&&add_r0, &&call1, &&add_r1, &&call2, &&add_r2}},
      {code::kSubtractR, {&&subtract_r0, &&call1, &&subtract_r1, &&call2, &&subtract_r2}},
      {code::kMultiplyR, {&&multiply_r0, &&call1, &&multiply_r1, &&call2, &&multiply_r2}},
      {code::kDivide, {&&divide_r0, &&call1, &&divide_r1, &&call2, &&divide_r2}},
      {code::kAssignVariableR, {&&assign_r0, &&call1, &&assign_r1, &&call2, &&assign_r2}},
      {code::kAssignVariableI, {&&assign_i0, &&assign_i1, &&call1, &&assign_i2, &&call2}},
      {code::kPushInt8, {&&push_i8_0, &&push_i8_1, &&push_i8_1x, &&push_i8_2, &&push_i8_2x}},
      {code::kPushInt16, {&&push_i16_0, &&push_i16_1, &&push_i16_1x, &&push_i16_2, &&push_i16_2x}},
      {code::kPushInt32, {&&push_i32_0, &&push_i32_1, &&push_i32_1x, &&push_i32_2, &&push_i32_2x}},
      {code::kPushReal, {&&push_r64_0, &&push_r64_1x, &&push_r64_1, &&push_r64_2x, &&push_r64_2}},
      {code::kPushInt0, {&&push_int0_0, &&push_int0_1, &&push_int0_1x, &&push_int0_2, &&push_int0_2x}},
      {code::kPushInt1, {&&push_int1_0, &&push_int1_1, &&push_int1_1x, &&push_int1_2, &&push_int1_2x}},
      {code::kPushReal0, {&&push_real0_0, &&push_real0_1x, &&push_real0_1, &&push_real0_2x, &&push_real0_2}},
      {code::kPushReal1, {&&push_real1_0, &&push_real1_1x, &&push_real1_1, &&push_real1_2x, &&push_real1_2}},
      {code::kIntToReal, {&&to_real0, &&to_real1, &&call1, &&to_real2, &&call2}},
      {code::kFloat, {&&to_real0, &&to_real1, &&call1, &&to_real2, &&call2}},
      {code::kModI, {&&mod_i0, &&mod_i1, &&call1, &&mod_i2, &&call2}},
      {code::kDivI, {&&div_i0, &&div_i1, &&call1, &&div_i2, &&call2}},
      {code::kLessI, {&&less_i0, &&less_i1, &&call1, &&less_i2, &&call2}},
      {code::kEqualI, {&&equal_i0, &&equal_i1, &&call1, &&equal_i2, &&call2}},
      {code::kLessEqualI, {&&less_equal_i0, &&less_equal_i1, &&call1, &&less_equal_i2, &&call2}},
      {code::kGreaterI, {&&greater_i0, &&greater_i1, &&call1, &&greater_i2, &&call2}},
      {code::kNotEqualI, {&&not_equal_i0, &&not_equal_i1, &&call1, &&not_equal_i2, &&call2}},
      {code::kGreaterEqualI, {&&greater_equal_i0, &&greater_equal_i1, &&call1, &&greater_equal_i2, &&call2}},
      {code::kLessR, {&&less_r0, &&call1, &&less_r1, &&call2, &&less_r2}},
      {code::kEqualR, {&&equal_r0, &&call1, &&equal_r1, &&call2, &&equal_r2}},
      {code::kLessEqualR, {&&less_equal_r0, &&call1, &&less_equal_r1, &&call2, &&less_equal_r2}},
      {code::kGreaterR, {&&greater_r0, &&call1, &&greater_r1, &&call2, &&greater_r2}},
      {code::kNotEqualR, {&&not_equal_r0, &&call1, &&not_equal_r1, &&call2, &&not_equal_r2}},
      {code::kGreaterEqualR, {&&greater_equal_r0, &&call1, &&greater_equal_r1, &&call2, &&greater_equal_r2}},
      {code::kParentheses, {&&no_effect0, &&no_effect1, &&no_effect2, &&no_effect3, &&no_effect4}},
      {code::kUnaryPlus, {&&no_effect0, &&no_effect1, &&no_effect2, &&no_effect3, &&no_effect4}},
      {code::kIf, {&&no_effect0, &&no_effect1, &&no_effect2, &&no_effect3, &&no_effect4}},
      {code::kWhile, {&&no_effect0, &&no_effect1, &&no_effect2, &&no_effect3, &&no_effect4}},
      {code::kUntil, {&&no_effect0, &&no_effect1, &&no_effect2, &&no_effect3, &&no_effect4}},
      {code::kReturnValue, {&&no_effect0, &&no_effect1, &&no_effect2, &&no_effect3, &&no_effect4}},
      {code::kThenJump, {&&jump_unless0, &&jump_unless1, &&call1, &&jump_unless2, &&call2}},
      {code::kDo, {&&jump_unless0, &&jump_unless1, &&call1, &&jump_unless2, &&call2}},
      {code::kUntilLoop, {&&jump_unless0, &&jump_unless1, &&call1, &&jump_unless2, &&call2}},
      {code::kThenOneLine, {&&then_one_line0, &&then_one_line1, &&call1, &&then_one_line2, &&call2}},
      {code::kEndIf, {&&to_next_line0, &&to_next_line1, &&to_next_line2, &&to_next_line3, &&to_next_line4}},
      {code::kElse, {&&to_link0, &&to_link1, &&to_link2, &&to_link3, &&to_link4}},
      {code::kElif, {&&to_link0, &&to_link1, &&to_link2, &&to_link3, &&to_link4}},
      {code::kEndWhile, {&&to_link0, &&to_link1, &&to_link2, &&to_link3, &&to_link4}},
      {code::kEndLoop, {&&to_link0, &&to_link1, &&to_link2, &&to_link3, &&to_link4}},
      {code::kReferenceS, {&&reference_s0, &&reference_s1, &&reference_s1x, &&reference_s2, &&reference_s2x}},
      {code::kLenVariable, {&&len_variable0, &&len_variable1, &&call1, &&len_variable2, &&call2}},
      {code::kVariableS, {&&value_s0, &&call1, &&call1, &&call2, &&call2}},
      {code::kEndForI, {&&endfor_i0, &&endfor_i1, &&endfor_i2, &&endfor_i3, &&endfor_i4}},
      {code::kEndForOneLineI, {&&endfor_one_line_i0, &&endfor_one_line_i1, &&endfor_one_line_i2, &&endfor_one_line_i3, &&endfor_one_line_i4}},
      {code::kEndForR, {&&endfor_r0, &&endfor_r1, &&endfor_r2, &&endfor_r3, &&endfor_r4}},
      {code::kEndForOneLineR, {&&endfor_one_line_r0, &&endfor_one_line_r1, &&endfor_one_line_r2, &&endfor_one_line_r3, &&endfor_one_line_r4}},
      {code::kReferenceI, {&&reference_i0, &&reference_i1, &&reference_i1x, &&reference_i2, &&reference_i2x}},
      {code::kOpenI, {&&open_i0, &&open_i1, &&open_i1, &&open_i2, &&open_i2}},
      {code::kOpenR, {&&open_r0, &&open_r1, &&open_r1, &&open_r2, &&open_r2}},
      {code::kIndexValueI, {&&index_value0, &&index_value1, &&call1, &&call2, &&call2}},
      {code::kIndexVariableI, {&&index_variable0, &&index_variable1, &&call1, &&call2, &&call2}},
      {code::kCloseValueI, {&&close_value_i0, &&call1, &&call1, &&call2, &&call2}},
      {code::kCloseValueR, {&&close_value_r0, &&call1, &&call1, &&call2, &&call2}},
      {code::kCloseReferenceI, {&&close_reference_i0, &&call1, &&call1, &&call2, &&call2}},
      {code::kCloseReferenceR, {&&close_reference_r0, &&call1, &&call1, &&call2, &&call2}},
      {code::kAssignI, {&&assign_element_i0, &&assign_element_i1, &&call1, &&assign_element_i2, &&call2}},
      {code::kAssignR, {&&assign_element_r0, &&call1, &&assign_element_r1, &&call2, &&call2}},
      {code::kAddAssignI, {&&add_assign_i0, &&add_assign_i1, &&call1, &&add_assign_i2, &&call2}},
      {code::kSubtractAssignI, {&&subtract_assign_i0, &&subtract_assign_i1, &&call1, &&subtract_assign_i2, &&call2}},
      {code::kAddAssignR, {&&add_assign_r0, &&call1, &&add_assign_r1, &&call2, &&call2}},
      {code::kSubtractAssignR, {&&subtract_assign_r0, &&call1, &&subtract_assign_r1, &&call2, &&call2}},
  };
  for (int c = 0; c < 256; ++c) {
    tables[0][c] = &&call0;
    tables[1][c] = tables[2][c] = &&call1;
    tables[3][c] = tables[4][c] = &&call2;
  }
  for (const auto& d : direct)
    if (primary_handlers[d.code] == installed[d.code])
      for (int state = 0; state < 5; ++state) tables[state][d.code] = d.label[state];
  // The element forms at once only while every code they stand for takes
  // its direct path.
  static const uint8_t element_codes[] = {
      code::kOpenI, code::kOpenR, code::kReferenceI, code::kIndexVariableI, code::kVariableI, code::kPushInt0,
      code::kPushInt1, code::kPushInt8, code::kAddI, code::kSubtractI, code::kIndexValueI, code::kCloseValueI,
      code::kCloseValueR, code::kCloseReferenceI, code::kCloseReferenceR};
  bool elements_direct = true;
  for (const uint8_t c : element_codes) elements_direct = elements_direct && primary_handlers[c] == installed[c];
  if (elements_direct) {
    void* const element_i[5] = {&&element_i0, &&element_i1, &&element_i2, &&element_i3, &&element_i4};
    void* const element_r[5] = {&&element_r0, &&element_r1, &&element_r2, &&element_r3, &&element_r4};
    for (int state = 0; state < 5; ++state) {
      tables[state][code::kOpenI] = element_i[state];
      tables[state][code::kOpenR] = element_r[state];
    }
  }

  uint8_t* P = interp.prog_base;
  uint8_t* W = interp.work_base;
  uint64_t pos = uint16_t(r.pos);
  uint32_t sp = uint16_t(r.sp);
  uint32_t i1 = 0, i2 = 0;
  double d1 = 0, d2 = 0;
  uint32_t z = 0;
  uint32_t descriptor = 0;  // the array of an element being opened
  uint32_t pushed_at = 0;   // the variable a push finds, across its labels
  uint64_t element_length = 0;  // the length of the element form it found
  // Whether the name operand at pos has a current binding of kind k (the
  // handler's path otherwise); its address in `a`. The name record holds
  // kind and pointer side by side, the workspace scope low and high.
  // A name bound by reference (a REF parameter) has kind k + 80h, and its
  // pointer addresses the cell that holds the address of the value.
  auto bound = [&](uint8_t k, uint32_t& a) {
    const uint16_t record = uint16_t(load16(W + ws::kNameTableStart) + load16(P + pos));
    const uint32_t binding = load32(P + record);
    a = (binding >> 8) & 0xFFFF;
    const uint32_t scope = load32(W + ws::kScopeLow);
    if (a < (scope & 0xFFFF) || a >= (scope >> 16)) return false;
    if (uint8_t(binding) == k) [[likely]]
      return true;
    if (uint8_t(binding) != (k | kind::kByReference)) return false;
    a = load16(W + a);
    return true;
  };
  // Room for n more bytes on the stack.
  auto room = [&](uint32_t n) { return sp + n < load16(W + ws::kVariableBottom); };
  // The reciprocal ceil(2^64 / y) of DIV's and MOD's divisor y, kept for
  // the next operation by the same divisor.
  uint32_t divisor = 0;
  uint64_t reciprocal = 0;
  auto reciprocal_of = [&](uint32_t y) {
    if (y != divisor) [[unlikely]] {
      divisor = y;
      reciprocal = ~uint64_t(0) / y + 1;
    }
    return reciprocal;
  };
  // The held item at depth 1 (the top) or 2 written to its place.
  auto store_top = [&] {
    if (z == 4) store32(W + uint16_t(sp - 4), i1);
    else store_real(W + uint16_t(sp - 8), d1);
  };
  auto store_second = [&] {
    if (z == 4) store32(W + uint16_t(sp - 8), i2);
    else store_real(W + uint16_t(sp - 16), d2);
  };

#define QUELM_NEXT(state)                          \
  do {                                             \
    const uint8_t next_code = P[pos];              \
    pos = pos + 1;                                 \
    goto* tables[state][next_code];                \
  } while (0)
// The state with `depth` items of `size` bytes held.
#define QUELM_HELD(size, depth) ((depth) == 0 ? 0 : (size) == 4 ? 2 * (depth) - 1 : 2 * (depth))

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
    [[maybe_unused]] uint32_t a = 0;                        \
    if (!(check)) goto call0;                               \
    top = value, z = size;                                  \
    sp += size, pos = pos + length;                         \
    kill; QUELM_NEXT(QUELM_HELD(size, 1));                  \
  }                                                         \
  name##1 : {                                               \
    [[maybe_unused]] uint32_t a = 0;                        \
    if (!(check)) goto call1;                               \
    second = top;                                           \
    top = value;                                            \
    sp += size, pos = pos + length;                         \
    kill; QUELM_NEXT(QUELM_HELD(size, 2));                  \
  }                                                         \
  name##2 : {                                               \
    [[maybe_unused]] uint32_t a = 0;                        \
    if (!(check)) goto call2;                               \
    store_second();                                         \
    second = top;                                           \
    top = value;                                            \
    sp += size, pos = pos + length;                         \
    kill; QUELM_NEXT(QUELM_HELD(size, 2));                  \
  }                                                         \
  /* Held items of the other size: written out below. */   \
  name##1x : {                                              \
    [[maybe_unused]] uint32_t a = 0;                        \
    if (!(check)) goto call1;                               \
    pushed_at = a;                                          \
    store_top();                                            \
    goto name##_alone;                                      \
  }                                                         \
  name##2x : {                                              \
    [[maybe_unused]] uint32_t a = 0;                        \
    if (!(check)) goto call2;                               \
    pushed_at = a;                                          \
    store_second();                                         \
    store_top();                                            \
    goto name##_alone;                                      \
  }                                                         \
  name##_alone : {                                          \
    [[maybe_unused]] const uint32_t a = pushed_at;          \
    top = value, z = size;                                  \
    sp += size, pos = pos + length;                         \
    kill; QUELM_NEXT(QUELM_HELD(size, 1));                  \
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
  // A reference to an integer variable: its address, a 0 byte and flag
  // byte 0 on top, which as an integer item is the address itself.
  QUELM_INTEGER_PUSH(reference_i, bound(kind::kInteger, a) && room(4), a, 2)
  QUELM_INTEGER_PUSH(reference_s, bound(kind::kString, a) && room(4), a, 2)
  // The elements found by find_element: the value, or the reference as an
  // integer item (flag byte 0). The checks are made before; `a` holds the
  // element's address, element_length the length of the codes.
  QUELM_PUSH(element_value_i, 4, i1, i2, (a = pushed_at, true), load32(W + a), element_length, (void)0)
  QUELM_PUSH(element_value_r, 8, d1, d2, (a = pushed_at, true), load_real(W + a), element_length, i1 = i2 = 0)
  QUELM_PUSH(element_reference, 4, i1, i2, (a = pushed_at, true), a, element_length, (void)0)
  // The entries of name( for each state of the held items: the element at
  // once, else the opening of the index frame.
#define QUELM_ELEMENT(name, state, T, size, value, reference, open)                               \
  name##state : {                                                                                \
    const ElementForm found = find_element(P, W, pos, sp, kind::kArray##T, size, code::kCloseValue##T, \
                                           code::kCloseReference##T);                           \
    pushed_at = found.address, element_length = found.length;                                    \
    if (found.form == 1) goto value;                                                             \
    if (found.form == 2) goto reference;                                                         \
    goto open;                                                                                   \
  }
  QUELM_ELEMENT(element_i, 0, I, 4, element_value_i0, element_reference0, open_i0)
  QUELM_ELEMENT(element_i, 1, I, 4, element_value_i1, element_reference1, open_i1)
  QUELM_ELEMENT(element_i, 2, I, 4, element_value_i1x, element_reference1x, open_i1)
  QUELM_ELEMENT(element_i, 3, I, 4, element_value_i2, element_reference2, open_i2)
  QUELM_ELEMENT(element_i, 4, I, 4, element_value_i2x, element_reference2x, open_i2)
  QUELM_ELEMENT(element_r, 0, R, 8, element_value_r0, element_reference0, open_r0)
  QUELM_ELEMENT(element_r, 1, R, 8, element_value_r1x, element_reference1, open_r1)
  QUELM_ELEMENT(element_r, 2, R, 8, element_value_r1, element_reference1x, open_r1)
  QUELM_ELEMENT(element_r, 3, R, 8, element_value_r2x, element_reference2, open_r2)
  QUELM_ELEMENT(element_r, 4, R, 8, element_value_r2, element_reference2x, open_r2)
#undef QUELM_ELEMENT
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
  QUELM_NEXT(QUELM_HELD(8, 1));
to_real1:
  if (sp < 4 || !room(4)) goto call1;
  d1 = double(int32_t(i1)), z = 8;
  sp += 4;
  i1 = i2 = 0;
  QUELM_NEXT(QUELM_HELD(8, 1));
to_real2:
  if (sp < 4 || !room(4)) goto call2;
  store_second();
  d1 = double(int32_t(i1)), z = 8;
  sp += 4;
  i1 = i2 = 0;
  QUELM_NEXT(QUELM_HELD(8, 1));

  // Binary operators on two items of `size` bytes: the result held.
  // `operate(a, b, v)` gives true when the handler has to do it.
#define QUELM_BINARY(name, size, top, second, load, operate, kill)                                 \
  name##0 : {                                                                                      \
    if (operate(load(W + uint16_t(sp - 2 * size)), load(W + uint16_t(sp - size)), top)) goto call0; \
    z = size, sp = uint16_t(sp - size);                                                            \
    kill; QUELM_NEXT(QUELM_HELD(size, 1));                                                         \
  }                                                                                                \
  name##1 : {                                                                                      \
    if (operate(load(W + uint16_t(sp - 2 * size)), top, top)) goto call1;                         \
    sp = uint16_t(sp - size);                                                                      \
    kill; QUELM_NEXT(QUELM_HELD(size, 1));                                                         \
  }                                                                                                \
  name##2 : {                                                                                      \
    if (operate(second, top, top)) goto call2;                                                     \
    sp = uint16_t(sp - size);                                                                      \
    kill; QUELM_NEXT(QUELM_HELD(size, 1));                                                         \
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
  // 1..65535, by multiplying with the divisor's 64-bit reciprocal
  // c = ceil(2^64 / y), which gives the exact quotient (the high word of
  // c * x) and remainder (the high word of the low word times y) of every
  // 32-bit x. The divisor of the last such operation keeps its reciprocal
  // (reciprocal_of). Comparisons give 1 or 0.
#define QUELM_DIVMOD(result)                                    \
  [&](uint32_t a, uint32_t b, uint32_t& v) {                    \
    const int32_t x = int32_t(a), y = int32_t(b);               \
    if (x < 0 || y <= 0 || y >= 65536) return true;             \
    const uint64_t c = reciprocal_of(b);                        \
    v = (result);                                               \
    return false;                                               \
  }
#define QUELM_COMPARE(operator)                                 \
  [](uint32_t a, uint32_t b, uint32_t& v) {                     \
    v = int32_t(a) operator int32_t(b) ? 1 : 0;                 \
    return false;                                               \
  }
  QUELM_BINARY(mod_i, 4, i1, i2, load32, QUELM_DIVMOD(uint32_t((unsigned __int128)(c * a) * b >> 64)), (void)0)
  QUELM_BINARY(div_i, 4, i1, i2, load32, QUELM_DIVMOD(b == 1 ? a : uint32_t((unsigned __int128)c * a >> 64)), (void)0)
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
    QUELM_NEXT(QUELM_HELD(4, 1));                                                            \
  }                                                                                          \
  name##1 : {                                                                                \
    if (W[ws::kPendingError] != 0 ||                                                         \
        uint16_t(sp - 16) + 4u >= load16(W + ws::kVariableBottom))                           \
      goto call1;                                                                            \
    i1 = key(load_real(W + uint16_t(sp - 16))) operator key(d1);               \
    z = 4, sp = uint16_t(sp - 12);                                                           \
    QUELM_NEXT(QUELM_HELD(4, 1));                                                            \
  }                                                                                          \
  name##2 : {                                                                                \
    if (W[ws::kPendingError] != 0 ||                                                         \
        uint16_t(sp - 16) + 4u >= load16(W + ws::kVariableBottom))                           \
      goto call2;                                                                            \
    i1 = key(d2) operator key(d1);                                             \
    z = 4, sp = uint16_t(sp - 12);                                                           \
    QUELM_NEXT(QUELM_HELD(4, 1));                                                            \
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
#undef QUELM_BINARY

  // name := value (a real one only without a pending error), then the
  // statement's end: the next line when the end of line is reached, whose
  // run flags must be 0 for the direct path.
#define QUELM_ASSIGN_CHECKS(k, size, clean, depth)                                        \
  uint32_t a;                                                                             \
  const bool current = bound(k, a);                                                       \
  const uint32_t next = pos + 2;                                                          \
  const uint32_t eol = load16(W + ws::kEndOfLine);                                        \
  const bool at_end = next >= eol;                                                        \
  if (!current || !(clean) ||                                                             \
      (at_end && *static_cast<volatile uint8_t*>(W + ws::kRunFlags) != 0))                \
    goto call##depth;                                                                     \
  sp = uint16_t(sp - size)
#define QUELM_STATEMENT_END(state, kill)                                                  \
  if (at_end) {                                                                           \
    const uint16_t line_end = uint16_t(eol + P[uint16_t(eol + 2)]);                       \
    __builtin_memcpy(W + ws::kEndOfLine, &line_end, 2);                                   \
    pos = eol + 3;                                                                        \
  } else {                                                                                \
    pos = next;                                                                           \
  }                                                                                       \
  kill;                                                                                  \
  QUELM_NEXT(state)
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
    QUELM_STATEMENT_END(QUELM_HELD(size, 1), kill);                                       \
  }
  QUELM_ASSIGN(assign_r, kind::kReal, 8, d1, d2, load_real, store_real, W[ws::kPendingError] == 0, i1 = i2 = 0)
  QUELM_ASSIGN(assign_i, kind::kInteger, 4, i1, i2, load32, store32, true, (void)0)
#undef QUELM_ASSIGN
#undef QUELM_ASSIGN_CHECKS

  // Codes that do nothing themselves: IF, WHILE and UNTIL before their
  // condition, parentheses, unary plus, the mark before a RETURN's value.
no_effect0:
  QUELM_NEXT(0);
no_effect1:
  QUELM_NEXT(1);
no_effect2:
  QUELM_NEXT(2);
no_effect3:
  QUELM_NEXT(3);
no_effect4:
  QUELM_NEXT(4);

  // LEN of a string variable's reference (flag byte 0): its current
  // length in place of the reference. A function's value with its marker
  // is the handler's.
len_variable0:
  if (sp < 4 || W[uint16_t(sp - 1)] != kFlagVariable) goto call0;
  i1 = load16(W + uint16_t(load16(W + uint16_t(sp - 4)) + 2)), z = 4;
  QUELM_NEXT(1);
len_variable1:
  if ((i1 >> 24) != kFlagVariable) goto call1;
  i1 = load16(W + uint16_t(i1 + 2));
  QUELM_NEXT(QUELM_HELD(4, 1));
len_variable2:
  if ((i1 >> 24) != kFlagVariable) goto call2;
  i1 = load16(W + uint16_t(i1 + 2));
  QUELM_NEXT(QUELM_HELD(4, 2));

  // A string variable's value with nothing held (a string expression's
  // usual start): its characters and length word pushed.
value_s0: {
  uint32_t a;
  if (!bound(kind::kString, a)) goto call0;
  const uint32_t n = load16(W + uint16_t(a + 2));
  if (!room(n + 2)) goto call0;
  copy_characters(W + uint16_t(sp), W + uint16_t(a + 4), n);
  const uint16_t length = uint16_t(n);
  __builtin_memcpy(W + uint16_t(sp + n), &length, 2);
  sp = uint16_t(sp + n + 2), pos = pos + 2;
  // Nothing is held (see call0).
  i1 = i2 = z = 0;
  d1 = d2 = 0;
  QUELM_NEXT(0);
}

  // Jumps to a line start. Each goes to its handler untouched while run
  // flags are set: the handler's line start does the line checks then.
#define QUELM_FLAGS_SET (*static_cast<volatile uint8_t*>(W + ws::kRunFlags) != 0)
#define QUELM_ENTER_LINE(line)                                 \
  do {                                                         \
    const uint32_t at = uint16_t(line);                        \
    const uint16_t line_end = uint16_t(at + P[uint16_t(at + 2)]); \
    __builtin_memcpy(W + ws::kEndOfLine, &line_end, 2);        \
    pos = at + 3;                                              \
  } while (0)

  // THEN of a multi-line IF, DO of WHILE, UNTIL of REPEAT: the next line
  // when the truth value popped is not 0, else the line of the link.
#define QUELM_JUMP_UNLESS(truth)                                                   \
  if (truth) QUELM_ENTER_LINE(load16(W + ws::kEndOfLine));                         \
  else QUELM_ENTER_LINE(load16(P + pos))
jump_unless0: {
  if (QUELM_FLAGS_SET || sp < 4) goto call0;
  sp -= 4;
  QUELM_JUMP_UNLESS(load32(W + sp) != 0);
  QUELM_NEXT(0);
}
jump_unless1: {
  if (QUELM_FLAGS_SET) goto call1;
  sp -= 4;
  QUELM_JUMP_UNLESS(i1 != 0);
  QUELM_NEXT(0);
}
jump_unless2: {
  if (QUELM_FLAGS_SET) goto call2;
  sp -= 4;
  QUELM_JUMP_UNLESS(i1 != 0);
  i1 = i2;
  QUELM_NEXT(QUELM_HELD(4, 1));
}
#undef QUELM_JUMP_UNLESS
  // THEN of a one-line IF: its statement, or the next line.
then_one_line0: {
  if (QUELM_FLAGS_SET || sp < 4) goto call0;
  sp -= 4;
  if (load32(W + sp) == 0) QUELM_ENTER_LINE(load16(W + ws::kEndOfLine));
  QUELM_NEXT(0);
}
then_one_line1: {
  if (QUELM_FLAGS_SET) goto call1;
  sp -= 4;
  if (i1 == 0) QUELM_ENTER_LINE(load16(W + ws::kEndOfLine));
  QUELM_NEXT(0);
}
then_one_line2: {
  if (QUELM_FLAGS_SET) goto call2;
  sp -= 4;
  if (i1 == 0) QUELM_ENTER_LINE(load16(W + ws::kEndOfLine));
  i1 = i2;
  QUELM_NEXT(QUELM_HELD(4, 1));
}
  // ENDIF: the next line. ELSE, ELIF, ENDWHILE, ENDLOOP: the line of the
  // link.
#define QUELM_LINE_JUMP(name, state, call, line) \
  name##state : {                              \
    if (QUELM_FLAGS_SET) goto call;            \
    QUELM_ENTER_LINE(line);                    \
    QUELM_NEXT(state);                         \
  }
#define QUELM_LINE_JUMPS(name, line)              \
  QUELM_LINE_JUMP(name, 0, call0, line)           \
  QUELM_LINE_JUMP(name, 1, call1, line)           \
  QUELM_LINE_JUMP(name, 2, call1, line)           \
  QUELM_LINE_JUMP(name, 3, call2, line)           \
  QUELM_LINE_JUMP(name, 4, call2, line)
  QUELM_LINE_JUMPS(to_next_line, load16(W + ws::kEndOfLine))
  QUELM_LINE_JUMPS(to_link, load16(P + pos))
#undef QUELM_LINE_JUMPS
#undef QUELM_LINE_JUMP

  // ENDFOR of an integer or real loop (name operand, then the link to the
  // body's first line; one-line: the distance back to the statement): the
  // control variable stepped and the body again. The end of the loop and an
  // overflow are the handler's, which then steps itself.
#define QUELM_ENDFOR(name, state, call, next_position, T, size, load, clean, add_fails, below_limit) \
  name##state : {                                                                   \
    const uint16_t f = load16(W + ws::kCurrentFrame);                               \
    if (QUELM_FLAGS_SET || f == 0 || W[uint16_t(f + for_frame::kType)] != for_frame::kTypeBound || \
        !(clean))                                                                   \
      goto call;                                                                    \
    uint8_t* const fp = W + f;                                                      \
    const T step = T(load(fp + 8 + 2 * size)), limit = T(load(fp + 8 + size));      \
    T v;                                                                            \
    if (add_fails(T(load(fp + 8)), step, v) || !(step > 0 ? below_limit : v >= limit)) \
      goto call;                                                                    \
    __builtin_memcpy(fp + 8, &v, size);                                             \
    next_position;                                                                  \
    QUELM_NEXT(state);                                                              \
  }
  // An integer loop with a positive step keeps the limit + 1; a real one
  // steps without a pending error, its sum on the fast path of the real
  // addition.
#define QUELM_ADD_OVERFLOWS(a, b, v) __builtin_add_overflow(a, b, &v)
#define QUELM_ADD_OFF_FAST_PATH(a, b, v) !add_fast(a, b, v)
#define QUELM_ENDFOR_STATES(name, next_position, T, size, load, clean, add_fails, below_limit)      \
  QUELM_ENDFOR(name, 0, call0, next_position, T, size, load, clean, add_fails, below_limit)         \
  QUELM_ENDFOR(name, 1, call1, next_position, T, size, load, clean, add_fails, below_limit)         \
  QUELM_ENDFOR(name, 2, call1, next_position, T, size, load, clean, add_fails, below_limit)         \
  QUELM_ENDFOR(name, 3, call2, next_position, T, size, load, clean, add_fails, below_limit)         \
  QUELM_ENDFOR(name, 4, call2, next_position, T, size, load, clean, add_fails, below_limit)
#define QUELM_ENDFOR_FORMS(name, next_position)                                                   \
  QUELM_ENDFOR_STATES(name##_i, next_position, int32_t, 4, load32, true, QUELM_ADD_OVERFLOWS, v < limit) \
  QUELM_ENDFOR_STATES(name##_r, next_position, double, 8, load_real, W[ws::kPendingError] == 0,   \
                      QUELM_ADD_OFF_FAST_PATH, v <= limit)
  QUELM_ENDFOR_FORMS(endfor, QUELM_ENTER_LINE(load16(P + pos + 2)))
  // The end of a one-line FOR: back by its operand to the statement.
  QUELM_ENDFOR_FORMS(endfor_one_line, pos = uint16_t(pos - P[pos]))
#undef QUELM_ENDFOR_FORMS
#undef QUELM_ENDFOR_STATES
#undef QUELM_ADD_OFF_FAST_PATH
#undef QUELM_ADD_OVERFLOWS
#undef QUELM_ENDFOR
#undef QUELM_ENTER_LINE

  // Array elements: name( pushes the 10-byte index frame (the held items
  // written out below it), each index narrows the element number, the
  // closing code pops the frame and gives the element's value or a
  // reference to it. A call frame on top (a function's arguments) and
  // every error are the handlers'.
#define QUELM_OPEN(name, k)                                                  \
  name##0 : {                                                                \
    if (!bound(k, descriptor) || !room(index_frame::kSize)) goto call0;      \
    goto name##_frame;                                                       \
  }                                                                          \
  name##1 : {                                                                \
    if (!bound(k, descriptor) || !room(index_frame::kSize)) goto call1;      \
    store_top();                                                             \
    goto name##_frame;                                                       \
  }                                                                          \
  name##2 : {                                                                \
    if (!bound(k, descriptor) || !room(index_frame::kSize)) goto call2;      \
    store_second();                                                          \
    store_top();                                                             \
    goto name##_frame;                                                       \
  }                                                                          \
  name##_frame : {                                                           \
    uint8_t* const fp = W + uint16_t(sp);                                    \
    __builtin_memcpy(fp + index_frame::kLink, W + ws::kCurrentFrame, 2);    \
    fp[index_frame::kType] = index_frame::kTypeValue;                        \
    fp[index_frame::kLeft] = W[uint16_t(descriptor + var::kDescriptorDimensions)]; \
    const uint16_t entry = uint16_t(descriptor), none = 0;                   \
    __builtin_memcpy(fp + index_frame::kEntry, &entry, 2);                   \
    __builtin_memcpy(fp + index_frame::kElement, &none, 2);                  \
    __builtin_memcpy(fp + index_frame::kData, W + uint16_t(descriptor + var::kDescriptorData), 2); \
    const uint16_t frame = uint16_t(sp);                                     \
    __builtin_memcpy(W + ws::kCurrentFrame, &frame, 2);                      \
    sp += index_frame::kSize, pos = pos + 2;                                 \
    i1 = i2 = z = 0;                                                         \
    d1 = d2 = 0;                                                             \
    QUELM_NEXT(0);                                                           \
  }
  QUELM_OPEN(open_i, kind::kArrayI)
  QUELM_OPEN(open_r, kind::kArrayR)
#undef QUELM_OPEN

  // One integer index `i` into the index frame on top of the chain: the
  // handler's unless it is an index frame with a dimension left and i in
  // its range.
#define QUELM_INDEX(depth, i)                                                          \
  {                                                                                    \
    const uint16_t f = load16(W + ws::kCurrentFrame);                                  \
    uint8_t* const fp = W + f;                                                         \
    if (f == 0 || fp[index_frame::kType] != index_frame::kTypeValue ||                 \
        fp[index_frame::kLeft] == 0)                                                   \
      goto call##depth;                                                                \
    const uint16_t entry = uint16_t(load16(fp + index_frame::kEntry) + 4);             \
    /* The dimension's lower bound and count side by side; i - lower in 32  */       \
    /* bits, as a count: a difference below 0 lies above every count.       */       \
    const uint32_t pair = load32(W + entry);                                          \
    const uint32_t offset = uint32_t(i) - uint32_t(int32_t(int16_t(pair)));           \
    const uint32_t count = pair >> 16;                                                 \
    if (offset >= count) goto call##depth;                                             \
    fp[index_frame::kLeft] = uint8_t(fp[index_frame::kLeft] - 1);                      \
    __builtin_memcpy(fp + index_frame::kEntry, &entry, 2);                             \
    const uint16_t element = uint16_t(load16(fp + index_frame::kElement) * count + uint16_t(offset)); \
    __builtin_memcpy(fp + index_frame::kElement, &element, 2);                         \
    sp -= 4;                                                                           \
    i1 = z = 0;                                                                        \
    QUELM_NEXT(0);                                                                     \
  }
index_value0:
  if (sp < 4) goto call0;
  QUELM_INDEX(0, load32(W + uint16_t(sp - 4)))
index_value1:
  QUELM_INDEX(1, i1)
index_variable0:
  if (sp < 4 || W[uint16_t(sp - 1)] != kFlagVariable) goto call0;
  QUELM_INDEX(0, load32(W + load16(W + uint16_t(sp - 4))))
index_variable1:
  QUELM_INDEX(1, load32(W + uint16_t(i1)))
#undef QUELM_INDEX

  // The closing parenthesis with the index frame on top of the stack: the
  // frame popped, the element's value or reference pushed in its place.
#define QUELM_CLOSE(name, size, result, hold)                                            \
  name##0 : {                                                                            \
    const uint16_t f = load16(W + ws::kCurrentFrame);                                    \
    const uint8_t* const fp = W + f;                                                     \
    if (f == 0 || uint16_t(f + index_frame::kSize) != sp ||                              \
        fp[index_frame::kType] != index_frame::kTypeValue || fp[index_frame::kLeft] != 0) \
      goto call0;                                                                        \
    const uint32_t element = uint16_t(load16(fp + index_frame::kData) +                  \
                                      load16(fp + index_frame::kElement) * (size));      \
    __builtin_memcpy(W + ws::kCurrentFrame, fp + index_frame::kLink, 2);                 \
    result;                                                                              \
    sp = f + (hold);                                                                     \
    QUELM_NEXT(QUELM_HELD(hold, 1));                                                     \
  }
  QUELM_CLOSE(close_value_i, 4, (i1 = load32(W + element), z = 4), 4)
  QUELM_CLOSE(close_reference_i, 4, (i1 = element, z = 4), 4)
  QUELM_CLOSE(close_value_r, 8, (d1 = load_real(W + element), z = 8, i1 = i2 = 0), 8)
  QUELM_CLOSE(close_reference_r, 8, (i1 = element, z = 4), 4)
#undef QUELM_CLOSE

  // := through a reference to an integer or real variable or element
  // (flag byte 0), then the statement's end; a real without a pending
  // error.
#define QUELM_ASSIGN_REFERENCE(depth, reference, store, size, kill)                  \
  {                                                                                  \
    const uint32_t target = (reference);                                             \
    const uint32_t next = pos;                                                       \
    const uint32_t eol = load16(W + ws::kEndOfLine);                                 \
    const bool at_end = next >= eol;                                                 \
    if ((target >> 24) != 0 || (at_end && QUELM_FLAGS_SET) ||                        \
        (size == 8 && W[ws::kPendingError] != 0))                                    \
      goto call##depth;                                                              \
    store(W + uint16_t(target));                                                     \
    sp = uint16_t(sp - 4 - size);                                                    \
    QUELM_STATEMENT_END(0, kill);                                                    \
  }
assign_element_i0:
  if (sp < 8) goto call0;
  QUELM_ASSIGN_REFERENCE(0, load32(W + uint16_t(sp - 8)),
                         [&](uint8_t* at) { __builtin_memmove(at, W + uint16_t(sp - 4), 4); }, 4, (void)0)
assign_element_i1:
  if (sp < 8) goto call1;
  QUELM_ASSIGN_REFERENCE(1, load32(W + uint16_t(sp - 8)), [&](uint8_t* at) { store32(at, i1); }, 4, (void)0)
assign_element_i2:
  QUELM_ASSIGN_REFERENCE(2, i2, [&](uint8_t* at) { store32(at, i1); }, 4, (void)0)
  // A real value: its reference lies in the workspace below it.
assign_element_r0:
  if (sp < 12) goto call0;
  QUELM_ASSIGN_REFERENCE(0, load32(W + uint16_t(sp - 12)),
                         [&](uint8_t* at) { __builtin_memmove(at, W + uint16_t(sp - 8), 8); }, 8, i1 = i2 = 0)
assign_element_r1:
  if (sp < 12) goto call1;
  QUELM_ASSIGN_REFERENCE(1, load32(W + uint16_t(sp - 12)), [&](uint8_t* at) { store_real(at, d1); }, 8,
                         i1 = i2 = 0)
#undef QUELM_ASSIGN_REFERENCE

  // :+ and :- through a reference to an integer or real variable or
  // element: the sum or difference on its fast path (an integer without
  // overflow, a real without a pending error), then the statement's end.
#define QUELM_UPDATE(depth, reference, operand, size, load, store, operate, kill)     \
  {                                                                                  \
    const uint32_t target = (reference);                                             \
    const uint32_t next = pos;                                                       \
    const uint32_t eol = load16(W + ws::kEndOfLine);                                 \
    const bool at_end = next >= eol;                                                 \
    if ((target >> 24) != 0 || (at_end && QUELM_FLAGS_SET) ||                        \
        (size == 8 && W[ws::kPendingError] != 0))                                    \
      goto call##depth;                                                              \
    uint8_t* const at = W + uint16_t(target);                                        \
    auto result = load(at);                                                          \
    if (operate(load(at), (operand), result)) goto call##depth;                      \
    store(at, result);                                                               \
    sp = uint16_t(sp - 4 - size);                                                    \
    QUELM_STATEMENT_END(0, kill);                                                    \
  }
#define QUELM_UPDATE_LABELS(name, operate_i, operate_r)                                                   \
  name##_i0:                                                                                             \
  if (sp < 8) goto call0;                                                                                \
  QUELM_UPDATE(0, load32(W + uint16_t(sp - 8)), load32(W + uint16_t(sp - 4)), 4, load32, store32,        \
               operate_i, (void)0)                                                                       \
  name##_i1:                                                                                             \
  if (sp < 8) goto call1;                                                                                \
  QUELM_UPDATE(1, load32(W + uint16_t(sp - 8)), i1, 4, load32, store32, operate_i, (void)0)              \
  name##_i2:                                                                                             \
  QUELM_UPDATE(2, i2, i1, 4, load32, store32, operate_i, (void)0)                                        \
  name##_r0:                                                                                             \
  if (sp < 12) goto call0;                                                                               \
  QUELM_UPDATE(0, load32(W + uint16_t(sp - 12)), load_real(W + uint16_t(sp - 8)), 8, load_real,          \
               store_real, operate_r, i1 = i2 = 0)                                                       \
  name##_r1:                                                                                             \
  if (sp < 12) goto call1;                                                                               \
  QUELM_UPDATE(1, load32(W + uint16_t(sp - 12)), d1, 8, load_real, store_real, operate_r, i1 = i2 = 0)
  QUELM_UPDATE_LABELS(add_assign, QUELM_INTEGER(__builtin_add_overflow), QUELM_REAL(add_fast))
  QUELM_UPDATE_LABELS(subtract_assign, QUELM_INTEGER(__builtin_sub_overflow), QUELM_REAL(subtract_fast))
#undef QUELM_UPDATE_LABELS
#undef QUELM_UPDATE
#undef QUELM_REAL
#undef QUELM_INTEGER
#undef QUELM_STATEMENT_END
#undef QUELM_FLAGS_SET
#undef QUELM_HELD
#undef QUELM_NEXT
}

// The loop: `first` on `r`, then code after code until a stop or a
// failure. A failure finds the registers of the failing code in `r`
// (the position behind its first byte). A failure that an active TRAP
// takes goes on in the loop at its handler part.
void run_loop(Regs r, Handler first) {
  check_call_paths();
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
  ctx.before_program_move = release_kept_frames_before_edit;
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
  release_kept_frames();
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
