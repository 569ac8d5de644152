// The mathematical functions and the power operator.
#include <gtest/gtest.h>

#include <cmath>

#include "exec/real/real.h"
#include "exec/real/tests/quad_oracle.h"
#include "exec/real/tests/real_test_util.h"

namespace quelm::test {
namespace {

// Checks the functions and the two power operators at special values, then their accuracy. As in
// the arithmetic, the value is returned and the error goes to a pending byte that each table row
// starts at 0. In quelm, EXP is held bit for bit to a model that repeats its steps, while the
// square root may differ from the host's by one unit. In quelm87 the square root must equal the
// host's exactly.
constexpr uint64_t kInf = 0x7FF0000000000000ull;
constexpr uint64_t kMinusInf = 0xFFF0000000000000ull;
constexpr uint64_t kDenormal = 0x0000000000000001ull;
const double kNaN = real(0xFFFFFFFFFFFFFFFFull);

using Function = double (*)(double, uint8_t&);

// All functions share one signature, so a plain function pointer lets a single loop run them all.
struct SpecialCase {
  const char* what;
  Function f;
  double x;
  double expected;  // NaN: any NaN
  uint8_t error;
};

// Error 1 goes with a NaN result and error 2 with an infinite one, even where infinity is the
// exact answer, as in SQR(inf). Results that fade to 0, such as EXP(-1000), record nothing. The
// trigonometric functions refuse arguments from 65536 in size upward.
TEST(RealFunctions, SpecialValuesAndErrors) {
  const SpecialCase cases[] = {
      {"SQR(0)", square_root, 0.0, 0.0, 0},
      {"SQR(-0)", square_root, -0.0, 0.0, 0},
      {"SQR(-1)", square_root, -1.0, kNaN, 1},
      {"SQR(inf)", square_root, real(kInf), real(kInf), 2},
      {"SQR(-inf)", square_root, real(kMinusInf), kNaN, 1},
      {"SQR(NaN)", square_root, kNaN, kNaN, 1},
      {"LOG(0)", logarithm, 0.0, real(kMinusInf), 2},
      {"LOG(-1)", logarithm, -1.0, kNaN, 1},
      {"LOG(inf)", logarithm, real(kInf), real(kInf), 2},
      {"LOG(-inf)", logarithm, real(kMinusInf), kNaN, 1},
      {"LOG(NaN)", logarithm, kNaN, kNaN, 1},
      {"LOG(1)", logarithm, 1.0, 0.0, 0},
      {"EXP(NaN)", exponential, kNaN, kNaN, 1},
      {"EXP(-inf)", exponential, real(kMinusInf), 0.0, 0},
      {"EXP(inf)", exponential, real(kInf), real(kInf), 2},
      {"EXP(1000)", exponential, 1000.0, real(kInf), 2},
      {"EXP(-1000)", exponential, -1000.0, 0.0, 0},
      {"EXP(0)", exponential, 0.0, 1.0, 0},
      {"EXP(1E308)", exponential, 1e308, real(kInf), 2},
      {"EXP(-1.7E308)", exponential, -1.7e308, 0.0, 0},
      {"SIN(65536)", sine, 65536.0, kNaN, 1},
      {"SIN(-65536)", sine, -65536.0, kNaN, 1},
      {"COS(inf)", cosine, real(kInf), kNaN, 1},
      {"TAN(NaN)", tangent, kNaN, kNaN, 1},
      {"TAN(1E10)", tangent, 1e10, kNaN, 1},
      {"SIN(0)", sine, 0.0, 0.0, 0},
      {"SIN(-0)", sine, -0.0, 0.0, 0},
      {"COS(0)", cosine, 0.0, 1.0, 0},
      {"ATN(inf)", arctangent, real(kInf), 1.5707963267948966, 0},
      {"ATN(-inf)", arctangent, real(kMinusInf), -1.5707963267948966, 0},
      {"ATN(NaN)", arctangent, kNaN, kNaN, 1},
      {"ATN(-0)", arctangent, -0.0, 0.0, 0},
  };
  for (const SpecialCase& c : cases) {
    uint8_t pending = 0;
    double r = c.f(c.x, pending);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r)) << c.what;
      // Stricter than "any NaN": the result must have make_nan()'s own pattern, so passing an
      // argument's NaN bits through would fail.
      EXPECT_EQ(bits(r), bits(make_nan())) << c.what;
    } else {
      EXPECT_EQ(bits(r), bits(c.expected)) << c.what << " gives " << r;
    }
    EXPECT_EQ(pending, c.error) << c.what;
  }
}

// With the argument taken as 0, quelm's logarithm is minus infinity with error 2. In quelm87 the
// logarithm of 2^-1074 is an ordinary number near -744, hence no error and no infinity; the error
// column applies to quelm alone.
TEST(RealFunctions, DenormalArguments) {
  struct {
    Function f;
    uint64_t software;  // quelm: the argument counts as 0
    uint8_t error;
  } cases[] = {{square_root, 0, 0}, {logarithm, kMinusInf, 2}, {exponential, bits(1.0), 0},
               {sine, 0, 0},        {cosine, bits(1.0), 0},    {arctangent, 0, 0}};
  for (auto& c : cases) {
    uint8_t pending = 0;
    double r = c.f(real(kDenormal), pending);
    if (!kCoprocessor) {
      EXPECT_EQ(bits(r), c.software);
      EXPECT_EQ(pending, c.error);
    } else {
      EXPECT_EQ(pending, 0);
      EXPECT_NE(bits(r), kMinusInf);
    }
  }
}

// These texts depend on both the function and format. The root of 2 shows 14 digits because its
// fifteenth is a 0, which is dropped. The exact 1.01^100 would end in 153 at 15 digits; the
// expected 152 carries the rounding of the steps inside power_integer.
TEST(RealFunctions, PrintedValues) {
  uint8_t pending = 0;
  EXPECT_EQ(format(sine(65535.0, pending), 15), "0.98132755923114");
  EXPECT_EQ(format(multiply(arctangent(1.0, pending), 4.0, pending), 15), "3.14159265358979");
  EXPECT_EQ(format(power_integer(1.01, 100, pending), 15), "2.70481382942152");
  EXPECT_EQ(format(square_root(2.0, pending), 15), "1.4142135623731");
  EXPECT_EQ(format(exponential(1.0, pending), 15), "2.71828182845905");
  EXPECT_EQ(format(logarithm(10.0, pending), 15), "2.30258509299405");
  EXPECT_EQ(pending, 0);
  if (kCoprocessor) {
    EXPECT_EQ(format(exponential(709.0, pending), 15), "8.21840746155497E+307");
  }
}

// EXP in quelm, step by step with each operation rounded exactly (the quad
// oracle): t = x * log2 e, n = INT(t), f = t - n, the 16-term series by
// Horner's rule, n added to the exponent.
double exp_by_the_method(double x) {
  // Entry k is (ln 2)^k / k!, so the sum over f approximates 2^f.
  static const double series[16] = {
      0x1.0000000000000p+0,  0x1.62e42fefa39efp-1,  0x1.ebfbdff82c58fp-3,  0x1.c6b08d704a0c0p-5,
      0x1.3b2ab6fba4e77p-7,  0x1.5d87fe78a6731p-10, 0x1.430912f86c787p-13, 0x1.ffcbfc588b0c7p-17,
      0x1.62c0223a5c824p-20, 0x1.b5253d395e7c4p-24, 0x1.e4cf5158b8ecap-28, 0x1.e8cac7351bb25p-32,
      0x1.c3bd650fc2986p-36, 0x1.816193166d0f9p-40, 0x1.314964d5878a9p-44, 0x1.c36e843b04022p-49,
  };
  double t = round_software(quad(x) * quad(1.4426950408889634));
  // Rounding down keeps f from going negative: x = -1 gives t = -1.4427, n = -2 and f = 0.5573.
  // For x = 1, n is 1, f is 0.4427, the series gives about 1.35914, and doubling that yields
  // 2.71828.
  double n = std::floor(t);
  double f = round_software(quad(t) - quad(n));
  double p = series[15];
  // The product and the sum are rounded separately in each step. A fused multiply-add, or another
  // order of summation, could change the last bit.
  for (int k = 14; k >= 0; --k) p = round_software(quad(round_software(quad(p) * quad(f))) + quad(series[k]));
  return std::ldexp(p, int(n));
}

TEST(RealFunctions, ExponentialFollowsItsMethod) {
  if (kCoprocessor) GTEST_SKIP() << "quelm87 takes the host exponential";
  for (double x : {709.0, 1.0, -1.0, 0.5, 100.0, -700.0, 1e-10, 3.25, -0.001, 88.7}) {
    uint8_t pending = 0;
    EXPECT_EQ(bits(exponential(x, pending)), bits(exp_by_the_method(x))) << x;
    EXPECT_EQ(pending, 0);
  }
  // For 709, t is about 1022.87, where doubles are 2^-43 apart, so f carries about ten bits fewer
  // than a double of its size could. That error reaches the result, and putting std::exp in place
  // of the method would fail here.
  uint8_t pending = 0;
  // EXP(709) by the method differs from the correctly rounded value.
  EXPECT_NE(bits(exponential(709.0, pending)), bits(std::exp(709.0)));
}

TEST(RealFunctions, SquareRoot) {
  // Perfect squares are exact; every root is within one unit of the
  // correctly rounded root.
  for (double x : {1.0, 4.0, 9.0, 2.25, 1e100, 0.0625, 1e-300 * 1e-8, 144.0, 1e22, 4503599627370496.0 * 4.0})
    for (double y : {x * x}) {
      uint8_t pending = 0;
      // The tiny entry 1e-300 * 1e-8 squares to 0, which is not a normal number, and is skipped.
      if (std::fpclassify(y) == FP_NORMAL) {
        EXPECT_EQ(square_root(y, pending), x) << x;
      }
    }
  Random rng{7};
  for (int i = 0; i < 100000; ++i) {
    double x = absolute(rng.normal());
    uint8_t pending = 0;
    double r = square_root(x, pending);
    double host = std::sqrt(x);
    if (kCoprocessor) {
      ASSERT_EQ(bits(r), bits(host)) << x;
    } else {
      // Neighbouring positive doubles have consecutive bit patterns, so the difference of the
      // patterns counts units in the last place, even across a power of two. The larger is put
      // first because the subtraction is unsigned.
      uint64_t d = bits(r) > bits(host) ? bits(r) - bits(host) : bits(host) - bits(r);
      ASSERT_LE(d, 1u) << std::hexfloat << x;
    }
    ASSERT_EQ(pending, 0);
  }
}

// A negative exponent raises first and then takes the reciprocal, so 10^-400 overflows on the way,
// records 2 and still returns 0. By the same route 0.5^-1023 passes through 2^-1023, which is 0 in
// quelm, and ends as 1 / 0 with error 3. NaN and infinite bases fail even for exponent 0, whereas
// 0^0 is 1. 0^-1 records 2, not the 3 of a division by zero.
TEST(RealPower, IntegerExponent) {
  struct {
    const char* what;
    double a;
    int32_t n;
    double expected;  // NaN: any NaN
    uint8_t error;
  } cases[] = {
      {"(-2)^3", -2.0, 3, -8.0, 0},
      {"2^-1", 2.0, -1, 0.5, 0},
      {"10^20 is exact", 10.0, 20, 1e20, 0},
      {"10^22 is exact", 10.0, 22, 1e22, 0},
      {"0^0", 0.0, 0, 1.0, 0},
      {"5^0", 5.0, 0, 1.0, 0},
      {"0^3", 0.0, 3, 0.0, 0},
      {"0^-1", 0.0, -1, real(kInf), 2},
      {"inf^0", real(kInf), 0, kNaN, 1},
      {"NaN^2", kNaN, 2, kNaN, 1},
      {"NaN^0", kNaN, 0, kNaN, 1},
      {"-inf^3", real(kMinusInf), 3, real(kMinusInf), 2},
      {"-inf^2", real(kMinusInf), 2, real(kInf), 2},
      {"inf^-2", real(kInf), -2, 0.0, 0},
      {"10^-400 overflows first", 10.0, -400, 0.0, 2},
      {"10^400", 10.0, 400, real(kInf), 2},
      {"3^2 is 3*3", 3.0, 2, 9.0, 0},
      {"(-1)^32767", -1.0, 32767, -1.0, 0},
      {"2^-1074 overflows first", 2.0, -1074, 0.0, 2},
      {"0.5^1074 underflows", 0.5, 1074, kCoprocessor ? real(1) : 0.0, 0},
      {"0.5^-1023: 1 / 2^-1023", 0.5, -1023, kCoprocessor ? 0x1p1023 : real(kInf), uint8_t(kCoprocessor ? 0 : 3)},
  };
  for (auto& c : cases) {
    uint8_t pending = 0;
    double r = power_integer(c.a, c.n, pending);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r)) << c.what;
    } else {
      EXPECT_EQ(bits(r), bits(c.expected)) << c.what << " gives " << r;
    }
    EXPECT_EQ(pending, c.error) << c.what;
  }
}

// A negative base is refused even when the exponent is a whole number such as 3.0, and a zero base
// records 2 even for exponent 0. These match the errors of LOG for the same arguments. Only the
// error is compared in this table.
TEST(RealPower, RealExponent) {
  struct {
    const char* what;
    double a, b;
    uint8_t error;
  } cases[] = {{"0^0.5", 0.0, 0.5, 2}, {"0^0.0", 0.0, 0.0, 2}, {"(-2)^3.0", -2.0, 3.0, 1}, {"2^0.5", 2.0, 0.5, 0}};
  for (auto& c : cases) {
    uint8_t pending = 0;
    power_real(c.a, c.b, pending);
    EXPECT_EQ(pending, c.error) << c.what;
  }
  uint8_t pending = 0;
  // With a real exponent 10^20 must miss 1e20, which power_integer hits exactly; sending whole
  // real exponents to the integer routine would fail here.
  EXPECT_NE(bits(power_real(10.0, 20.0, pending)), bits(1e20));
}

}  // namespace
}  // namespace quelm::test
