// The basic operations outside their fast paths, and the conversions.
#include <cmath>

#include "exec/real/real.h"
#include "exec/real/real_internal.h"

namespace quelm {

using namespace real_bits;
using real_detail::operand;
using real_detail::plus_zero;
using u128 = unsigned __int128;

// The bit pattern depends on the build, so code that compares bits must not assume one NaN.
double make_nan() { return from_bits(kCoprocessor ? kHostNaN : kSoftwareNaN); }

namespace real_detail {

// The leading bit of m is bit 52, so the true exponent is e + 52. For m = 2^52 and e = -52 it is
// 0, the stored field is 1023 and the value is 1.0. Too small a result becomes plain zero with no
// error and without its sign; too large a one records overflow and becomes a signed infinity.
double assemble(uint64_t sign, uint64_t m, int e, uint8_t& pending) {
  // m * 2^e with 2^52 <= m < 2^53.
  int unbiased = e + 52;
  if (unbiased < -1022) return 0.0;
  if (unbiased > 1023) {
    record_error(pending, kErrOverflow);
    return from_bits(sign | kInfinity);
  }
  return from_bits(sign | (uint64_t(unbiased + 1023) << 52) | (m & kFraction));
}

double add_slow(double a, double b, uint8_t& pending) {
  if (is_nan(a) || is_nan(b)) {
    record_error(pending, kErrNotANumber);
    return kCoprocessor ? a + b : make_nan();
  }
  if (is_infinite(a) || is_infinite(b)) {
    if (is_infinite(a) && is_infinite(b) && ((bits(a) ^ bits(b)) & kSign) != 0) {
      record_error(pending, kErrNotANumber);
      return make_nan();
    }
    // An infinite operand counts as overflow even though the result is just that infinity.
    record_error(pending, kErrOverflow);
    return is_infinite(a) ? a : b;
  }
  if constexpr (kCoprocessor) {
    double r = a + b;
    if (is_infinite(r)) record_error(pending, kErrOverflow);
    return plus_zero(r);
  } else {
    a = operand(a);
    b = operand(b);
    if (a == 0) return plus_zero(b);
    if (b == 0) return a;
    unsigned ea = exponent_field(a), eb = exponent_field(b);
    // With exponents 54 or more apart, the smaller operand is less than half a unit in the last
    // place of the larger, which is returned unchanged.
    if (ea > eb + 53) return a;
    if (eb > ea + 53) return b;
    double r = a + b;
    if (is_infinite(r)) {
      record_error(pending, kErrOverflow);
      return r;
    }
    // A sum below 2^-1022 is exact, so it is simply dropped.
    if (exponent_field(r) == 0) return 0.0;
    // The rounding error, exactly; the exact sum is r + err. The host chose
    // the even neighbour at a tie; when that one lies nearer to zero, the
    // tie goes to the neighbour away from zero instead.
    double bb = r - a;
    double err = (a - (r - bb)) + (b - bb);
    // An error with the sign of r means that r lies nearer to zero than the exact sum. For 2^53 +
    // 1 the host gives 9007199254740992 with err = 1; the neighbour is 2 away, which equals err +
    // err, so 9007199254740994 is returned.
    if (err != 0 && ((bits(err) ^ bits(r)) & kSign) == 0) {
      // Adding one to the bits steps to the next larger magnitude for either sign; from the
      // largest finite number that is infinity, and r is kept.
      double away = from_bits(bits(r) + 1);
      if (is_infinite(away)) return r;
      if (away - r == err + err) return away;
    }
    return r;
  }
}

double multiply_slow(double a, double b, uint8_t& pending) {
  if (is_nan(a) || is_nan(b)) {
    record_error(pending, kErrNotANumber);
    return kCoprocessor ? a * b : make_nan();
  }
  a = operand(a);
  b = operand(b);
  uint64_t sign = (bits(a) ^ bits(b)) & kSign;
  if (is_infinite(a) || is_infinite(b)) {
    if (a == 0 || b == 0) {
      record_error(pending, kErrNotANumber);
      return make_nan();
    }
    record_error(pending, kErrOverflow);
    return from_bits(sign | kInfinity);
  }
  // A zero product loses its sign.
  if (a == 0 || b == 0) return 0.0;
  if constexpr (kCoprocessor) {
    double r = a * b;
    if (is_infinite(r)) record_error(pending, kErrOverflow);
    return plus_zero(r);
  } else {
    // The exact product of the two 53-bit mantissas (105 or 106 bits),
    // rounded on its first dropped bit.
    uint64_t ma = (bits(a) & kFraction) | kHidden, mb = (bits(b) & kFraction) | kHidden;
    u128 p = u128(ma) * mb;
    // Dropping 53 or 52 bits leaves 53. For 1.5 * 1.5, p is 9 * 2^102, which reaches bit 105, so
    // drop is 53, m is 9 * 2^49 and e is -51, giving 2.25.
    int drop = (p >> 105) != 0 ? 53 : 52;
    uint64_t m = uint64_t(p >> drop) + uint64_t(p >> (drop - 1) & 1);
    int e = int(exponent_field(a)) + int(exponent_field(b)) - 2150 + drop;
    // Rounding up can carry m to exactly 2^53; the shift then loses only a zero bit.
    if ((m >> 53) != 0) {
      m >>= 1;
      ++e;
    }
    return assemble(sign, m, e, pending);
  }
}

double divide_slow(double a, double b, uint8_t& pending) {
  if (is_nan(a) || is_nan(b)) {
    record_error(pending, kErrNotANumber);
    return kCoprocessor ? a / b : make_nan();
  }
  a = operand(a);
  b = operand(b);
  uint64_t sign = (bits(a) ^ bits(b)) & kSign;
  // Tested before the infinities, so infinity / 0 reports division by zero too. 0 / 0 gives NaN
  // under the same error.
  if (b == 0) {
    record_error(pending, kErrDivisionByZero);
    return a == 0 ? make_nan() : from_bits(sign | kInfinity);
  }
  if (is_infinite(a)) {
    if (is_infinite(b)) {
      record_error(pending, kErrNotANumber);
      return make_nan();
    }
    record_error(pending, kErrOverflow);
    return from_bits(sign | kInfinity);
  }
  if (is_infinite(b) || a == 0) return 0.0;
  if constexpr (kCoprocessor) {
    double r = a / b;
    if (is_infinite(r)) record_error(pending, kErrOverflow);
    return plus_zero(r);
  } else {
    // 62 or 63 quotient bits; a quotient of 53-bit numbers is never exactly
    // half way, so the first dropped bit decides.
    uint64_t ma = (bits(a) & kFraction) | kHidden, mb = (bits(b) & kFraction) | kHidden;
    // The mantissa ratio lies between 1/2 and 2, so q fits in 63 bits. For 1 / 3 it has 62 bits,
    // drop is 9 and e is -54.
    uint64_t q = uint64_t((u128(ma) << 62) / mb);
    int drop = (q >> 62) != 0 ? 10 : 9;
    uint64_t m = (q >> drop) + (q >> (drop - 1) & 1);
    // The two exponent biases cancel, leaving the 62 bits of scaling and the bits dropped.
    int e = int(exponent_field(a)) - int(exponent_field(b)) - 62 + drop;
    if ((m >> 53) != 0) {
      m >>= 1;
      ++e;
    }
    return assemble(sign, m, e, pending);
  }
}

}  // namespace real_detail

// NaN yields 0, like zero, and no error is reported.
int32_t sign_of(double x) {
  x = operand(x);
  if (is_nan(x) || x == 0) return 0;
  return (bits(x) & kSign) != 0 ? -1 : 1;
}

// Rounds downwards, not towards zero: -2.5 gives -3.
double integer_part(double x) {
  if (is_nan(x)) return x;
  return plus_zero(std::floor(operand(x)));
}

uint8_t round_to_integer(double x, int32_t& out) {
  x = operand(x);
  // Below -2147483647.5 only -2147483648 itself is accepted. On an error out is left untouched.
  if (is_nan(x) || !(x < 2147483647.5) || (x < -2147483647.5 && x != -2147483648.0)) return kErrOverflow;
  double magnitude = absolute(x);
  double whole = std::trunc(magnitude);
  // Halves go away from zero, so -2.5 gives -3. The sum needs 64 bits because the magnitude can
  // reach 2147483648 before the sign is applied.
  int64_t n = int64_t(whole) + (magnitude - whole >= 0.5 ? 1 : 0);
  out = int32_t(x < 0 ? -n : n);
  return 0;
}

uint8_t truncate_to_integer(double x, int32_t& out) {
  // The limits are open and one beyond the integer range, since the fraction is cut off:
  // 2147483647.9 is accepted and gives 2147483647.
  if (is_nan(x) || !(x < 2147483648.0) || !(x > -2147483649.0)) return kErrOverflow;
  out = int32_t(std::trunc(operand(x)));
  return 0;
}

}  // namespace quelm
