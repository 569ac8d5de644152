// The mathematical functions and the power operator.
//
// SQR and EXP compute in quelm by their own method (Newton steps; the series
// of 2^f), with every step rounded by the arithmetic of this build, so that
// programs print the same last digits everywhere; quelm87 takes the host's
// square root and exponential, as the coprocessor rounds them. LOG, SIN, COS,
// TAN and ATN use the host library in both builds. Domains, special values
// and error numbers are the same in both.
#include <cmath>
#include <limits>

#include "exec/real/real.h"
#include "exec/real/real_internal.h"

namespace quelm {

using namespace real_bits;
using real_detail::operand;
using real_detail::plus_zero;

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kLog2E = 1.4426950408889634;
constexpr double kTrigLimit = 65536.0;

double argument_error(uint8_t& pending) {
  record_error(pending, kErrArgument);
  return make_nan();
}

double overflow(double value, uint8_t& pending) {
  record_error(pending, kErrOverflow);
  return value;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Square root. The mantissa m (1 <= m < 4, the exponent made even) gets a
// first estimate from the chord of sqrt over one of 64 segments (32 per
// binade), good to about 8e-6; two Newton steps take it to full precision.

constexpr double newton_root(double v) {
  double y = v;
  for (int i = 0; i < 64; ++i) y = (y + v / y) / 2;
  return y;
}

struct Chord {
  double start;  // the segment's first mantissa
  double root;   // its square root
  double slope;
};

constexpr auto kChords = [] {
  struct {
    Chord c[64];
  } t{};
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 32; ++i) {
      double scale = r == 0 ? 1.0 : 2.0;
      double m0 = (1.0 + i / 32.0) * scale, m1 = (1.0 + (i + 1) / 32.0) * scale;
      double s0 = newton_root(m0), s1 = newton_root(m1);
      t.c[r * 32 + i] = Chord{m0, s0, (s1 - s0) / (m1 - m0)};
    }
  return t;
}();

[[maybe_unused]] double software_root(double x) {
  uint8_t ignored = 0;  // every step stays within the range
  uint64_t b = bits(x);
  int e = int(exponent_field(x)) - 1023;
  int odd = e & 1;
  // m = 1.f, times 2 for an odd exponent
  double m = from_bits((b & kFraction) | (uint64_t(1023 + odd) << 52));
  const Chord& c = kChords.c[odd * 32 + int((b & kFraction) >> 47)];
  double y = c.root + c.slope * (m - c.start);
  for (int step = 0; step < 2; ++step) y = multiply(add(y, divide(m, y, ignored), ignored), 0.5, ignored);
  return from_bits(bits(y) + (uint64_t(int64_t((e - odd) / 2)) << 52));
}

// ---------------------------------------------------------------------------
// Exponential: 2^t with t = x * log2 e, split into n = INT(t) and f = t - n;
// 2^f is the series sum (f ln 2)^k / k! for k = 0..15 by Horner's rule.

constexpr double kExpSeries[16] = {
    0x1.0000000000000p+0,  0x1.62e42fefa39efp-1,  0x1.ebfbdff82c58fp-3,  0x1.c6b08d704a0c0p-5,
    0x1.3b2ab6fba4e77p-7,  0x1.5d87fe78a6731p-10, 0x1.430912f86c787p-13, 0x1.ffcbfc588b0c7p-17,
    0x1.62c0223a5c824p-20, 0x1.b5253d395e7c4p-24, 0x1.e4cf5158b8ecap-28, 0x1.e8cac7351bb25p-32,
    0x1.c3bd650fc2986p-36, 0x1.816193166d0f9p-40, 0x1.314964d5878a9p-44, 0x1.c36e843b04022p-49,
};

[[maybe_unused]] double software_exp(double x, uint8_t& pending) {
  uint8_t ignored = 0;  // t's own overflow is judged below
  double t = multiply(x, kLog2E, ignored);
  if (t >= 1024) return overflow(kInf, pending);
  if (t < -1023) return 0.0;
  double n = integer_part(t);
  double f = subtract(t, n, ignored);
  double p = kExpSeries[15];
  for (int k = 14; k >= 0; --k) p = add(multiply(p, f, ignored), kExpSeries[k], ignored);
  // p * 2^n, 1 <= p <= 2
  return real_detail::assemble(0, (bits(p) & kFraction) | real_detail::kHidden,
                               int(exponent_field(p)) - 1075 + int(n), pending);
}

}  // namespace

double square_root(double x, uint8_t& pending) {
  if (is_nan(x)) return argument_error(pending);
  x = operand(x);
  if (x == 0) return 0.0;
  if (x < 0) return argument_error(pending);
  if (is_infinite(x)) return overflow(x, pending);
  if constexpr (kCoprocessor) {
    return std::sqrt(x);
  } else {
    return software_root(x);
  }
}

double logarithm(double x, uint8_t& pending) {
  if (is_nan(x)) return argument_error(pending);
  x = operand(x);
  if (x == 0) return overflow(-kInf, pending);
  if (x < 0) return argument_error(pending);
  if (is_infinite(x)) return overflow(x, pending);
  return plus_zero(std::log(x));
}

double exponential(double x, uint8_t& pending) {
  if (is_nan(x)) return argument_error(pending);
  if (is_infinite(x)) return x < 0 ? 0.0 : overflow(x, pending);
  if constexpr (kCoprocessor) {
    double r = std::exp(x);
    if (is_infinite(r)) return overflow(r, pending);
    return plus_zero(r);
  } else {
    return software_exp(operand(x), pending);
  }
}

namespace {
// The result of a host function in this build: in quelm a number below
// 2^-1022 becomes 0; a zero is +0 in both.
double result(double r) { return plus_zero(operand(r)); }

bool trig_domain(double x) { return !is_nan(x) && absolute(x) < kTrigLimit; }
}  // namespace

double sine(double x, uint8_t& pending) {
  if (!trig_domain(x)) return argument_error(pending);
  return result(std::sin(operand(x)));
}

double cosine(double x, uint8_t& pending) {
  if (!trig_domain(x)) return argument_error(pending);
  return result(std::cos(operand(x)));
}

double tangent(double x, uint8_t& pending) {
  if (!trig_domain(x)) return argument_error(pending);
  return result(std::tan(operand(x)));
}

double arctangent(double x, uint8_t& pending) {
  if (is_nan(x)) return argument_error(pending);
  if (is_infinite(x)) return x < 0 ? -kHalfPi : kHalfPi;
  return result(std::atan(operand(x)));
}

double power_integer(double a, int32_t n, uint8_t& pending) {
  if (is_nan(a)) return argument_error(pending);
  a = operand(a);
  if (n == 0) return is_infinite(a) ? argument_error(pending) : 1.0;
  if (a == 0) return n > 0 ? 0.0 : overflow(kInf, pending);
  if (is_infinite(a)) {
    if (n < 0) return 0.0;
    return overflow(a < 0 && (n & 1) != 0 ? -kInf : kInf, pending);
  }
  if (n == 2) return multiply(a, a, pending);
  uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
  double r = a;
  for (int bit = 30 - std::countl_zero(m); bit >= 0; --bit) {
    r = multiply(r, r, pending);
    if ((m >> bit) & 1) r = multiply(r, a, pending);
  }
  return n < 0 ? divide(1.0, r, pending) : r;
}

double power_real(double a, double b, uint8_t& pending) {
  return exponential(multiply(logarithm(a, pending), b, pending), pending);
}

}  // namespace quelm
