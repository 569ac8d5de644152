// Built-in functions without input or output: string functions, STR$ and
// VAL, RND and RANDOMIZE, the clock functions and the TIMER statement,
// MININDEX and MAXINDEX.
#include <string_view>

#include "env/dos/dos.h"
#include "exec/handlers.h"
#include "exec/strings.h"
#include "exec/real/number.h"
#include "front/keywords.h"

namespace quelm {

namespace {

Segment& W() { return interp.work; }

// Keyword numbers of the three words VAL reads as numbers.
constexpr unsigned kKeywordTrue = 70;
constexpr unsigned kKeywordFalse = 36;
constexpr unsigned kKeywordPi = 113;

constexpr uint32_t kRandomModulus = 2796203;
constexpr uint32_t kDay = 8640000;  // hundredths of a second
// Also the replacement for a computed seed of 0, see set_seed.
constexpr uint32_t kInitialSeed = ws::kInitialRandomSeed;

// ---------------------------------------------------------------------------
// Strings.

Regs len_value(Regs r) {
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  // The result overwrites the start of the string, so the length has to be read first.
  W().set_integer(chars, n);
  r.sp = uint16_t(chars + 4);
  return r;
}
// LEN of a variable: read in place; a function result (the marker on top)
// is a value.
Regs len_variable(Regs r) {
  if (top_flag(r.sp) == kFlagFunctionResult) {
    r.sp = uint16_t(r.sp - 2);
    return len_value(r);
  }
  // The 4-byte reference is replaced by a 4-byte integer, so the top does not move. The length is
  // the second word of the string's record.
  set_work_int(r.sp - 4, work_word(reference_address(r.sp) + 2));
  return r;
}
// CHR$(n). A + right after it (its handler in the table, the sum not too
// long) joins the character to the string below at once, and stores the
// sum when a string assignment follows that.
Regs chr(Regs r) {
  const int32_t n = top_int(r.sp);
  if (n < 0 || n > 255) raise_error(err::kValueOutOfRange);
  uint8_t* const w = interp.work_base;
  const uint16_t at = uint16_t(r.sp - 4);
  const uint16_t pos = uint16_t(r.pos);
  // The length of a string lying below the number, if there is one. The word means this only when
  // a + follows, so it is used only after that test.
  const uint16_t na = work_word(at - 2);
  // Comparing the table entry keeps the shortcut from bypassing another handler installed for +. A
  // length of FFFF is excluded, as one more character would wrap it to 0.
  if (interp.prog_base[pos] == code::kConcatenate && primary_handlers[code::kConcatenate] == concatenate_code &&
      na != 0xFFFF) {
    // With "AB" at 100, its length word is at 102 and the number at 104; na is 2 and a is 100. The
    // new character then goes to 102 over the old length word, and finish_string closes a string
    // of 3.
    const uint16_t a = uint16_t(at - 2 - na);
    if (const uint16_t record = assignment_target(uint16_t(pos + 1)); record != 0) {
      put_concatenation(record, a, na, uint8_t(n));
      return after_assignment(uint16_t(pos + 1), a);
    }
    w[uint16_t(a + na)] = uint8_t(n);
    return Regs{uint16_t(pos + 1), finish_string(a, uint16_t(na + 1))};
  }
  // Needs no stack_room: one character and its length word take 3 bytes, and the popped number
  // left 4.
  w[at] = uint8_t(n);
  r.sp = finish_string(at, 1);
  return r;
}
Regs spc(Regs r) {
  const int32_t n = top_int(r.sp);
  if (n < 0 || n > 32767) raise_error(err::kValueOutOfRange);
  const uint16_t at = uint16_t(r.sp - 4);
  // Room for the blanks and the length word, claimed before anything is written.
  stack_room(at, uint32_t(n) + 2);
  W().fill(at, ' ', uint32_t(n));
  r.sp = finish_string(at, uint16_t(n));
  return r;
}
Regs str_r(Regs r) {
  check_real();
  const double x = top_real(r.sp);
  const uint16_t at = uint16_t(r.sp - 8);
  char text[kFormatCapacity];
  const size_t n = str_real(x, W().word(ws::kDigits), text);
  r.sp = push_string(at, reinterpret_cast<const uint8_t*>(text), uint16_t(n));
  return r;
}
Regs str_i(Regs r) {
  const int32_t v = top_int(r.sp);
  const uint16_t at = uint16_t(r.sp - 4);
  // Holds the longest result, -2147483648, which has 11 characters.
  char text[12];
  const size_t n = str_integer(v, text);
  r.sp = push_string(at, reinterpret_cast<const uint8_t*>(text), uint16_t(n));
  return r;
}
std::string_view spelling(unsigned k) {
  const auto s = keyword_spelling(k);
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}
Regs val_s(Regs r) {
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  // The spellings come from the keyword table, so VAL accepts these words just as the language
  // spells them.
  const NumberWords words{spelling(kKeywordTrue), spelling(kKeywordFalse), spelling(kKeywordPi)};
  const ValueRead v = val(W().bytes(chars), n, words);
  if (v.error != 0) raise_error(v.error);
  r.sp = push_real(chars, v.value);
  return r;
}

// ---------------------------------------------------------------------------
// Random numbers.

double draw() {
  // Each seed is the last one times 125, modulo kRandomModulus: 1, 125, 15625, 1953125, 870964. A
  // seed of 0 would yield 0 for good. The result is the seed divided by the modulus and so stays
  // below 1.
  const uint32_t seed = uint32_t(uint64_t(W().dword(ws::kRandomSeed)) * 125 % kRandomModulus);
  W().set_dword(ws::kRandomSeed, seed);
  constexpr double kFactor = 1.0 / 2796203.0;
  return multiply(to_real(int32_t(seed)), kFactor, pending());
}
Regs rnd(Regs r) {
  r.sp = push_real(r.sp, draw());
  return r;
}
Regs rnd_range(Regs r) {
  const int32_t high = top_int(r.sp);
  r.sp = uint16_t(r.sp - 4);
  const int32_t low = top_int(r.sp);
  // In 64 bits, as the full integer range has more values than 32 bits can count. For 1 to 6 the
  // span is 6; a draw of 0.5 gives 3.0, so part is 3 and the result 4.
  const int64_t span = int64_t(high) - low + 1;
  if (high < low || span > INT32_MAX) raise_error(err::kArgument);
  const double x = multiply(draw(), double(span), pending());
  int32_t part;
  truncate_to_integer(x, part);
  set_top_int(r.sp, int32_t(low + part));
  return r;
}
void set_seed(uint32_t seed) { W().set_dword(ws::kRandomSeed, seed == 0 ? kInitialSeed : seed); }
Regs randomize(Regs r) {
  const uint32_t t = interp.dos->clock();
  const uint16_t hi = uint16_t(t >> 16), lo = uint16_t(t);
  // Five bits of the mixed halves are put above the low 16 bits, which makes a seed of at most 21
  // bits, below the modulus.
  set_seed(uint32_t((hi ^ lo) & 0x1F) * 65536 + lo);
  return statement_end(r);
}
Regs randomize_seed(Regs r) {
  const double x = multiply(top_real(r.sp), kPi, pending());
  check_real();
  r.sp = uint16_t(r.sp - 8);
  // The seed comes from the bit pattern of the product, not its size: four 16-bit words are folded
  // into two by exclusive or. The argument 0 gives all zero bits and so the initial seed.
  const uint64_t b = real_bits::bits(x);
  const uint16_t w0 = uint16_t(b), w1 = uint16_t(b >> 16), w2 = uint16_t(b >> 32), w3 = uint16_t(b >> 48);
  const uint16_t h = uint16_t(w0 ^ w2), l = uint16_t(w1 ^ w3);
  set_seed(uint32_t(h & 0x1F) * 65536 + l);
  return statement_end(r);
}

// ---------------------------------------------------------------------------
// The clock.

Regs timer(Regs r) {
  int64_t t = int64_t(interp.dos->clock()) - int64_t(W().dword(ws::kTimerBase));
  // The clock starts again at midnight. With base 8639000 and clock 500 the difference is
  // -8638500; adding a day gives 1500 hundredths, or 15 seconds.
  if (t < 0) t += kDay;
  r.sp = push_real(r.sp, multiply(to_real(int32_t(t)), 0.01, pending()));
  return r;
}
Regs timer_set(Regs r) {
  const double x = multiply(top_real(r.sp), 100.0, pending());
  check_real();
  r.sp = uint16_t(r.sp - 8);
  int32_t n;
  if (round_to_integer(x, n) != 0 || n < 0 || uint32_t(n) >= kDay) raise_error(err::kValueOutOfRange);
  // Chosen so that clock minus base gives n. Setting 60 seconds at clock 1000 gives 1000 - 6000 =
  // -5000, stored as 8635000, and TIMER then reads back 6000 hundredths.
  int64_t base = int64_t(interp.dos->clock()) - n;
  if (base < 0) base += kDay;
  W().set_dword(ws::kTimerBase, uint32_t(base));
  return statement_end(r);
}
void two_digits(uint8_t* out, unsigned v) {
  out[0] = uint8_t('0' + v / 10 % 10);
  out[1] = uint8_t('0' + v % 10);
}
Regs time_string(Regs r) {
  const DosTime t = interp.dos->time();
  uint8_t s[8];
  two_digits(s, t.hour);
  // Only the hour loses its leading zero, and the blank keeps the width at 8: " 9:05:00".
  if (s[0] == '0') s[0] = ' ';
  s[2] = ':';
  two_digits(s + 3, t.minute);
  s[5] = ':';
  two_digits(s + 6, t.second);
  r.sp = push_string(r.sp, s, 8);
  return r;
}
Regs date_string(Regs r) {
  const DosDate d = interp.dos->date();
  uint8_t s[10];
  // The year is written as two pairs of digits: 1987 becomes 19 and 87.
  two_digits(s, d.year / 100u);
  two_digits(s + 2, d.year % 100u);
  s[4] = '-';
  two_digits(s + 5, d.month);
  s[7] = '-';
  two_digits(s + 8, d.day);
  r.sp = push_string(r.sp, s, 10);
  return r;
}

// ---------------------------------------------------------------------------
// MININDEX and MAXINDEX: the first dimension, or the dimension d.

int32_t bound(uint16_t descriptor, int32_t d, bool upper) {
  const uint16_t dims = W().word(uint16_t(descriptor + var::kDescriptorDimensions));
  if (d < 1 || d > dims) raise_error(err::kValueOutOfRange);
  const uint16_t pair = uint16_t(descriptor + var::kDescriptorPairs + 4 * (d - 1));
  // The lower bound is signed, the count unsigned: lower -2 with count 6 gives upper 3. For an
  // empty dimension the upper bound comes out one below the lower.
  const int32_t lower = int16_t(W().word(pair));
  return upper ? lower + W().word(uint16_t(pair + 2)) - 1 : lower;
}
template <bool Upper>
Regs index_bound(Regs r) {
  const uint16_t d = array_reference(r.sp);
  W().set_integer(uint16_t(r.sp - 4), bound(d, 1, Upper));
  return r;
}
template <bool Upper>
Regs index_bound_dimension(Regs r) {
  // The dimension number lies above the array reference and is popped first; the result then takes
  // the place of the reference.
  const int32_t dim = top_int(r.sp);
  r.sp = uint16_t(r.sp - 4);
  const uint16_t d = array_reference(r.sp);
  W().set_integer(uint16_t(r.sp - 4), bound(d, dim, Upper));
  return r;
}

}  // namespace

Regs ord_code(Regs r) {
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  // An empty string has no first character, and the byte at `chars` would belong to its length
  // word.
  if (n == 0) raise_error(err::kArgument);
  set_work_int(chars, interp.work_base[chars]);
  r.sp = uint16_t(chars + 4);
  return r;
}

void install_builtin_handlers() {
  Handler* p = primary_handlers;
  Handler* x = extended_handlers;
  p[code::kOrd] = ord_code;
  p[code::kLenValue] = len_value;
  p[code::kLenVariable] = len_variable;
  p[code::kVal] = val_s;
  p[code::kStrR] = str_r;
  p[code::kStrI] = str_i;
  p[code::kChr] = chr;
  p[code::kSpc] = spc;
  x[ext::kRnd] = rnd;
  x[ext::kRndRange] = rnd_range;
  x[ext::kRandomize] = randomize;
  x[ext::kRandomizeSeed] = randomize_seed;
  x[ext::kTimer] = timer;
  x[ext::kTimerSet] = timer_set;
  x[ext::kTime] = time_string;
  x[ext::kDate] = date_string;
  x[ext::kMinIndex] = index_bound<false>;
  x[ext::kMinIndexDimension] = index_bound_dimension<false>;
  x[ext::kMaxIndex] = index_bound<true>;
  x[ext::kMaxIndexDimension] = index_bound_dimension<true>;
}

}  // namespace quelm
