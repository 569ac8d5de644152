/*
 * Prints reals through a picture of "#" signs, with the format and its scan state kept on the
 * operand stack between calls. print_using_start lays the state down; print_using_item and
 * print_using_end pass their real to print_number. That one fills the field left pending by scan,
 * then scans on, so the text behind a number comes out with it. Output gathers the bytes in the
 * workspace and empties them through print_write_direct. The state is found through the frame's
 * waiting count, which must therefore stay the same from start to end.
 */
#include "io/print_using.h"

#include <cmath>
#include <cstdint>

#include "errors/raise.h"
#include "exec/real/real.h"
#include "io/channels.h"
#include "io/print.h"

namespace quelm {

namespace {

constexpr unsigned kMaxDigits = 255;

struct Field {
  uint8_t integer = 0;  // 0: none
  uint8_t fraction = 0;
  uint8_t sign = 0;
};

// Offset of the USING state: directly behind the print frame.
uint16_t state_of(const Context& ctx) {
  const uint16_t f = current_print_frame(ctx);
  return uint16_t(f + print_frame::kSize + ctx.work.word(uint16_t(f + print_frame::kWaiting)));
}

// The output collected in the header buffer.
class Output {
 public:
  explicit Output(Context& ctx) : ctx_(ctx) {}
  void put(uint8_t c) {
    Segment w = ctx_.work;
    uint16_t fill = w.word(ws_io::kUsingFill);
    w.set_byte(uint16_t(ws_io::kUsingBuffer + fill), c);
    w.set_word(ws_io::kUsingFill, ++fill);
    if (fill == ws_io::kUsingBufferSize) write();
  }
  void repeat(uint8_t c, unsigned n) {
    while (n-- > 0) put(c);
  }
  void write() {
    Segment w = ctx_.work;
    const uint16_t fill = w.word(ws_io::kUsingFill);
    // The count is reset before the write, so a write that throws leaves no bytes to be sent a
    // second time.
    w.set_word(ws_io::kUsingFill, 0);
    if (fill != 0) print_write_direct(ctx_, ws_io::kUsingBuffer, fill);
  }

 private:
  Context& ctx_;
};

// A field at `p` (before `end`): its digit counts and the offset behind it,
// or none. 256 or more "#" in one part is error 8.
bool field_at(Segment w, uint16_t p, uint16_t end, Field& field, uint16_t& behind) {
  uint8_t sign = 0;
  // A "-" without "#" behind it is plain text, so in "--#" the first is printed and the second
  // opens the field.
  if (w.byte(p) == '-') {
    if (uint16_t(p + 1) >= end || w.byte(uint16_t(p + 1)) != '#') return false;
    sign = 1;
    ++p;
  } else if (w.byte(p) != '#') {
    return false;
  }
  unsigned integer = 0;
  while (p < end && w.byte(p) == '#') {
    ++integer;
    ++p;
  }
  unsigned fraction = 0;
  // The point joins the field only with a "#" on both sides: "##." is a two-digit field and then a
  // printed point, and in ".##" the point is text before the field.
  if (uint16_t(p + 1) < end && w.byte(p) == '.' && w.byte(uint16_t(p + 1)) == '#') {
    ++p;
    while (p < end && w.byte(p) == '#') {
      ++fraction;
      ++p;
    }
  }
  if (integer > kMaxDigits || fraction > kMaxDigits) raise_error(io_error::kPrintUsing);
  field = Field{uint8_t(integer), uint8_t(fraction), sign};
  behind = p;
  return true;
}

// Scans from `p`: text in front of the next field goes to the output (when
// `out` is given), the field becomes pending, or none at the end.
void scan(Context& ctx, uint16_t state, uint16_t p, Output* out) {
  Segment w = ctx.work;
  const uint16_t end = w.word(uint16_t(state + using_state::kFormatEnd));
  Field field;
  uint16_t behind = end;
  while (p < end) {
    if (field_at(w, p, end, field, behind)) break;
    if (out != nullptr) out->put(w.byte(p));
    ++p;
  }
  // No field was left: zero integer digits record that and make the next print_number start the
  // format again.
  if (p >= end) {
    field = Field{};
    behind = end;
  }
  w.set_word(uint16_t(state + using_state::kPosition), behind);
  w.set_byte(uint16_t(state + using_state::kIntegerDigits), field.integer);
  w.set_byte(uint16_t(state + using_state::kFractionDigits), field.fraction);
  w.set_byte(uint16_t(state + using_state::kSign), field.sign);
}

// Steps 3 to 8: the number through the pending field.
void format_field(Output& out, double value, const Field& field) {
  const unsigned i = field.integer, f = field.fraction, s = field.sign;
  const bool negative = value < 0;
  uint8_t scratch = 0;  // no error can come of the rounding
  // Half a unit of the last place is added once, so the digits below can simply be cut off. With f
  // = 1, 2.5 becomes 2.55 and gives 2 and 5; with f = 0 it becomes 3.
  const double rounding = multiply(0.5, power_integer(10.0, -int32_t(f), scratch), scratch);
  const double a = add(absolute(value), rounding, scratch);
  double whole = std::floor(a);
  double fraction = a - whole;

  uint8_t digits[kMaxDigits];
  bool overflow = !std::isfinite(a);
  if (!overflow) {
    // Digits are taken from the right, and a remainder left over means too few places. 9.96
    // through "#.#" rounds to 10.01, leaves 1 and prints "***".
    if (whole < 18446744073709551616.0) {
      uint64_t n = uint64_t(whole);
      for (unsigned k = 0; k < i; ++k) {
        digits[i - 1 - k] = uint8_t(n % 10);
        n /= 10;
      }
      overflow = n != 0;
    } else {
      for (unsigned k = 0; k < i; ++k) {
        digits[i - 1 - k] = uint8_t(std::fmod(whole, 10.0));
        whole = std::floor(whole / 10.0);
      }
      overflow = whole >= 1.0;
    }
  }
  if (overflow) {
    out.repeat('*', s + i + f + (f > 0 ? 1 : 0));
    return;
  }
  if (s != 0 && !negative) out.put(' ');
  // The sign stands right before the first digit: through "-###", 5 gives three blanks and "5",
  // and -5 gives two blanks and "-5".
  unsigned first = 0;  // leading zeros become blanks, the units digit stays
  while (first + 1 < i && digits[first] == 0) ++first;
  out.repeat(' ', first);
  if (negative) out.put('-');
  for (unsigned k = first; k < i; ++k) out.put(uint8_t('0' + digits[k]));
  if (f > 0) {
    out.put('.');
    for (unsigned k = 0; k < f; ++k) {
      fraction *= 10.0;
      double d = std::floor(fraction);
      if (d > 9) d = 9;
      fraction -= d;
      out.put(uint8_t('0' + int(d)));
    }
  }
}

void print_number(Context& ctx, double value) {
  check_pending(ctx.work);
  if (real_bits::exponent_field(value) == 0x7FF) raise_error(io_error::kNotANumber);
  Segment w = ctx.work;
  const uint16_t state = state_of(ctx);
  Output out(ctx);
  if (w.byte(uint16_t(state + using_state::kIntegerDigits)) == 0) {
    // From the format's start; a format without a field is refused before
    // any of its text is shown.
    const uint16_t start = uint16_t(state + using_state::kSize);
    scan(ctx, state, start, nullptr);
    if (w.byte(uint16_t(state + using_state::kIntegerDigits)) == 0) raise_error(io_error::kPrintUsing);
    scan(ctx, state, start, &out);
  }
  const Field field{w.byte(uint16_t(state + using_state::kIntegerDigits)),
                    w.byte(uint16_t(state + using_state::kFractionDigits)), w.byte(uint16_t(state + using_state::kSign))};
  format_field(out, value, field);
  // With "a# b" the text " b" goes out here and nothing stays pending, so 1 and 2 print "a1 ba2
  // b".
  scan(ctx, state, w.word(uint16_t(state + using_state::kPosition)), &out);
  out.write();
}

}  // namespace

uint16_t print_using_start(Context& ctx, uint16_t top) {
  Segment w = ctx.work;
  const uint16_t length = w.word(uint16_t(top - 2));
  const uint16_t chars = uint16_t(top - 2 - length);
  const uint16_t state = state_of(ctx);
  check_room(ctx, state, uint32_t(using_state::kSize) + length);
  const uint16_t text = uint16_t(state + using_state::kSize);
  // The text moves up from where the state will stand, so this must come before the stores below,
  // which overwrite that place.
  w.move(text, chars, length);
  w.set_word(uint16_t(state + using_state::kPosition), text);
  w.set_byte(uint16_t(state + using_state::kIntegerDigits), 0);
  w.set_byte(uint16_t(state + using_state::kFractionDigits), 0);
  w.set_word(uint16_t(state + using_state::kFormatEnd), uint16_t(text + length));
  w.set_byte(uint16_t(state + using_state::kSign), 0);
  w.set_word(ws_io::kUsingFill, 0);
  return uint16_t(text + length);
}

uint16_t print_using_item(Context& ctx, uint16_t top) {
  top = uint16_t(top - 8);
  print_number(ctx, ctx.work.real(top));
  return top;
}

uint16_t print_using_end(Context& ctx, uint16_t top) {
  print_number(ctx, ctx.work.real(uint16_t(top - 8)));
  // Returning the state's start removes state, format and number at once, so the number needs no
  // pop of its own.
  return state_of(ctx);
}

}  // namespace quelm
