// Real arithmetic: the four basic operations, conversions, and the
// mathematical functions, in the two rule sets of the two builds.
//
// quelm (software rules): the double nearest the exact result with exact
// ties rounded away from zero; an operand whose exponent field is 0 counts
// as 0; a result whose 53-bit rounding lies below 2^-1022 becomes 0 without
// error; an addition of operands whose exponent fields differ by more than 53
// returns the larger operand; the NaN produced is all 64 bits set.
// quelm87 (coprocessor): host IEEE arithmetic (ties to even, gradual
// underflow, the host NaN).
//
// Both builds record errors the same way: no operation raises. The first
// error is kept in the pending byte (the workspace byte ws::kPendingError)
// that the caller passes in; the consumer of a real checks it later
// (check_pending). A zero result is always +0, since reals compare on all 64
// bits.
#pragma once

#include <bit>
#include <cstdint>

#include "core/build_config.h"
#include "core/workspace.h"
#include "env/dos/machine.h"
#include "errors/failure.h"

namespace quelm {

// Error numbers the arithmetic records.
inline constexpr uint8_t kErrArgument = 1;
inline constexpr uint8_t kErrOverflow = 2;
inline constexpr uint8_t kErrDivisionByZero = 3;
inline constexpr uint8_t kErrNotANumber = 13;

// ---------------------------------------------------------------------------
// The pending arithmetic error.

inline void record_error(uint8_t& pending, uint8_t error) {
  if (pending == 0) pending = error;
}

// The pending byte in the workspace segment, for the operations below. The
// reference is valid only for the duration of the call that receives it.
inline uint8_t& pending_byte(Segment work) { return *work.bytes(ws::kPendingError); }

inline void clear_pending(Segment work) { work.set_byte(ws::kPendingError, 0); }

// The check made by every code that consumes a real other than by further
// real arithmetic: a pending error is cleared and raised.
inline void check_pending(Segment work) {
  uint8_t error = work.byte(ws::kPendingError);
  if (error != 0) [[unlikely]] {
    work.set_byte(ws::kPendingError, 0);
    fail(error);
  }
}

// ---------------------------------------------------------------------------
// Bit-level helpers.

namespace real_bits {
inline constexpr uint64_t kSign = 0x8000000000000000ull;
inline constexpr uint64_t kExponent = 0x7FF0000000000000ull;
inline constexpr uint64_t kFraction = 0x000FFFFFFFFFFFFFull;
inline constexpr uint64_t kInfinity = 0x7FF0000000000000ull;
inline constexpr uint64_t kSoftwareNaN = 0xFFFFFFFFFFFFFFFFull;
inline constexpr uint64_t kHostNaN = 0xFFF8000000000000ull;  // the coprocessor's indefinite

inline uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }
inline double from_bits(uint64_t b) { return std::bit_cast<double>(b); }
inline unsigned exponent_field(double x) { return unsigned(bits(x) >> 52) & 0x7FF; }
inline bool is_nan(double x) { return (bits(x) & ~kSign) > kInfinity; }
inline bool is_infinite(double x) { return (bits(x) & ~kSign) == kInfinity; }
}  // namespace real_bits

// The NaN this build produces.
double make_nan();

// ---------------------------------------------------------------------------
// Basic operations. Fast paths inline; everything unusual (specials, zero
// results, operands or results near the ends of the range, possible exact
// ties) goes to the out-of-line routines.

namespace real_detail {
double add_slow(double a, double b, uint8_t& pending);
double multiply_slow(double a, double b, uint8_t& pending);
double divide_slow(double a, double b, uint8_t& pending);

// Exponent field within 1..2046 (a normal finite number).
inline bool normal_field(unsigned e) { return e - 1u < 2046u; }
// quelm87: whether the host's result r of + - * / is the result, a zero
// made +0. A sum, product or quotient that is 0 has finite operands and
// records no error; one that is infinite or NaN takes the slow routine.
inline bool host_result(double& r) {
  const unsigned e = real_bits::exponent_field(r);
  if (normal_field(e)) [[likely]]
    return true;
  if (e != 0) return false;
  if (r == 0) r = 0.0;
  return true;
}
// quelm: an operand whose exponent field is 0 counts as 0; one below 2047
// is finite.
inline bool zero_field(unsigned e) { return e == 0; }
inline bool finite_field(unsigned e) { return e < 2047u; }
}  // namespace real_detail

// The fast paths: true with the result in r when they apply (nothing to
// record then); the operations below take the slow routines otherwise.
inline bool add_fast(double a, double b, double& r) {
  using namespace real_bits;
  r = a + b;
  if constexpr (kCoprocessor) {
    return real_detail::host_result(r);
  } else {
    unsigned ea = exponent_field(a), eb = exponent_field(b), er = exponent_field(r);
    // Exponent fields at most 53 apart and a sum in range imply two normal
    // operands: a zero or denormal one lies more than 53 below the other,
    // which is at least 63 for such a sum; an infinite or NaN one makes the
    // sum infinite or NaN.
    if (er - 64u < 1982u && ea - eb + 53u <= 106u) [[likely]] {
      // The rounding error of the sum, exactly (the operand with the larger
      // exponent first): the exact sum is r + err. The host chose the even
      // neighbour at a tie; when that one lies nearer to zero, i.e. when err
      // is half the step to the neighbour away from zero (the power of two
      // with exponent field er - 53 and the sign of r), the slow routine
      // takes that neighbour instead. (Testing rather than correcting keeps
      // the host result the only one on the path of the data.)
      double big = ea >= eb ? a : b, small = ea >= eb ? b : a;
      double err = small - (r - big);
      return __builtin_expect(bits(err) != ((bits(r) & kSign) | (uint64_t(er - 53) << 52)), 1);
    }
    // A zero and a normal number: that number.
    if (real_detail::zero_field(eb) && real_detail::normal_field(ea)) {
      r = a;
      return true;
    }
    if (real_detail::zero_field(ea) && real_detail::normal_field(eb)) {
      r = b;
      return true;
    }
    return false;
  }
}

inline double add(double a, double b, uint8_t& pending) {
  double r;
  if (add_fast(a, b, r)) [[likely]]
    return r;
  return real_detail::add_slow(a, b, pending);
}

inline double subtract(double a, double b, uint8_t& pending) {
  return add(a, real_bits::from_bits(real_bits::bits(b) ^ real_bits::kSign), pending);
}
inline bool subtract_fast(double a, double b, double& r) {
  return add_fast(a, -b, r);  // negation flips the sign bit alone
}

inline bool multiply_fast(double a, double b, double& r) {
  using namespace real_bits;
  r = a * b;
  if constexpr (kCoprocessor) {
    return real_detail::host_result(r);
  } else {
    unsigned ea = exponent_field(a), eb = exponent_field(b), er = exponent_field(r);
    if (real_detail::normal_field(ea) && real_detail::normal_field(eb) && er - 2u < 2044u) [[likely]] {
      // The exact product of the two 53-bit mantissas has 105 or 106 bits; it
      // is a tie only when its lowest set bit is the 54th from the top, i.e.
      // when the trailing zeros of the factors add up to 51 or 52.
      int tz = std::countr_zero(bits(a) | (kFraction + 1)) + std::countr_zero(bits(b) | (kFraction + 1));
      return __builtin_expect(tz < 51 || tz > 52, 1);
    }
    // A zero and a finite number: +0.
    if ((real_detail::zero_field(ea) && real_detail::finite_field(eb)) ||
        (real_detail::zero_field(eb) && real_detail::finite_field(ea))) {
      r = 0.0;
      return true;
    }
    return false;
  }
}

inline double multiply(double a, double b, uint8_t& pending) {
  double r;
  if (multiply_fast(a, b, r)) [[likely]]
    return r;
  return real_detail::multiply_slow(a, b, pending);
}

inline bool divide_fast(double a, double b, double& r) {
  using namespace real_bits;
  r = a / b;
  if constexpr (kCoprocessor) {
    return real_detail::host_result(r);
  } else {
    // A quotient of two 53-bit numbers is never an exact tie.
    const unsigned ea = exponent_field(a), eb = exponent_field(b);
    if (real_detail::normal_field(ea) && real_detail::normal_field(eb) && exponent_field(r) - 2u < 2045u) [[likely]]
      return true;
    // A zero divided by a normal number: +0.
    if (real_detail::zero_field(ea) && real_detail::normal_field(eb)) {
      r = 0.0;
      return true;
    }
    return false;
  }
}

inline double divide(double a, double b, uint8_t& pending) {
  double r;
  if (divide_fast(a, b, r)) [[likely]]
    return r;
  return real_detail::divide_slow(a, b, pending);
}

// −x; any zero (and in quelm any number with exponent field 0) gives +0.
inline double negate(double x) {
  using namespace real_bits;
  if constexpr (kCoprocessor) {
    if (x == 0) return 0.0;
  } else {
    if (exponent_field(x) == 0) return 0.0;
  }
  return from_bits(bits(x) ^ kSign);
}

// ABS: the sign bit cleared.
inline double absolute(double x) { return real_bits::from_bits(real_bits::bits(x) & ~real_bits::kSign); }

// SGN: −1, 0 or 1 (a NaN gives 0).
int32_t sign_of(double x);

// INT: the largest integral real not above x.
double integer_part(double x);

// Integer to real (exact).
inline double to_real(int32_t n) { return double(n); }

// Real to integer by rounding: halves away from zero. Returns 0, or 2 when
// the value lies outside the 32-bit range (±∞ and NaN included); the
// conversion codes raise it. Nothing is recorded.
uint8_t round_to_integer(double x, int32_t& out);

// Real to integer by truncation, for the number reader: 0, or 2 out of range.
uint8_t truncate_to_integer(double x, int32_t& out);

// ---------------------------------------------------------------------------
// Functions. Each records its errors in `pending` and returns the special
// value of its failure.

double square_root(double x, uint8_t& pending);  // SQR
double logarithm(double x, uint8_t& pending);    // LOG (natural)
double exponential(double x, uint8_t& pending);  // EXP
double sine(double x, uint8_t& pending);         // SIN
double cosine(double x, uint8_t& pending);       // COS
double tangent(double x, uint8_t& pending);      // TAN
double arctangent(double x, uint8_t& pending);   // ATN

// a ^ n for an integer exponent. The caller has checked that n lies in
// −32768..32767 (error 1 raised at once otherwise).
double power_integer(double a, int32_t n, uint8_t& pending);

// a ^ b for a real exponent: EXP(b × LOG(a)).
double power_real(double a, double b, uint8_t& pending);

}  // namespace quelm
