// Statements that store values: assignments, whole-array assignments, DIM,
// READ, RESTORE and EOD.
#include <cstring>

#include "core/program.h"
#include "exec/handlers.h"
#include "exec/strings.h"

namespace quelm {

namespace {

// W holds the variables, descriptors and the operand stack, P the program text with its operands
// and DATA items. Addresses in both are 16-bit offsets, which is why sums are cut back with
// uint16_t.
Segment& W() { return interp.work; }
Segment& P() { return interp.prog; }

// The variable bound to `ref` of kind `want`, created when unbound.
uint16_t bind_target(uint16_t ref, uint8_t want, uint16_t sp) {
  // A name already bound to another kind is an error, never a rebinding; only an unbound name goes
  // on to create_variable.
  const Binding b = binding_of(ref, sp);
  if (b.kind == want) return b.address;
  if (b.kind != kind::kUnbound) fail_name(ref, fragment::kWrongType);
  return create_variable(*interp.ctx, ref, want, sp);
}

// ---------------------------------------------------------------------------
// name := value (8D, 8E, 8F).

[[gnu::noinline]] Regs assign_variable_r_full(Regs r) {
  const uint16_t ref = name_operand(r);
  // The pop only lowers the top. The value's 8 bytes stay at r.sp and are read from there after
  // the target has been bound.
  r.sp = uint16_t(r.sp - 8);
  const uint16_t a = bind_target(ref, kind::kReal, r.sp);
  // Checked after binding and before the store, so a pending real error leaves the old value of
  // the variable alone.
  check_real();
  set_work_real(a, work_real(r.sp));
  return statement_end(r);
}
[[gnu::noinline]] Regs assign_variable_i_full(Regs r) {
  const uint16_t ref = name_operand(r);
  r.sp = uint16_t(r.sp - 4);
  set_work_int(bind_target(ref, kind::kInteger, r.sp), work_int(r.sp));
  return statement_end(r);
}
// The direct path for a variable that exists; creation and errors go to
// the full path as a tail call.
Regs assign_variable_r(Regs r) {
  const uint16_t a = direct_binding(prog_word(r.pos), kind::kReal);
  // A pending real error also takes the full path, because only that path calls check_real. The
  // integer version below has no such test, since its store does not check for real errors.
  if (a == 0 || interp.work_base[ws::kPendingError] != 0) [[unlikely]]
    return assign_variable_r_full(r);
  set_work_real(a, work_real(r.sp - 8));
  return statement_end(Regs{uint16_t(r.pos + 2), uint16_t(r.sp - 8)});
}
Regs assign_variable_i(Regs r) {
  const uint16_t a = direct_binding(prog_word(r.pos), kind::kInteger);
  if (a == 0) [[unlikely]]
    return assign_variable_i_full(r);
  set_work_int(a, work_int(r.sp - 4));
  return statement_end(Regs{uint16_t(r.pos + 2), uint16_t(r.sp - 4)});
}
[[gnu::noinline]] Regs assign_variable_s_full(Regs r) {
  const uint16_t ref = name_operand(r);
  // The length word lies on top of the characters, so it has to be read before r.sp moves down to
  // the first character.
  const uint16_t n = top_string_length(r.sp);
  r.sp = top_string_chars(r.sp);
  store_string(bind_target(ref, kind::kString, r.sp), r.sp, n);
  return statement_end(r);
}

}  // namespace

Regs assign_string_code(Regs r) {
  const uint16_t a = direct_binding(prog_word(r.pos), kind::kString);
  if (a == 0) [[unlikely]]
    return assign_variable_s_full(r);
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  put_string(a, chars, n);
  // The start of the characters doubles as the new stack top: a string is popped by cutting the
  // stack where its text begins.
  return statement_end(Regs{uint16_t(r.pos + 2), chars});
}

// ---------------------------------------------------------------------------
// Through a reference (24..2B). The target item lies below the value.

// The address of a plain target whose item ends at `top`; 56 for anything
// else (a function result, and a substring where only a variable will do).
uint16_t plain_target(uint16_t top) {
  // The flag word on top of the item tells what kind of target it is. Callers pop the value first,
  // so that the item really ends at `top`.
  if (top_flag(top) != kFlagVariable) report_error(err::kAssignFunction);
  return reference_address(top);
}

// Stores a string into the target item that ends at `top`: a variable or
// element (cut to its maximum), or a substring range (cut or filled with
// blanks). Returns the stack top below the target item.
uint16_t store_into_target(uint16_t top, uint16_t chars, uint16_t n) {
  const uint8_t flag = top_flag(top);
  if (flag == kFlagSubstring) {
    // A substring item takes 8 bytes: the string's record, the first position, the count and the
    // flag. A plain item takes 4, the address and the flag.
    const uint16_t at = uint16_t(top - 8);
    const uint16_t record = W().word(at);
    const uint16_t first = W().word(uint16_t(at + 2));
    const uint16_t count = W().word(uint16_t(at + 4));
    const uint16_t length = string_length(record);
    // In unsigned 32-bit arithmetic a first position of 0 wraps to a huge number and fails too.
    // One past the end is allowed, so a range can append: with length 5, first 6 passes and first
    // 7 is an error.
    if (uint32_t(first) - 1 > length) raise_error(err::kSubstring);
    const uint16_t dest = uint16_t(string_chars(record) + first - 1);
    // The range is written in full whatever the value's length: with count 5 and a value of 3
    // characters, 3 are copied and 2 blanks follow; with 8 characters only 5 are copied.
    const uint16_t copied = n < count ? n : count;
    move_bytes(interp.work_base + dest, interp.work_base + chars, copied);
    W().fill(uint16_t(dest + copied), ' ', uint32_t(count - copied));
    // The last position written. The length only grows here: length 5, first 4, count 5 gives end
    // 8 and the new length 8. A count of 0 gives first - 1, which is at most the length, and
    // changes nothing.
    const uint32_t end = uint32_t(first) + count - 1;
    if (end > length) W().set_word(uint16_t(record + 2), uint16_t(end));
    return at;
  }
  // A function result also comes this way, and plain_target refuses it.
  put_string(plain_target(top), chars, n);
  return uint16_t(top - 4);
}

namespace {

Regs assign_r(Regs r) {
  // A pending error is reported before the pop and the store, so the target keeps its value.
  check_real();
  const double v = top_real(r.sp);
  r.sp = uint16_t(r.sp - 8);
  W().set_real(plain_target(r.sp), v);
  r.sp = uint16_t(r.sp - 4);
  return statement_end(r);
}
Regs assign_i(Regs r) {
  const int32_t v = top_int(r.sp);
  r.sp = uint16_t(r.sp - 4);
  W().set_integer(plain_target(r.sp), v);
  r.sp = uint16_t(r.sp - 4);
  return statement_end(r);
}
Regs assign_s(Regs r) {
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  // The value's first character sits right behind the target item, so `chars` is both the end of
  // that item and the source of the copy.
  r.sp = store_into_target(chars, chars, n);
  return statement_end(r);
}
// :+ and :- on a real or integer target: the operation of the matching
// expression code, the integer one with its overflow check.
using RealOperation = double (*)(double, double, uint8_t&);
// The operation is a template argument, which gives each of the two codes its own handler. The old
// value of the target is the left operand, so :- computes target minus value.
template <RealOperation operation>
Regs update_assign_r(Regs r) {
  const double v = top_real(r.sp);
  r.sp = uint16_t(r.sp - 8);
  const uint16_t a = plain_target(r.sp);
  W().set_real(a, operation(W().real(a), v, pending()));
  // Reports errors left by evaluating the value as well as those of the operation, at a point
  // where the result is already in the target.
  check_real();
  r.sp = uint16_t(r.sp - 4);
  return statement_end(r);
}
template <bool subtracting>
Regs update_assign_i(Regs r) {
  const int32_t v = top_int(r.sp);
  r.sp = uint16_t(r.sp - 4);
  const uint16_t a = plain_target(r.sp);
  int32_t s;
  // The builtins compute the exact result and tell whether it fits 32 bits. 2147483647 :+ 1 raises
  // the overflow error before the store, so the target stays 2147483647.
  const bool overflow = subtracting ? __builtin_sub_overflow(W().integer(a), v, &s)
                                    : __builtin_add_overflow(W().integer(a), v, &s);
  if (overflow) raise_error(err::kOverflow);
  W().set_integer(a, s);
  r.sp = uint16_t(r.sp - 4);
  return statement_end(r);
}
Regs add_assign_s(Regs r) {
  uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  // Appending needs the length and maximum of a whole string, so a substring target is refused
  // here, unlike in assign_s.
  const uint16_t a = plain_target(chars);
  const uint16_t length = string_length(a);
  // Relies on the length never exceeding the maximum, or the subtraction would wrap. With maximum
  // 10 and length 8, appending 5 characters adds the first 2 and drops the rest without an error.
  const uint16_t room = uint16_t(string_max(a) - length);
  if (n > room) n = room;
  move_bytes(interp.work_base + uint16_t(string_chars(a) + length), interp.work_base + chars, n);
  W().set_word(uint16_t(a + 2), uint16_t(length + n));
  r.sp = uint16_t(chars - 4);
  return statement_end(r);
}

// ---------------------------------------------------------------------------
// Whole arrays.

uint16_t dimensions_of(uint16_t d) { return W().word(uint16_t(d + var::kDescriptorDimensions)); }
// A dimension is a pair of words, lower bound then element count, hence 4 bytes per k and 2 more
// to reach the count. k starts at 0.
uint16_t count_of(uint16_t d, uint16_t k) { return W().word(uint16_t(d + var::kDescriptorPairs + 4 * k + 2)); }
uint16_t data_of(uint16_t d) { return W().word(uint16_t(d + var::kDescriptorData)); }

// a(,) := b(,): the source block copied into every slice of the target
// that the target's extra first dimensions select. A target with fewer
// dimensions than the source does not conform.
template <uint8_t Kind>
Regs array_assign(Regs r) {
  // The source reference was pushed last and lies on top; the target's 4-byte reference is
  // directly below it.
  const uint16_t source = array_reference(r.sp);
  const uint16_t target = array_reference(uint16_t(r.sp - 4));
  const uint16_t ns = dimensions_of(source), nt = dimensions_of(target);
  if (nt < ns) raise_error(err::kNonconformant);
  // The source's dimensions are matched with the target's last ones, by element count only; lower
  // bounds may differ. For b(3,4) into a(2,3,4), ns is 2 and nt is 3, so source dimensions 0 and 1
  // are compared with target dimensions 1 and 2.
  for (uint16_t k = 0; k < ns; ++k)
    if (count_of(source, k) != count_of(target, uint16_t(nt - ns + k))) raise_error(err::kNonconformant);
  const uint32_t per_slice = element_count(source);
  // In that example 24 / 12 gives 2 slices. An empty source would divide by zero, so it gets 0
  // slices and nothing is copied.
  const uint32_t slices = per_slice == 0 ? 0 : element_count(target) / per_slice;
  const uint16_t src = data_of(source), dst = data_of(target);
  if (Kind != kind::kArrayS) {
    const uint32_t bytes = per_slice * element_size(Kind, source);
    for (uint32_t s = 0; s < slices; ++s) W().move(uint16_t(dst + s * bytes), src, bytes);
  } else if (per_slice != 0) {
    // Strings are stored one by one, because the elements of the two arrays may have different
    // sizes and a block copy would misplace them.
    const uint16_t ss = element_size(Kind, source), ts = element_size(Kind, target);
    for (uint32_t s = 0; s < slices; ++s)
      for (uint32_t e = 0; e < per_slice; ++e) {
        const uint16_t from = uint16_t(src + e * ss);
        store_string(uint16_t(dst + (s * per_slice + e) * ts), string_chars(from), string_length(from));
      }
  }
  r.sp = uint16_t(r.sp - 8);
  return statement_end(r);
}

// a(,) := value.
Regs array_fill_r(Regs r) {
  check_real();
  // The value is taken once as 8 raw bytes and repeated unchanged, without going through a double
  // for each element.
  const uint64_t v = W().qword(uint16_t(r.sp - 8));
  r.sp = uint16_t(r.sp - 8);
  const uint16_t d = array_reference(r.sp);
  const uint32_t n = element_count(d);
  for (uint32_t e = 0; e < n; ++e) W().set_qword(uint16_t(data_of(d) + 8 * e), v);
  r.sp = uint16_t(r.sp - 4);
  return statement_end(r);
}
Regs array_fill_i(Regs r) {
  const int32_t v = top_int(r.sp);
  r.sp = uint16_t(r.sp - 4);
  const uint16_t d = array_reference(r.sp);
  const uint32_t n = element_count(d);
  for (uint32_t e = 0; e < n; ++e) W().set_integer(uint16_t(data_of(d) + 4 * e), v);
  r.sp = uint16_t(r.sp - 4);
  return statement_end(r);
}
Regs array_fill_s(Regs r) {
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  const uint16_t d = array_reference(chars);
  const uint32_t count = element_count(d);
  // The element size is asked for only when there are elements; for an empty array the loop does
  // not run and 0 is never used.
  const uint16_t size = count != 0 ? element_size(kind::kArrayS, d) : 0;
  for (uint32_t e = 0; e < count; ++e) store_string(uint16_t(data_of(d) + e * size), chars, n);
  r.sp = uint16_t(chars - 4);
  return statement_end(r);
}

// ---------------------------------------------------------------------------
// DIM.

// F9: n becomes the pair 1, n; FA: lower:upper becomes lower, count. A
// pair on the stack: lower bound (16, signed), element count (16).
Regs bound_single(Regs r) {
  // The pair is as large as the integer it replaces, so the stack top stays. n = 0 is legal and
  // makes an empty dimension 1 to 0.
  const int32_t n = top_int(r.sp);
  if (n < 0 || n > 65535) raise_error(err::kIllegalBound);
  W().set_word(uint16_t(r.sp - 4), 1);
  W().set_word(uint16_t(r.sp - 2), uint16_t(n));
  return r;
}
Regs bound_pair(Regs r) {
  const int32_t upper = top_int(r.sp);
  r.sp = uint16_t(r.sp - 4);
  const int32_t lower = top_int(r.sp);
  // Computed in 64 bits, since the distance between two 32-bit bounds may not fit 32. -2:3 gives 6
  // elements, and 5:4 gives 0, an empty dimension that is accepted.
  const int64_t count = int64_t(upper) - lower + 1;
  if (lower < -32768 || lower > 32767 || count < 0 || count > 65535) raise_error(err::kIllegalBound);
  // Written over the lower bound's integer; the slot of the upper bound is already popped. The
  // upper bound is not kept, as it follows from lower + count - 1.
  W().set_word(uint16_t(r.sp - 4), uint16_t(lower));
  W().set_word(uint16_t(r.sp - 2), uint16_t(count));
  return r;
}

template <uint8_t Kind>
Regs dim_array_code(Regs r) {
  const uint16_t ref = name_operand(r);
  const uint8_t dims = P().byte(r.pos);
  r.pos = uint16_t(r.pos + 1);
  uint32_t length = 0;
  if (Kind == kind::kArrayS) {
    // The maximum string length was pushed after the bounds, so it must be popped before they can
    // be reached. A length outside the range is reported as out of memory, not as a bad argument.
    const int32_t n = top_int(r.sp);
    if (n < 0 || n > 65531) raise_error(kErrOutOfMemory);
    length = uint32_t(n);
    r.sp = uint16_t(r.sp - 4);
  }
  // Drops the pairs, 4 bytes each, 12 for three dimensions. Their bytes remain in place, so r.sp
  // is passed twice: as the address of the first pair and as the free stack top.
  r.sp = uint16_t(r.sp - 4 * dims);
  dim_array(*interp.ctx, ref, Kind, dims, r.sp, length, r.sp);
  return statement_end(r);
}

Regs dim_simple_string(Regs r) {
  const uint16_t ref = name_operand(r);
  const int32_t n = top_int(r.sp);
  r.sp = uint16_t(r.sp - 4);
  if (n < 0) raise_error(err::kArgument);
  dim_string(*interp.ctx, ref, uint32_t(n), r.sp);
  return statement_end(r);
}

// ---------------------------------------------------------------------------
// READ from DATA lines.

enum class ItemType : uint8_t { kReal, kInteger, kString };
// `type` decides which fields count: `integer`, `real`, or `chars` with `length`. String text is
// not copied into the item, so it has to be brought over to the work segment before it can be
// stored.
struct Item {
  ItemType type;
  int32_t integer;
  double real;
  uint16_t chars;  // program segment
  uint16_t length;
};

// The DATA item at the DATA pointer; the pointer moves to the next item (or
// through the FC link to the next DATA line, 0 at the end).
Item next_item() {
  Segment w = W(), p = P();
  const uint16_t at = w.word(ws::kDataPointer);
  if (at == 0) raise_error(err::kEndOfData);
  Item item{ItemType::kInteger, 0, 0, 0, 0};
  // `next` runs ahead while the stored pointer stays put until the item is decoded, so an item
  // that cannot be decoded does not move it.
  uint16_t next = uint16_t(at + 1);
  switch (p.byte(at)) {
    // The short forms are sign-extended: the byte FF is read as -1, the word FFFE as -2.
    case code::kPushInt8: item.integer = int8_t(p.byte(next)); next = uint16_t(next + 1); break;
    case code::kPushInt16: item.integer = int16_t(p.word(next)); next = uint16_t(next + 2); break;
    case code::kPushInt32: case code::kPushHex: case code::kPushBinary:
      item.integer = p.integer(next);
      next = uint16_t(next + 4);
      break;
    // FALSE and TRUE count as the integers 0 and 1, so they can be read into integer and real
    // variables alike.
    case code::kPushInt0: case code::kFalse: item.integer = 0; break;
    case code::kPushInt1: case code::kTrue: item.integer = 1; break;
    case code::kPushReal0: item = {ItemType::kReal, 0, 0.0, 0, 0}; break;
    case code::kPushReal1: item = {ItemType::kReal, 0, 1.0, 0, 0}; break;
    case code::kPi: item = {ItemType::kReal, 0, kPi, 0, 0}; break;
    case code::kPushReal32: {
      float f;
      std::memcpy(&f, p.bytes(next), 4);
      item = {ItemType::kReal, 0, double(f), 0, 0};
      next = uint16_t(next + 4);
      break;
    }
    case code::kPushReal:
      item = {ItemType::kReal, 0, p.real(next), 0, 0};
      next = uint16_t(next + 8);
      break;
    case code::kPushEmptyString: item = {ItemType::kString, 0, 0, next, 0}; break;
    case code::kPushChar:
      item = {ItemType::kString, 0, 0, next, 1};
      next = uint16_t(next + 1);
      break;
    // A length byte comes before the text: for 5 characters the text starts at next + 1 and the
    // following item at next + 6.
    case code::kPushString:
      item = {ItemType::kString, 0, 0, uint16_t(next + 1), p.byte(next)};
      next = uint16_t(next + 1 + p.byte(next));
      break;
    default:
      // Only a damaged DATA line holds anything else.
      report_with_clear(err::kNotImplemented);
  }
  // The link is followed as soon as a line's last item is taken, not at the next READ. EOD
  // therefore turns true right after the last item has been read.
  if (p.byte(next) == code::kEndData) next = p.word(uint16_t(next + 1));
  w.set_word(ws::kDataPointer, next);
  return item;
}

double item_real() {
  const Item i = next_item();
  // The DATA pointer has already moved when the type is tested, so an item of the wrong type
  // counts as consumed. The same holds for the integer and string versions.
  if (i.type == ItemType::kString) raise_error(err::kWrongDataType);
  return i.type == ItemType::kInteger ? to_real(i.integer) : i.real;
}
int32_t item_integer() {
  const Item i = next_item();
  if (i.type == ItemType::kString) raise_error(err::kWrongDataType);
  if (i.type == ItemType::kInteger) return i.integer;
  int32_t n;
  // A real item is accepted for an integer target and rounded; one that does not fit 32 bits is an
  // overflow.
  if (round_to_integer(i.real, n) != 0) raise_error(err::kOverflow);
  return n;
}
// The string item, pushed at sp.
uint16_t item_string(uint16_t sp, uint16_t& n) {
  // Only the characters are laid down, without a length word, and the top is not raised. The text
  // is a temporary above the stack that must be used before anything else is pushed.
  const Item i = next_item();
  if (i.type != ItemType::kString) raise_error(err::kWrongDataType);
  n = i.length;
  stack_room(sp, i.length);
  std::memcpy(W().bytes(sp), P().bytes(i.chars), i.length);
  return sp;
}

Regs read_r(Regs r) {
  // The target is checked before an item is taken, so a bad target does not use up DATA.
  const uint16_t a = plain_target(r.sp);
  W().set_real(a, item_real());
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs read_i(Regs r) {
  const uint16_t a = plain_target(r.sp);
  W().set_integer(a, item_integer());
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs read_s(Regs r) {
  // Refused before an item is taken. A substring passes, because store_into_target handles it.
  if (top_flag(r.sp) == kFlagFunctionResult) report_error(err::kAssignFunction);
  uint16_t n;
  const uint16_t chars = item_string(r.sp, n);
  r.sp = store_into_target(r.sp, chars, n);
  return r;
}
Regs read_array_r(Regs r) {
  const uint16_t d = array_reference(r.sp);
  const uint32_t n = element_count(d);
  // One item per element in storage order. When the DATA runs out or an item has the wrong type,
  // the elements read so far keep their new values.
  for (uint32_t e = 0; e < n; ++e) W().set_real(uint16_t(data_of(d) + 8 * e), item_real());
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs read_array_i(Regs r) {
  const uint16_t d = array_reference(r.sp);
  const uint32_t n = element_count(d);
  for (uint32_t e = 0; e < n; ++e) W().set_integer(uint16_t(data_of(d) + 4 * e), item_integer());
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs read_array_s(Regs r) {
  const uint16_t d = array_reference(r.sp);
  const uint32_t count = element_count(d);
  const uint16_t size = count != 0 ? element_size(kind::kArrayS, d) : 0;
  for (uint32_t e = 0; e < count; ++e) {
    uint16_t n;
    // Each string is put at the same r.sp over the one before, so the whole array needs stack room
    // for only one item at a time.
    const uint16_t chars = item_string(r.sp, n);
    store_string(uint16_t(data_of(d) + e * size), chars, n);
  }
  r.sp = uint16_t(r.sp - 4);
  return r;
}
// 01 63 (READ) starts the statement, 01 6A ends it.
Regs read_start(Regs r) { return r; }
Regs read_end(Regs r) { return statement_end(r); }

Regs restore(Regs r) {
  W().set_word(ws::kDataPointer, W().word(ws::kDataStart));
  return statement_end(r);
}

// RESTORE label: the first line after the label that is not a comment or
// empty line must be a DATA line.
Regs restore_label(Regs r) {
  const uint16_t ref = name_operand(r);
  // Tested before the label's binding is used, because that binding holds the address of a line in
  // the program.
  if (W().byte(ws::kStatus) & ws::kStatusModified) report_error(err::kModified);
  const Binding b = binding_of(ref, r.sp);
  if (b.kind != kind::kLabel)
    fail_name(ref, b.kind == kind::kUnbound ? fragment::kUnknownLabel : fragment::kNotALabel);
  // The label's entry in the work segment holds the address of its line. Within a line, byte 2 is
  // the length, with 0 marking the end of the program, and byte 3 is the first code.
  uint16_t line = W().word(b.address);
  for (;;) {
    if (P().byte(uint16_t(line + 2)) == 0) report_error(err::kNoDataAtLabel);
    const uint8_t first = P().byte(uint16_t(line + 3));
    if (first == code::kData) break;
    if (first != code::kComment && first != code::kEmpty) report_error(err::kNoDataAtLabel);
    line = next_record(P(), line);
  }
  // Behind the DATA code, at the code byte of the first item, which is where next_item expects the
  // pointer.
  W().set_word(ws::kDataPointer, uint16_t(line + 4));
  return statement_end(r);
}

Regs eod(Regs r) {
  // The pointer is 0 exactly when next_item would raise the end-of-data error, so testing EOD
  // before each READ avoids it.
  r.sp = push_int(r.sp, W().word(ws::kDataPointer) == 0 ? 1 : 0);
  return r;
}

}  // namespace

void install_assignment_handlers() {
  Handler* p = primary_handlers;
  // The codes in this table follow a 01 prefix in the program; those in the primary table stand
  // alone.
  Handler* x = extended_handlers;
  p[code::kAssignVariableR] = assign_variable_r;
  p[code::kAssignVariableI] = assign_variable_i;
  p[code::kAssignVariableS] = assign_string_code;
  p[code::kAssignR] = assign_r;
  p[code::kAssignI] = assign_i;
  p[code::kAssignS] = assign_s;
  p[code::kAddAssignR] = update_assign_r<add>;
  p[code::kAddAssignI] = update_assign_i<false>;
  p[code::kAddAssignS] = add_assign_s;
  p[code::kSubtractAssignR] = update_assign_r<subtract>;
  p[code::kSubtractAssignI] = update_assign_i<true>;
  p[code::kDimR] = dim_array_code<kind::kArrayR>;
  p[code::kDimI] = dim_array_code<kind::kArrayI>;
  p[code::kDimS] = dim_array_code<kind::kArrayS>;
  p[code::kBoundSingle] = bound_single;
  p[code::kBoundPair] = bound_pair;
  p[code::kDimString] = dim_simple_string;
  p[code::kEod] = eod;
  x[ext::kArrayAssignR] = array_assign<kind::kArrayR>;
  x[ext::kArrayAssignI] = array_assign<kind::kArrayI>;
  x[ext::kArrayAssignS] = array_assign<kind::kArrayS>;
  x[ext::kArrayFillR] = array_fill_r;
  x[ext::kArrayFillI] = array_fill_i;
  x[ext::kArrayFillS] = array_fill_s;
  x[ext::kRead] = read_start;
  x[ext::kReadR] = read_r;
  x[ext::kReadI] = read_i;
  x[ext::kReadS] = read_s;
  x[ext::kReadArrayR] = read_array_r;
  x[ext::kReadArrayI] = read_array_i;
  x[ext::kReadArrayS] = read_array_s;
  x[ext::kReadEnd] = read_end;
  x[ext::kRestore] = restore;
  x[ext::kRestoreLabel] = restore_label;
}

}  // namespace quelm
