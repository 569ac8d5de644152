// Expression codes: constants, variables and references, array elements,
// numeric, logical and comparison operators, conversions, strings and
// substrings, AND THEN and OR ELSE.
#include <cstring>
#include <string_view>

#include "exec/handlers.h"
#include "exec/strings.h"

namespace quelm {

namespace {

// Functions below often copy the Segment (Segment w = W()) and write through the copy, so a copy
// has to address the same memory as interp.work.
Segment& W() { return interp.work; }
Segment& P() { return interp.prog; }

// ---------------------------------------------------------------------------
// Constants.

Regs push_i8(Regs r) {
  // The int8_t cast extends the sign: an operand byte of FF pushes -1, not 255.
  r.sp = push_int(r.sp, int8_t(P().byte(r.pos)));
  r.pos = uint16_t(r.pos + 1);
  return r;
}
Regs push_i16(Regs r) {
  // Sign-extended like the one-byte form: the word FFFE pushes -2.
  r.sp = push_int(r.sp, int16_t(P().word(r.pos)));
  r.pos = uint16_t(r.pos + 2);
  return r;
}
Regs push_i32(Regs r) {
  r.sp = push_int(r.sp, P().integer(r.pos));
  r.pos = uint16_t(r.pos + 4);
  return r;
}
Regs push_r32(Regs r) {
  float f;
  // Copied with memcpy because the operand can stand at an odd program address; widening the float
  // to double then loses nothing.
  std::memcpy(&f, P().bytes(r.pos), 4);
  r.sp = push_real(r.sp, double(f));
  r.pos = uint16_t(r.pos + 4);
  return r;
}
Regs push_r64(Regs r) {
  r.sp = push_real(r.sp, P().real(r.pos));
  r.pos = uint16_t(r.pos + 8);
  return r;
}
Regs push_char(Regs r) {
  // The operand is the character itself with no length in front, so the length 1 is supplied here.
  r.sp = push_string(r.sp, P().bytes(r.pos), 1);
  r.pos = uint16_t(r.pos + 1);
  return r;
}
Regs push_str(Regs r) {
  // The length byte limits a constant to 255 characters. For "ABC" n is 3 and the position moves
  // on by 4, the length byte included.
  const uint8_t n = P().byte(r.pos);
  r.sp = push_string(r.sp, P().bytes(uint16_t(r.pos + 1)), n);
  r.pos = uint16_t(r.pos + 1 + n);
  return r;
}
Regs push_empty(Regs r) {
  // With length 0 the pointer merely fills the argument; the code has no operand, so the position
  // stays.
  r.sp = push_string(r.sp, P().bytes(r.pos), 0);
  return r;
}
// The value is part of the handler's type, so nothing is read from the program. The same instances
// also serve the codes for FALSE (0) and TRUE (1).
template <int32_t V>
Regs push_int_constant(Regs r) {
  r.sp = push_int(r.sp, V);
  return r;
}
template <int V>
Regs push_real_constant(Regs r) {
  r.sp = push_real(r.sp, double(V));
  return r;
}
Regs push_pi(Regs r) {
  r.sp = push_real(r.sp, kPi);
  return r;
}

// ---------------------------------------------------------------------------
// Simple variables.

// The full path: REF indirection, rebinding, errors.
uint16_t value_address(Regs r, uint8_t want) {
  // The operand is read without moving the position; the callers add its 2 bytes themselves when
  // they build the new Regs.
  const uint16_t ref = prog_word(r.pos);
  const Binding b = binding_of(ref, r.sp);
  if (b.kind != want) wrong_kind(ref, b.kind, fragment::kUnknownVariable);
  return b.address;
}
// Kept out of line so that the calls of the full path, and the registers they would have to save,
// stay out of value_r.
[[gnu::noinline]] Regs value_r_full(Regs r) {
  const uint16_t a = value_address(r, kind::kReal);
  return Regs{uint16_t(r.pos + 2), push_real(r.sp, work_real(a))};
}
[[gnu::noinline]] Regs value_i_full(Regs r) {
  const uint16_t a = value_address(r, kind::kInteger);
  return Regs{uint16_t(r.pos + 2), push_int(r.sp, work_int(a))};
}

// The direct path keeps to registers: anything unusual goes to the full
// path as a tail call.
Regs value_r(Regs r) {
  // Address 0 stands for "no direct binding", which covers a wrong kind too; the full path then
  // looks the name up again and either finds the value or raises the error.
  const uint16_t a = direct_binding(prog_word(r.pos), kind::kReal);
  if (a == 0) [[unlikely]]
    return value_r_full(r);
  return Regs{uint16_t(r.pos + 2), push_real(r.sp, work_real(a))};
}
Regs value_i(Regs r) {
  const uint16_t a = direct_binding(prog_word(r.pos), kind::kInteger);
  if (a == 0) [[unlikely]]
    return value_i_full(r);
  return Regs{uint16_t(r.pos + 2), push_int(r.sp, work_int(a))};
}
// Strings have no direct path: each read goes through value_address, and the characters are copied
// from the variable's record to the stack.
Regs value_s(Regs r) {
  const uint16_t a = value_address(r, kind::kString);
  return Regs{uint16_t(r.pos + 2), push_string(r.sp, W().bytes(string_chars(a)), string_length(a))};
}

// Whether the code at pos takes a reference it may create: a READ, READ
// FILE or INPUT item.
bool creating_target(uint16_t pos) {
  // These items are two-byte codes, the extended prefix and then a subcode. The position must be
  // that of the code after the name, so reference() calls this once name_operand has passed the
  // name.
  if (P().byte(pos) != code::kExtended) return false;
  const uint8_t c = P().byte(uint16_t(pos + 1));
  // The range tests hold as long as the subcodes of a statement's items stay consecutive in the
  // ext list.
  return (c >= ext::kReadR && c <= ext::kReadArrayS) || (c >= ext::kReadFileItemR && c <= ext::kReadFileArrayS) ||
         (c >= ext::kInputFirst && c <= ext::kInputLast);
}

// Leaves the variable's address on the stack instead of its value. A name that is bound to another
// kind is an error even for a READ item; an unbound one is created there with the type of the
// code.
template <uint8_t Kind>
Regs reference(Regs r) {
  const uint16_t ref = name_operand(r);
  Binding b = binding_of(ref, r.sp);
  if (b.kind != Kind) [[unlikely]] {
    if (b.kind != kind::kUnbound || !creating_target(r.pos)) wrong_kind(ref, b.kind, fragment::kUnknownVariable);
    // The new address replaces the unbound one in b, so the push below serves both cases.
    b.address = create_variable(*interp.ctx, ref, Kind, r.sp);
  }
  r.sp = push_reference(r.sp, b.address);
  return r;
}

// The array bound to `ref` for a code of array kind `want`.
uint16_t array_of(uint16_t ref, uint8_t want, uint16_t sp) {
  // Either returns the descriptor or does not return at all: fail_name ends the function, which is
  // why nothing follows it.
  const Binding b = binding_of(ref, sp);
  if (b.kind == want) return b.address;
  // The fragment tells the cases apart: an unbound name, an array of another type, a function, and
  // the default here for what is left, such as a simple variable.
  uint8_t f = fragment::kNotArrayNorFunction;
  if (b.kind == kind::kUnbound) f = fragment::kUnknownArrayOrFunction;
  else if (b.kind >= kind::kArrayR && b.kind <= kind::kArrayS) f = fragment::kWrongArrayType;
  else if (b.kind >= kind::kFunctionR && b.kind <= kind::kFunctionS) f = fragment::kWrongFunctionType;
  fail_name(ref, f);
}

template <uint8_t Kind>
Regs array_reference_code(Regs r) {
  // name_operand moves the position past the name, so the next byte is the number of dimensions
  // the program was written for.
  const uint16_t ref = name_operand(r);
  const uint8_t dims = P().byte(r.pos);
  r.pos = uint16_t(r.pos + 1);
  const uint16_t descriptor = array_of(ref, Kind, r.sp);
  // The descriptor keeps the count as a word and the code as a byte; a mismatch is reported before
  // anything is pushed.
  if (W().word(uint16_t(descriptor + var::kDescriptorDimensions)) != dims) fail_name(ref, fragment::kWrongDimension);
  r.sp = push_reference(r.sp, descriptor);
  return r;
}

// ---------------------------------------------------------------------------
// Array elements.

template <uint8_t Kind>
Regs open_element(Regs r) {
  // Opens an index frame at the stack top. The indices are then pushed above it and taken off one
  // at a time by the index codes, and a closing code replaces the frame with the element's value
  // or reference.
  const uint16_t ref = name_operand(r);
  const Binding b = binding_of(ref, r.sp);
  if (b.kind != Kind) [[unlikely]] {
    // A function of the matching type is called by the procedure handlers;
    // until they are in the table such a call is not possible.
    if (b.kind == Kind + (kind::kFunctionR - kind::kArrayR)) report_with_clear(err::kNotImplemented);
    // Called for its error alone: the kind is known to differ from Kind here, so array_of cannot
    // return.
    array_of(ref, Kind, r.sp);
  }
  // Room is claimed before the first write; the set_word calls below go straight to work memory.
  stack_room(r.sp, index_frame::kSize);
  Segment w = W();
  const uint16_t f = r.sp;
  // The link to the frame now open makes nesting possible: in A(B(1)) the frame of B links to that
  // of A, and closing B makes A's current again.
  w.set_word(uint16_t(f + index_frame::kLink), w.word(ws::kCurrentFrame));
  w.set_byte(uint16_t(f + index_frame::kType), index_frame::kTypeValue);
  // Counts the dimensions still without an index; index() takes one off and close_element demands
  // 0.
  w.set_byte(uint16_t(f + index_frame::kLeft), uint8_t(w.word(uint16_t(b.address + var::kDescriptorDimensions))));
  // Points at the descriptor itself, 4 bytes before the first pair of bounds, because index()
  // steps forward before it reads.
  w.set_word(uint16_t(f + index_frame::kEntry), b.address);
  // The running element number starts at 0, the neutral start for the multiply-and-add in index().
  w.set_word(uint16_t(f + index_frame::kElement), 0);
  w.set_word(uint16_t(f + index_frame::kData), w.word(uint16_t(b.address + var::kDescriptorData)));
  w.set_word(ws::kCurrentFrame, f);
  // The stack top goes above the frame, so the index expressions cannot overwrite it.
  r.sp = uint16_t(f + index_frame::kSize);
  return r;
}

// The index frame the separators and closing codes work on. Separators of
// a procedure call (a call frame) are the procedure handlers' codes.
uint16_t current_index_frame() {
  // A zero link word means that no frame is open; otherwise the type byte tells an index frame
  // from other kinds.
  const uint16_t f = W().word(ws::kCurrentFrame);
  if (f == 0 || W().byte(uint16_t(f + index_frame::kType)) != index_frame::kTypeValue)
    report_with_clear(err::kNotImplemented);
  return f;
}

// One index i for the frame on top.
Regs index(Regs r, int32_t i) {
  Segment w = W();
  const uint16_t f = current_index_frame();
  const uint8_t left = w.byte(uint16_t(f + index_frame::kLeft));
  // Tested before the subtraction, since taking 1 from a zero byte would store 255 and let further
  // indices through.
  if (left == 0) report_error(err::kTooManyIndices);
  w.set_byte(uint16_t(f + index_frame::kLeft), uint8_t(left - 1));
  // A dimension takes 4 bytes in the descriptor: the lower bound as a signed word, then the number
  // of elements as an unsigned one.
  const uint16_t entry = uint16_t(w.word(uint16_t(f + index_frame::kEntry)) + 4);
  w.set_word(uint16_t(f + index_frame::kEntry), entry);
  const int32_t lower = int16_t(w.word(entry));
  const uint16_t count = w.word(uint16_t(entry + 2));
  // In 64 bits the difference cannot overflow: index 2147483647 with lower bound -5 is simply out
  // of range.
  const int64_t offset = int64_t(i) - lower;
  if (offset < 0 || offset >= count) raise_error(err::kIndexOutOfRange);
  // Row-major numbering, the last index running fastest. With bounds 1..3 and 0..4 (counts 3 and
  // 5), A(2,3) gives 0*3+1 = 1 for the first index and 1*5+3 = 8 for the second.
  w.set_word(uint16_t(f + index_frame::kElement),
             uint16_t(w.word(uint16_t(f + index_frame::kElement)) * count + uint16_t(offset)));
  return r;
}

// Taking the index off brings the top back to the end of the frame, where the next index
// expression starts.
Regs index_int(Regs r) {
  r.sp = uint16_t(r.sp - 4);
  return index(r, W().integer(r.sp));
}
// A real index is rounded, not rejected; one that does not fit an integer counts as out of range,
// the same error that index() raises.
int32_t real_index(double x) {
  int32_t i;
  if (round_to_integer(x, i) != 0) raise_error(err::kIndexOutOfRange);
  return i;
}
Regs index_real(Regs r) {
  // Raises an error still pending from the real arithmetic before its result picks an element.
  check_real();
  r.sp = uint16_t(r.sp - 8);
  return index(r, real_index(W().real(r.sp)));
}
// A function written where a variable could be left its value and the
// function-result marker: the value is the index then.
Regs index_int_variable(Regs r) {
  // The marker takes 2 bytes above the value; once it is dropped the stack looks as index_int
  // expects it.
  if (top_flag(r.sp) == kFlagFunctionResult) return index_int(Regs{r.pos, uint16_t(r.sp - 2)});
  r.sp = uint16_t(r.sp - 4);
  // Otherwise a 4-byte reference lies there, its first word the variable's address: the inner
  // word() fetches the address, integer() the value.
  return index(r, W().integer(W().word(r.sp)));
}
Regs index_real_variable(Regs r) {
  if (top_flag(r.sp) == kFlagFunctionResult) return index_real(Regs{r.pos, uint16_t(r.sp - 2)});
  r.sp = uint16_t(r.sp - 4);
  return index(r, real_index(W().real(W().word(r.sp))));
}
Regs index_wrong(Regs) {
  // Called for its check: without an open index frame the "not implemented" report comes first,
  // and only inside one is the type of the index at fault.
  current_index_frame();
  report_error(err::kWrongIndexType);
}

// Closing parenthesis: the element's address; the frame is popped.
uint16_t close_element(decltype(Regs::sp)& sp, uint16_t size_of_element_kind) {
  // Must run before the result is pushed, because it resets the caller's stack top to the start of
  // the frame.
  Segment w = W();
  const uint16_t f = current_index_frame();
  // Without this test a short index list would address an element from a half-built number.
  if (w.byte(uint16_t(f + index_frame::kLeft)) != 0) report_error(err::kTooFewIndices);
  const uint16_t data = w.word(uint16_t(f + index_frame::kData));
  // Size 0 stands for strings, whose size depends on the array: 4 bytes of header plus the maximum
  // length in the first word of the first record. A maximum of 20 gives 24 bytes per element.
  const uint16_t size = size_of_element_kind != 0 ? size_of_element_kind : uint16_t(4 + w.word(data));
  const uint16_t address = uint16_t(data + w.word(uint16_t(f + index_frame::kElement)) * size);
  // The enclosing frame becomes current again before this one is given up.
  w.set_word(ws::kCurrentFrame, w.word(uint16_t(f + index_frame::kLink)));
  // Setting the top to the start of the frame drops the frame itself, so the result lands where
  // the frame began.
  sp = f;
  return address;
}
Regs close_value_r(Regs r) {
  const uint16_t a = close_element(r.sp, 8);
  r.sp = push_real(r.sp, W().real(a));
  return r;
}
Regs close_value_i(Regs r) {
  const uint16_t a = close_element(r.sp, 4);
  r.sp = push_int(r.sp, W().integer(a));
  return r;
}
Regs close_value_s(Regs r) {
  // Size 0 makes close_element work out the string element size from the array.
  const uint16_t a = close_element(r.sp, 0);
  r.sp = push_string(r.sp, W().bytes(string_chars(a)), string_length(a));
  return r;
}
// Size is that of an element in bytes, 8 for reals and 4 for integers, with 0 for strings as in
// close_element.
template <uint16_t Size>
Regs close_reference(Regs r) {
  const uint16_t a = close_element(r.sp, Size);
  r.sp = push_reference(r.sp, a);
  return r;
}

// ---------------------------------------------------------------------------
// Integer arithmetic.

inline int32_t pop2_int(Regs& r, int32_t& a) {
  // Removes b alone. The slot of a stays as the top, and the callers write their result over it
  // with set_top_int.
  r.sp = uint16_t(r.sp - 4);
  a = work_int(r.sp - 4);
  return work_int(r.sp);
}

// The three integer operators with an overflow check.
enum class Checked { kAdd, kSubtract, kMultiply };
// The builtins report overflow without undefined behaviour: 2147483647 + 1 sets the flag. The
// error is raised before the slot of a is changed.
template <Checked op>
Regs checked_i(Regs r) {
  int32_t a;
  const int32_t b = pop2_int(r, a);
  int32_t s;
  bool overflow;
  if constexpr (op == Checked::kAdd) overflow = __builtin_add_overflow(a, b, &s);
  else if constexpr (op == Checked::kSubtract) overflow = __builtin_sub_overflow(a, b, &s);
  else overflow = __builtin_mul_overflow(a, b, &s);
  if (overflow) raise_error(err::kOverflow);
  set_top_int(r.sp, s);
  return r;
}
Regs negate_i(Regs r) {
  const int32_t a = top_int(r.sp);
  // -2147483648 has no positive counterpart in 32 bits, and negating it in C++ would be undefined.
  if (a == INT32_MIN) raise_error(err::kOverflow);
  set_top_int(r.sp, -a);
  return r;
}
Regs abs_i(Regs r) {
  const int32_t a = top_int(r.sp);
  // The same limit as in negate_i: the magnitude of the smallest integer does not fit.
  if (a == INT32_MIN) raise_error(err::kOverflow);
  set_top_int(r.sp, a < 0 ? -a : a);
  return r;
}
Regs sgn_i(Regs r) {
  const int32_t a = top_int(r.sp);
  set_top_int(r.sp, a > 0 ? 1 : a < 0 ? -1 : 0);
  return r;
}

// Real DIV and MOD: INT(a / b) and a - b * INT(a / b).
double real_div(double a, double b) { return integer_part(divide(a, b, pending())); }
// All three steps note their errors in the same pending byte, so a failure in the division is
// still seen by the check_real that follows later.
double real_mod(double a, double b) {
  uint8_t& p = pending();
  return subtract(a, multiply(b, integer_part(divide(a, b, p)), p), p);
}

// Integer DIV and MOD: directly for non-negative operands and a divisor
// below 65536, otherwise through the reals (the result is exact).
template <bool Mod>
Regs divmod_i(Regs r) {
  int32_t a;
  const int32_t b = pop2_int(r, a);
  // Checked first, for both paths: a C++ division by zero would be undefined.
  if (b == 0) raise_error(err::kDivisionByZero);
  int32_t result;
  // C++ division cuts towards zero, which for operands that are not negative agrees with INT;
  // negative ones have to go through integer_part.
  if (a >= 0 && b > 0 && b < 65536) {
    result = Mod ? a % b : a / b;
  } else {
    const double x = Mod ? real_mod(double(a), double(b)) : real_div(double(a), double(b));
    // Errors noted by the real steps must be raised here, as the integer result carries no trace
    // of them.
    check_real();
    // -2147483648 DIV -1 ends up here: the quotient 2147483648 is exact as a real but too large
    // for an integer.
    if (round_to_integer(x, result) != 0) raise_error(err::kOverflow);
  }
  set_top_int(r.sp, result);
  return r;
}

// ---------------------------------------------------------------------------
// Real arithmetic.

inline double pop2_real(Regs& r, double& a) {
  // The 8-byte counterpart of pop2_int: b is removed and a stays as the slot for the result.
  r.sp = uint16_t(r.sp - 8);
  a = work_real(r.sp - 8);
  return work_real(r.sp);
}
// Real arithmetic does not raise its errors at once. They are noted in pending(), and a later code
// that calls check_real, such as a comparison or a conversion, raises them.
Regs add_r(Regs r) {
  double a;
  const double b = pop2_real(r, a);
  set_top_real(r.sp, add(a, b, pending()));
  return r;
}
Regs subtract_r(Regs r) {
  double a;
  const double b = pop2_real(r, a);
  set_top_real(r.sp, subtract(a, b, pending()));
  return r;
}
Regs multiply_r(Regs r) {
  double a;
  const double b = pop2_real(r, a);
  set_top_real(r.sp, multiply(a, b, pending()));
  return r;
}
Regs divide_r(Regs r) {
  double a;
  const double b = pop2_real(r, a);
  set_top_real(r.sp, divide(a, b, pending()));
  return r;
}
// DIV and MOD consume their operands: a pending error is raised first.
Regs div_r(Regs r) {
  check_real();
  double a;
  const double b = pop2_real(r, a);
  set_top_real(r.sp, real_div(a, b));
  return r;
}
Regs mod_r(Regs r) {
  check_real();
  double a;
  const double b = pop2_real(r, a);
  set_top_real(r.sp, real_mod(a, b));
  return r;
}
Regs power_r(Regs r) {
  double a;
  const double b = pop2_real(r, a);
  set_top_real(r.sp, power_real(a, b, pending()));
  return r;
}
Regs power_i(Regs r) {
  r.sp = uint16_t(r.sp - 4);
  const int32_t n = W().integer(r.sp);
  // The exponent must fit a signed 16-bit word; 40000 is refused whatever the base.
  if (n < -32768 || n > 32767) raise_error(err::kArgument);
  const double a = top_real(r.sp);
  // A square is a single multiplication, without the general routine.
  set_top_real(r.sp, n == 2 ? multiply(a, a, pending()) : power_integer(a, n, pending()));
  return r;
}
Regs negate_r(Regs r) {
  set_top_real(r.sp, negate(top_real(r.sp)));
  return r;
}
Regs abs_r(Regs r) {
  set_top_real(r.sp, absolute(top_real(r.sp)));
  return r;
}
Regs sgn_r(Regs r) {
  // The result is an integer, so a pending error of the argument has to be raised before the real
  // is gone.
  check_real();
  const double x = top_real(r.sp);
  r.sp = uint16_t(r.sp - 8);
  r.sp = push_int(r.sp, sign_of(x));
  return r;
}
Regs int_r(Regs r) {
  set_top_real(r.sp, integer_part(top_real(r.sp)));
  return r;
}
// F is a template argument, so each function gets a handler of its own with the Handler signature;
// the errors of F go to the pending byte.
template <double (*F)(double, uint8_t&)>
Regs real_function(Regs r) {
  set_top_real(r.sp, F(top_real(r.sp), pending()));
  return r;
}

// ---------------------------------------------------------------------------
// Conversions.

Regs int_to_real(Regs r) {
  // Read first and pushed anew, because a real takes 8 bytes where the integer took 4; push_real
  // handles the growth.
  const int32_t n = top_int(r.sp);
  r.sp = uint16_t(r.sp - 4);
  r.sp = push_real(r.sp, to_real(n));
  return r;
}
Regs real_to_int(Regs r) {
  // A pending error comes before the overflow test, so an earlier failure is not reported as a
  // conversion overflow.
  check_real();
  int32_t n;
  if (round_to_integer(top_real(r.sp), n) != 0) raise_error(err::kOverflow);
  r.sp = uint16_t(r.sp - 8);
  r.sp = push_int(r.sp, n);
  return r;
}
Regs real_condition(Regs r) {
  check_real();
  // The test works on the bits. It takes bits 48 to 62 and leaves out the sign, so -0 counts as
  // false just like 0; 1.0, whose top word is 3FF0, gives 1.
  const uint64_t bits = W().qword(uint16_t(r.sp - 8));
  r.sp = uint16_t(r.sp - 8);
  r.sp = push_int(r.sp, ((bits >> 48) & 0x7FFF) != 0 ? 1 : 0);
  return r;
}
Regs no_effect(Regs r) { return r; }

// ---------------------------------------------------------------------------
// Comparisons.

// A real as sign and magnitude, in an order that compares as an integer.
inline int64_t real_key(double x) {
  const uint64_t b = real_bits::bits(x);
  // For a given sign a larger magnitude has larger bits. Negating the magnitude turns the order
  // round for negative numbers, so -2.0 gets a smaller key than -1.0.
  const int64_t magnitude = int64_t(b & ~real_bits::kSign);
  return (b & real_bits::kSign) ? -magnitude : magnitude;
}

enum Relation { kLess, kEqual, kLessEqual, kGreater, kNotEqual, kGreaterEqual };
// The relation is fixed at compile time, which leaves one comparison in each handler. T is an
// integer type: the operands themselves, the keys of reals, or a string comparison's outcome
// against 0.
template <Relation Rel, typename T>
inline bool holds(T a, T b) {
  switch (Rel) {
    case kLess: return a < b;
    case kEqual: return a == b;
    case kLessEqual: return a <= b;
    case kGreater: return a > b;
    case kNotEqual: return a != b;
    case kGreaterEqual: return a >= b;
  }
  return false;
}

template <Relation Rel>
Regs compare_i(Regs r) {
  int32_t a;
  const int32_t b = pop2_int(r, a);
  set_top_int(r.sp, holds<Rel>(a, b) ? 1 : 0);
  return r;
}
template <Relation Rel>
Regs compare_r(Regs r) {
  // The comparison uses up both reals, so what is pending must be raised now.
  check_real();
  double a;
  const double b = pop2_real(r, a);
  bool result;
  // Equality is decided on the bit patterns. The outer == turns the answer round for kNotEqual:
  // identical bits give true == false, hence 0.
  if (Rel == kEqual || Rel == kNotEqual)
    result = (real_bits::bits(a) == real_bits::bits(b)) == (Rel == kEqual);
  else
    result = holds<Rel>(real_key(a), real_key(b));
  // The slot of a is 8 bytes, the result 4, so the slot is popped and an integer pushed in its
  // place.
  r.sp = uint16_t(r.sp - 8);
  r.sp = push_int(r.sp, result ? 1 : 0);
  return r;
}
// Byte by byte as unsigned codes; a shorter string that matches is smaller.
int compare_strings(uint16_t a, uint16_t na, uint16_t b, uint16_t nb) {
  // If either string is empty the count is 0, memcmp yields 0 and the lengths decide.
  const int c = std::memcmp(W().bytes(a), W().bytes(b), na < nb ? na : nb);
  if (c != 0) return c;
  return na < nb ? -1 : na > nb ? 1 : 0;
}
template <Relation Rel>
Regs compare_s(Regs r) {
  const uint16_t nb = top_string_length(r.sp);
  const uint16_t b = top_string_chars(r.sp);
  // The operand a ends where the characters of b begin, so b serves as the stack top for looking
  // at a.
  const uint16_t na = top_string_length(b);
  const uint16_t a = top_string_chars(b);
  const int c = compare_strings(a, na, b, nb);
  // Written over the characters of a, hence after the comparison. It needs no room check: two
  // strings take at least 4 bytes for their lengths alone, even when both are empty.
  W().set_integer(a, holds<Rel>(c, 0) ? 1 : 0);
  r.sp = uint16_t(a + 4);
  return r;
}

// a IN b: the position of the first a in b, 0 when a is empty or absent.
Regs in_s(Regs r) {
  const uint16_t nb = top_string_length(r.sp);
  const uint16_t b = top_string_chars(r.sp);
  // As in compare_s, the start of b is the end of a.
  const uint16_t na = top_string_length(b);
  const uint16_t a = top_string_chars(b);
  int32_t found = 0;
  // The empty case is kept out because find() would report an empty string at offset 0, giving
  // position 1 instead of 0.
  if (na != 0 && na <= nb) {
    const std::string_view hay(reinterpret_cast<const char*>(W().bytes(b)), nb);
    const size_t at = hay.find(std::string_view(reinterpret_cast<const char*>(W().bytes(a)), na));
    // From an offset to a position counted from 1: "CD" in "ABCD" is found at offset 2 and gives
    // 3.
    if (at != std::string_view::npos) found = int32_t(at + 1);
  }
  W().set_integer(a, found);
  r.sp = uint16_t(a + 4);
  return r;
}

// ---------------------------------------------------------------------------
// Logic.

Regs not_i(Regs r) {
  // Any nonzero value is true, so NOT 5 is 0; the result is 0 or 1, whereas the bit operators
  // below keep the full pattern.
  set_top_int(r.sp, top_int(r.sp) == 0 ? 1 : 0);
  return r;
}
Regs and_i(Regs r) {
  int32_t a;
  const int32_t b = pop2_int(r, a);
  // Both operands have been evaluated by now; and_then is the form that can skip the second.
  set_top_int(r.sp, (a != 0 && b != 0) ? 1 : 0);
  return r;
}
Regs or_i(Regs r) {
  int32_t a;
  const int32_t b = pop2_int(r, a);
  set_top_int(r.sp, (a != 0 || b != 0) ? 1 : 0);
  return r;
}
Regs bitand_i(Regs r) {
  int32_t a;
  const int32_t b = pop2_int(r, a);
  set_top_int(r.sp, a & b);
  return r;
}
Regs bitor_i(Regs r) {
  int32_t a;
  const int32_t b = pop2_int(r, a);
  set_top_int(r.sp, a | b);
  return r;
}
Regs bitxor_i(Regs r) {
  int32_t a;
  const int32_t b = pop2_int(r, a);
  set_top_int(r.sp, a ^ b);
  return r;
}
// 04 skip: AND THEN; 05 skip: OR ELSE.
Regs and_then(Regs r) {
  // The skip counts from its own byte: at position 100 a skip of 12 leads to 112. The 0 stays on
  // the stack as the result of the whole expression.
  if (top_int(r.sp) == 0) return Regs{uint16_t(r.pos + P().byte(r.pos)), r.sp};
  // When the left side is true it is dropped, and the right side, which starts after the skip
  // byte, supplies the result.
  return Regs{uint16_t(r.pos + 1), uint16_t(r.sp - 4)};
}
Regs or_else(Regs r) {
  if (top_int(r.sp) != 0) {
    // The left side may be any nonzero value, but the result of a skipped OR ELSE has to be 1.
    set_top_int(r.sp, 1);
    return Regs{uint16_t(r.pos + P().byte(r.pos)), r.sp};
  }
  return Regs{uint16_t(r.pos + 1), uint16_t(r.sp - 4)};
}
// Installed for the end codes of AND THEN and OR ELSE, where it brings the right side's value to 0
// or 1.
Regs truth(Regs r) {
  set_top_int(r.sp, top_int(r.sp) != 0 ? 1 : 0);
  return r;
}

// ---------------------------------------------------------------------------
// Strings.

// Repetition: count 0..65535, the string below or above it.
uint16_t repeat(uint16_t chars, uint16_t n, int32_t count) {
  if (count < 0 || count > 65535) raise_error(err::kValueOutOfRange);
  // Cannot overflow 32 bits: 65535 * 65535 is 4294836225. The product is limited to a 16-bit
  // length next.
  const uint32_t total = uint32_t(n) * uint32_t(count);
  if (total > 0xFFFF) raise_error(kErrOutOfMemory);
  // The 2 extra bytes are for the length word that follows the characters.
  stack_room(chars, total + 2);
  // The first copy stands in place; each step doubles what is there.
  for (uint32_t done = n; done < total;) {
    // Never more than is already there, so source and destination do not overlap. With n = 3 and
    // count = 5 the filled length goes 3, 6, 12, 15. A count of 0 or an empty string skips the
    // loop.
    const uint32_t k = done < total - done ? done : total - done;
    std::memcpy(W().bytes(uint16_t(chars + done)), W().bytes(chars), k);
    done += k;
  }
  return finish_string(chars, uint16_t(total));
}
Regs repeat_int_string(Regs r) {
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  const uint16_t at = uint16_t(chars - 4);
  // The count lies directly below the characters and must be read before the move overwrites it.
  const int32_t count = W().integer(at);
  // Brings the string down to where the result has to start; the areas overlap when the string is
  // longer than 4 characters.
  W().move(at, chars, n);
  r.sp = repeat(at, n, count);
  return r;
}
Regs repeat_string_int(Regs r) {
  const int32_t count = top_int(r.sp);
  // Here the count is on top and the string is already in its final place, so dropping the count
  // is enough.
  r.sp = uint16_t(r.sp - 4);
  const uint16_t n = top_string_length(r.sp);
  r.sp = repeat(top_string_chars(r.sp), n, count);
  return r;
}

// Substrings. Forms: (:b), (a:), (a:b), (:a:).
enum Form { kTo, kFrom, kRange, kChar };
// Tells pop_positions how many integers lie on the stack; kRange is the one form with two.
inline int operand_count(Form f) { return f == kRange ? 2 : 1; }

// An empty substring is allowed and has count 0; first may then be one past the end.
struct Range {
  uint16_t first;  // from 1
  uint16_t count;
};
[[noreturn]] void substring_error() { raise_error(err::kSubstring); }
// Keeps the positions within 16 bits, so the sums in the range checks cannot overflow and the
// later casts to uint16_t lose nothing.
inline void position_check(int32_t v) {
  if (v < 0 || v > 65535) substring_error();
}

// A value's range: within the current length n.
Range value_range(Form form, int32_t x, int32_t y, int32_t n) {
  position_check(x);
  position_check(y);
  switch (form) {
    case kTo:
      // (:0) passes and gives the empty string.
      if (x > n) substring_error();
      return {1, uint16_t(x)};
    case kFrom:
      // One past the end is allowed: with n = 5, (6:) is empty and (7:) is an error.
      if (x < 1 || x > n + 1) substring_error();
      return {uint16_t(x), uint16_t(n - x + 1)};
    case kRange:
      // x may exceed y by one: (4:3) is the empty string before position 4, (5:3) an error.
      if (y > n || x < 1 || x > y + 1) substring_error();
      return {uint16_t(x), uint16_t(y - x + 1)};
    case kChar:
      // A single character must exist, so unlike the other forms this one is never empty.
      if (x < 1 || x > n) substring_error();
      return {uint16_t(x), 1};
  }
  // Reached for no listed form; it closes the function for a value outside the enumeration.
  substring_error();
}

// Pops the position operands of `form`; x is the first written, y the second.
uint16_t pop_positions(uint16_t sp, Form form, int32_t& x, int32_t& y) {
  // Forms with one operand get y = 0, which passes position_check and is not looked at afterwards.
  y = 0;
  if (operand_count(form) == 2) {
    // The second position was pushed last, so it comes off first.
    y = W().integer(uint16_t(sp - 4));
    sp = uint16_t(sp - 4);
  }
  x = W().integer(uint16_t(sp - 4));
  return uint16_t(sp - 4);
}

// The value form on the string value that ends at sp.
uint16_t substring_of_value(uint16_t sp, Form form, int32_t x, int32_t y) {
  const uint16_t n = top_string_length(sp);
  const uint16_t chars = top_string_chars(sp);
  const Range g = value_range(form, x, y, n);
  // The wanted part slides down to the start of the string, which may overlap its source.
  // finish_string then sets the new length behind it, so no further room is needed.
  move_bytes(interp.work_base + chars, interp.work_base + uint16_t(chars + g.first - 1), g.count);
  return finish_string(chars, g.count);
}

template <Form F>
Regs substring_value(Regs r) {
  int32_t x, y;
  // The positions lie above the string; r.sp must be back at the string's end before
  // substring_of_value reads it.
  r.sp = pop_positions(r.sp, F, x, y);
  r.sp = substring_of_value(r.sp, F, x, y);
  return r;
}

// Of a string variable, read in place through its reference; a function
// result (its marker on top) takes the value form. Once the value has its
// room, an ORD or a string assignment right after it takes the characters
// from the variable itself: ORD of a character it has, the assignment when
// assign_string_next can do it.
template <Form F>
Regs substring_variable(Regs r) {
  int32_t x, y;
  r.sp = pop_positions(r.sp, F, x, y);
  if (top_flag(r.sp) == kFlagFunctionResult) [[unlikely]] {
    // Dropping the 2-byte marker leaves a plain string value ending at the top.
    r.sp = substring_of_value(uint16_t(r.sp - 2), F, x, y);
    return r;
  }
  const uint16_t record = reference_address(r.sp);
  // Checked against the variable's current length, not its maximum: reading beyond the text is an
  // error here.
  const Range g = value_range(F, x, y, string_length(record));
  // The result starts where the reference was, so the record address had to be fetched before.
  const uint16_t at = uint16_t(r.sp - 4);
  const uint16_t from = uint16_t(string_chars(record) + g.first - 1);
  // Asked for even when a shortcut below makes no copy, so whether the stack is full does not
  // depend on the code that follows.
  stack_room(at, uint32_t(g.count) + 2);
  const uint16_t pos = uint16_t(r.pos);
  // The shortcut runs ORD's work here, so it applies only while the table still holds ord_code. An
  // empty substring has no character to read and takes the normal way to ORD.
  if (interp.prog_base[pos] == code::kOrd && g.count != 0 && primary_handlers[code::kOrd] == ord_code) {
    set_work_int(at, interp.work_base[from]);
    // The position moves past the ORD code, which has been carried out; the integer takes the
    // place the string would have had.
    return Regs{uint16_t(pos + 1), uint16_t(at + 4)};
  }
  // On success the assignment is done as well and r is handed back as it stands; otherwise the
  // characters are copied as usual.
  if (assign_string_next(r, from, g.count, at)) return r;
  move_bytes(interp.work_base + at, interp.work_base + from, g.count);
  r.sp = finish_string(at, g.count);
  return r;
}

// The reference form: an assignment target.
template <Form F>
Regs substring_reference(Regs r) {
  int32_t x, y;
  r.sp = pop_positions(r.sp, F, x, y);
  // A value has no place to assign to, so anything but a plain variable reference is refused.
  if (top_flag(r.sp) != kFlagVariable) report_error(err::kAssignFunction);
  const uint16_t record = reference_address(r.sp);
  const int32_t n = string_length(record);
  // A target may reach beyond the present text as far as the maximum, so the cases below weigh
  // both lengths.
  const int32_t max = string_max(record);
  position_check(x);
  position_check(y);
  Range g{};
  switch (F) {
    case kTo:
      if (x > max) substring_error();
      g = {1, uint16_t(x)};
      break;
    case kFrom:
      // (a:) runs to the present end of the text, so it cannot lengthen the variable; x = n + 1
      // gives an empty target.
      if (x < 1 || x > n + 1) substring_error();
      g = {uint16_t(x), uint16_t(n - x + 1)};
      break;
    case kRange:
      // The target may begin right after the text but not further on, which would leave a gap of
      // undefined characters. With length 3 and maximum 10, (4:6) passes and (5:6) fails.
      if (y > max || x < 1 || x > y + 1 || x - 1 > n) substring_error();
      g = {uint16_t(x), uint16_t(y - x + 1)};
      break;
    case kChar:
      // The same rule for one character: position n + 1 appends, provided the maximum allows it.
      if (x < 1 || x > max || x - 1 > n) substring_error();
      g = {uint16_t(x), 1};
      break;
  }
  // 8 bytes: record, first, count, a byte, flag 2; the reference's 4 bytes
  // are the start of it.
  const uint16_t at = uint16_t(r.sp - 4);
  // Four more bytes than the reference took, so the room has to be checked.
  stack_room(at, 8);
  W().set_word(at, record);
  // READ FILE, INPUT FILE and WRITE FILE read the record, first position and count at these same
  // offsets, so a change of layout affects them too.
  W().set_word(uint16_t(at + 2), g.first);
  W().set_word(uint16_t(at + 4), g.count);
  W().set_byte(uint16_t(at + 6), 0);
  // The flag is the last byte of the item, where top_flag finds it whatever the item's size.
  W().set_byte(uint16_t(at + 7), kFlagSubstring);
  r.sp = uint16_t(at + 8);
  return r;
}

}  // namespace

Regs concatenate_code(Regs r) { return concatenate(r); }

// Leaves the item on the stack: the callers take its 4 bytes off themselves once they have the
// descriptor's address.
uint16_t array_reference(uint16_t sp) {
  if (top_flag(sp) != kFlagVariable) report_error(err::kAssignFunction);
  return reference_address(sp);
}

// Ends in an error on both paths. Function kinds, leaving out what lies between kFunctionS and
// kPackageFunctionR, are reported as not implemented; for an unbound name the caller chooses the
// message, and other kinds get the wrong-type one.
void wrong_kind(uint16_t ref, uint8_t found_kind, uint8_t unbound_fragment) {
  // A function of the matching type is called by the procedure handlers;
  // until they are in the table such a call is not possible.
  if (found_kind >= kind::kFunctionR && found_kind <= kind::kPackageFunctionS &&
      (found_kind <= kind::kFunctionS || found_kind >= kind::kPackageFunctionR))
    report_with_clear(err::kNotImplemented);
  fail_name(ref, found_kind == kind::kUnbound ? unbound_fragment : fragment::kWrongType);
}

// Fills the entries of the expression codes and leaves the rest of both tables alone. It has to
// run before a program using these codes is executed.
void install_expression_handlers() {
  Handler* p = primary_handlers;
  // Indexed by the subcode, the byte after the extended prefix.
  Handler* x = extended_handlers;
  p[code::kPushInt8] = push_i8;
  p[code::kPushChar] = push_char;
  p[code::kAndThen] = and_then;
  p[code::kOrElse] = or_else;
  p[code::kPushReal0] = push_real_constant<0>;
  p[code::kPushInt0] = push_int_constant<0>;
  p[code::kPushReal1] = push_real_constant<1>;
  p[code::kPushInt1] = push_int_constant<1>;
  p[code::kPushEmptyString] = push_empty;
  p[code::kIndexValueR] = index_real;
  p[code::kIndexValueI] = index_int;
  // Strings and whole arrays cannot be indices, so their separator codes lead to the error.
  p[code::kIndexValueS] = index_wrong;
  p[code::kIndexVariableR] = index_real_variable;
  p[code::kIndexVariableI] = index_int_variable;
  p[code::kIndexVariableS] = index_wrong;
  p[code::kArgumentArrayR] = index_wrong;
  p[code::kArgumentArrayI] = index_wrong;
  p[code::kArgumentArrayS] = index_wrong;
  p[code::kCloseValueR] = close_value_r;
  p[code::kCloseValueI] = close_value_i;
  p[code::kCloseValueS] = close_value_s;
  p[code::kCloseReferenceR] = close_reference<8>;
  p[code::kCloseReferenceI] = close_reference<4>;
  p[code::kCloseReferenceS] = close_reference<0>;
  p[code::kIntToReal] = int_to_real;
  // The implicit conversion and ROUND do the same work, rounding to an integer with an overflow
  // check.
  p[code::kRealToInt] = real_to_int;
  p[code::kRound] = real_to_int;
  p[code::kFloat] = int_to_real;
  p[code::kRealCondition] = real_condition;
  p[code::kUnaryPlus] = no_effect;
  p[code::kNegateR] = negate_r;
  p[code::kNegateI] = negate_i;
  p[code::kAddR] = add_r;
  p[code::kAddI] = checked_i<Checked::kAdd>;
  p[code::kConcatenate] = concatenate_code;
  p[code::kSubtractR] = subtract_r;
  p[code::kSubtractI] = checked_i<Checked::kSubtract>;
  p[code::kMultiplyR] = multiply_r;
  p[code::kMultiplyI] = checked_i<Checked::kMultiply>;
  p[code::kDivide] = divide_r;
  p[code::kModR] = mod_r;
  p[code::kModI] = divmod_i<true>;
  p[code::kDivR] = div_r;
  p[code::kDivI] = divmod_i<false>;
  p[code::kPowerReal] = power_r;
  p[code::kPowerInt] = power_i;
  p[code::kAbsR] = abs_r;
  p[code::kAbsI] = abs_i;
  p[code::kSgnR] = sgn_r;
  p[code::kSgnI] = sgn_i;
  p[code::kSin] = real_function<sine>;
  p[code::kCos] = real_function<cosine>;
  p[code::kTan] = real_function<tangent>;
  p[code::kAtn] = real_function<arctangent>;
  p[code::kExp] = real_function<exponential>;
  p[code::kLog] = real_function<logarithm>;
  p[code::kSqr] = real_function<square_root>;
  p[code::kInt] = int_r;
  p[code::kLessR] = compare_r<kLess>;
  p[code::kLessI] = compare_i<kLess>;
  p[code::kLessS] = compare_s<kLess>;
  p[code::kEqualR] = compare_r<kEqual>;
  p[code::kEqualI] = compare_i<kEqual>;
  p[code::kEqualS] = compare_s<kEqual>;
  p[code::kLessEqualR] = compare_r<kLessEqual>;
  p[code::kLessEqualI] = compare_i<kLessEqual>;
  p[code::kLessEqualS] = compare_s<kLessEqual>;
  p[code::kGreaterR] = compare_r<kGreater>;
  p[code::kGreaterI] = compare_i<kGreater>;
  p[code::kGreaterS] = compare_s<kGreater>;
  p[code::kNotEqualR] = compare_r<kNotEqual>;
  p[code::kNotEqualI] = compare_i<kNotEqual>;
  p[code::kNotEqualS] = compare_s<kNotEqual>;
  p[code::kGreaterEqualR] = compare_r<kGreaterEqual>;
  p[code::kGreaterEqualI] = compare_i<kGreaterEqual>;
  p[code::kGreaterEqualS] = compare_s<kGreaterEqual>;
  p[code::kIn] = in_s;
  p[code::kFalse] = push_int_constant<0>;
  p[code::kTrue] = push_int_constant<1>;
  p[code::kPi] = push_pi;
  p[code::kNot] = not_i;
  p[code::kAnd] = and_i;
  p[code::kOr] = or_i;
  p[code::kSubstringTo] = substring_variable<kTo>;
  p[code::kSubstringFrom] = substring_variable<kFrom>;
  p[code::kSubstringRange] = substring_variable<kRange>;
  p[code::kSubstringChar] = substring_variable<kChar>;
  p[code::kEndAndThen] = truth;
  p[code::kEndOrElse] = truth;
  p[code::kSubstringRefTo] = substring_reference<kTo>;
  p[code::kSubstringRefFrom] = substring_reference<kFrom>;
  p[code::kSubstringRefRange] = substring_reference<kRange>;
  p[code::kSubstringRefChar] = substring_reference<kChar>;
  p[code::kBitAnd] = bitand_i;
  p[code::kBitOr] = bitor_i;
  p[code::kBitXor] = bitxor_i;
  p[code::kParentheses] = no_effect;
  p[code::kPushInt16] = push_i16;
  p[code::kOpenR] = open_element<kind::kArrayR>;
  p[code::kOpenI] = open_element<kind::kArrayI>;
  p[code::kOpenS] = open_element<kind::kArrayS>;
  p[code::kVariableR] = value_r;
  p[code::kVariableI] = value_i;
  p[code::kVariableS] = value_s;
  p[code::kReferenceR] = reference<kind::kReal>;
  p[code::kReferenceI] = reference<kind::kInteger>;
  p[code::kReferenceS] = reference<kind::kString>;
  p[code::kArrayReferenceR] = array_reference_code<kind::kArrayR>;
  p[code::kArrayReferenceI] = array_reference_code<kind::kArrayI>;
  p[code::kArrayReferenceS] = array_reference_code<kind::kArrayS>;
  p[code::kPushReal32] = push_r32;
  p[code::kPushInt32] = push_i32;
  // Hexadecimal and binary constants are stored as 32-bit integers like decimal ones; the bits
  // FFFFFFFF push -1.
  p[code::kPushHex] = push_i32;
  p[code::kPushBinary] = push_i32;
  p[code::kPushReal] = push_r64;
  p[code::kPushString] = push_str;
  // These take the string as a value on the stack, while the primary codes above start from a
  // variable's reference.
  x[ext::kValueSubstringTo] = substring_value<kTo>;
  x[ext::kValueSubstringFrom] = substring_value<kFrom>;
  x[ext::kValueSubstringRange] = substring_value<kRange>;
  x[ext::kValueSubstringChar] = substring_value<kChar>;
  x[ext::kRepeatIntString] = repeat_int_string;
  x[ext::kRepeatStringInt] = repeat_string_int;
}

}  // namespace quelm
