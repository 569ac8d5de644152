// The basic operations and the conversions, in the rule set of this build.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "exec/real/real.h"
#include "exec/real/tests/quad_oracle.h"
#include "exec/real/tests/real_test_util.h"

namespace quelm::test {
namespace {

// Drives the four operations, the sign helpers and the real-to-integer conversions, and compares
// bit patterns wherever the sign of a zero or a NaN matters, since == takes -0 for +0 and rejects
// equal NaNs. A table row holds one expectation per rule set, and per_build picks the one for this
// build. Random operands then go through the same apply and are held against a result computed
// separately. Errors do not come back as return values: an operation leaves a number in a pending
// byte that keeps the first one, so each case must start from a byte of 0.
constexpr uint64_t kNaNSoftware = 0xFFFFFFFFFFFFFFFFull;
constexpr uint64_t kNaNHost = 0xFFF8000000000000ull;
constexpr uint64_t kInf = 0x7FF0000000000000ull;
constexpr uint64_t kMinusInf = 0xFFF0000000000000ull;
constexpr uint64_t kMinNormal = 0x0010000000000000ull;
constexpr uint64_t kDenormal = 0x0000000000000001ull;

enum Op : char { kAdd = '+', kSub = '-', kMul = '*', kDiv = '/' };

// Lets the table and the random test share one loop over all operators. The caller owns pending
// and must clear it. The return after the switch is reached only by a value outside the four
// enumerators.
double apply(Op op, double a, double b, uint8_t& pending) {
  switch (op) {
    case kAdd: return add(a, b, pending);
    case kSub: return subtract(a, b, pending);
    case kMul: return multiply(a, b, pending);
    case kDiv: return divide(a, b, pending);
  }
  return 0;
}

// Results are stored as bit patterns so that a row can demand +0 or one particular NaN. The error
// number holds for both rule sets unless error87 is set; 0xFF can mean "same" because no row
// expects it as an error.
struct OpCase {
  const char* what;
  double a;
  Op op;
  double b;
  uint64_t software;
  uint64_t coprocessor;
  uint8_t error;
  uint8_t error87 = 0xFF;  // when quelm87 records another one
};

// Half the spacing of the doubles just above 1.0, so 1 + k2m53 lies exactly midway between 1 and 1
// + 2^-52. The host rounds that to the even 1.0, while quelm goes up to pattern
// 0x3FF0000000000001.
const double k2m53 = std::ldexp(1.0, -53);

// Rows with two different results mark where the rule sets part. For 2 - 1.5 * 2^-53 the exponents
// are 1 and -53, 54 apart, and quelm returns the larger operand, 2.0. The host rounds the exact
// difference to 2 - 2^-52, pattern 0x3FFFFFFFFFFFFFFF. Denormal rows differ because quelm counts
// such operands as 0 and also turns results below 2^-1022 into 0.
TEST(RealOperations, Table) {
  const OpCase cases[] = {
      {"1 + 2^-53 is a tie", 1.0, kAdd, k2m53, 0x3FF0000000000001ull, 0x3FF0000000000000ull, 0},
      {"-1 - 2^-53 ties away from zero", -1.0, kSub, k2m53, 0xBFF0000000000001ull, 0xBFF0000000000000ull, 0},
      {"2 - 1.5 * 2^-53: exponents 54 apart", 2.0, kSub, 1.5 * k2m53, 0x4000000000000000ull,
       0x3FFFFFFFFFFFFFFFull, 0},
      {"1E-160 * 1E-160 underflows", 1e-160, kMul, 1e-160, 0, 0x00000000000007E8ull, 0},
      {"1E-200 * 1E-200 is 0", 1e-200, kMul, 1e-200, 0, 0, 0},
      {"-1.5 * 0 is +0", -1.5, kMul, 0.0, 0, 0, 0},
      {"-1.5 * -0 is +0", -1.5, kMul, -0.0, 0, 0, 0},
      {"1 - 1 is +0", 1.0, kSub, 1.0, 0, 0, 0},
      {"-0 + -0 is +0", -0.0, kAdd, -0.0, 0, 0, 0},
      {"0 / -3 is +0", 0.0, kDiv, -3.0, 0, 0, 0},
      {"-0 / 2 is +0", -0.0, kDiv, 2.0, 0, 0, 0},
      {"0 + -1.5", 0.0, kAdd, -1.5, 0xBFF8000000000000ull, 0xBFF8000000000000ull, 0},
      {"-0 - 2", -0.0, kSub, 2.0, 0xC000000000000000ull, 0xC000000000000000ull, 0},
      {"denormal * -3", real(kDenormal), kMul, -3.0, 0, 0x8000000000000003ull, 0},
      {"denormal / 2 is +0", real(kDenormal), kDiv, 2.0, 0, 0, 0},
      {"-1E-200 * 1E-200 is +0", -1e-200, kMul, 1e-200, 0, 0, 0},
      {"1E308 * 10 overflows", 1e308, kMul, 10.0, kInf, kInf, 2},
      {"-1E308 - 1E308 overflows", -1e308, kSub, 1e308, kMinusInf, kMinusInf, 2},
      {"1E308 / 1E-10 overflows", 1e308, kDiv, 1e-10, kInf, kInf, 2},
      {"1 / 0", 1.0, kDiv, 0.0, kInf, kInf, 3},
      {"-1 / 0", -1.0, kDiv, 0.0, kMinusInf, kMinusInf, 3},
      {"0 / 0", 0.0, kDiv, 0.0, kNaNSoftware, kNaNHost, 3},
      {"inf - inf", real(kInf), kSub, real(kInf), kNaNSoftware, kNaNHost, 13},
      {"inf + -inf", real(kInf), kAdd, real(kMinusInf), kNaNSoftware, kNaNHost, 13},
      {"inf * 0", real(kInf), kMul, 0.0, kNaNSoftware, kNaNHost, 13},
      {"inf / inf", real(kInf), kDiv, real(kMinusInf), kNaNSoftware, kNaNHost, 13},
      {"NaN + 1", real(kNaNSoftware), kAdd, 1.0, kNaNSoftware, 0, 13},
      {"1 * NaN", 1.0, kMul, real(kNaNSoftware), kNaNSoftware, 0, 13},
      {"NaN / 0", real(kNaNSoftware), kDiv, 0.0, kNaNSoftware, 0, 13},
      {"inf + 1", real(kInf), kAdd, 1.0, kInf, kInf, 2},
      {"inf + inf", real(kInf), kAdd, real(kInf), kInf, kInf, 2},
      {"-inf * 2", real(kMinusInf), kMul, 2.0, kMinusInf, kMinusInf, 2},
      {"inf / -2", real(kInf), kDiv, -2.0, kMinusInf, kMinusInf, 2},
      {"inf / 0", real(kInf), kDiv, 0.0, kInf, kInf, 3},
      {"1 / inf is 0", 1.0, kDiv, real(kInf), 0, 0, 0},
      {"-1 / inf is +0", -1.0, kDiv, real(kInf), 0, 0, 0},
      {"exponents 54 apart: the larger", 1.0, kSub, std::ldexp(1.0, -54) * 1.5, 0x3FF0000000000000ull,
       0x3FEFFFFFFFFFFFFFull, 0},
      {"exponents 53 apart round", 1.0, kAdd, std::ldexp(1.0, -53) * 1.5, 0x3FF0000000000001ull,
       0x3FF0000000000001ull, 0},
      {"a denormal operand", 1.0, kAdd, real(kDenormal), 0x3FF0000000000000ull, 0x3FF0000000000000ull, 0},
      {"denormal + denormal", real(kDenormal), kAdd, real(kDenormal), 0, 2, 0},
      {"denormal * inf", real(kDenormal), kMul, real(kInf), kNaNSoftware, kInf, 13, 2},
      {"1 / denormal", 1.0, kDiv, real(kDenormal), kInf, kInf, 3, 2},
      {"2^-1022 - 2^-1022 * 0.5^52", real(kMinNormal + 1), kSub, real(kMinNormal), 0, 1, 0},
      {"2^-1022 / 2", real(kMinNormal), kDiv, 2.0, 0, 0x0008000000000000ull, 0},
      {"a product just below 2^-1022", std::nextafter(1.0, 0.0), kMul, real(kMinNormal), 0, kMinNormal, 0},
      {"a product rounding up to 2^-1022", 1.0 - 2 * k2m53, kMul, real(kMinNormal + 1), kMinNormal,
       kMinNormal, 0},
      {"the largest sum below overflow", 1.7976931348623157e308, kAdd, 0.0, 0x7FEFFFFFFFFFFFFFull,
       0x7FEFFFFFFFFFFFFFull, 0},
      {"max + half its unit overflows", 1.7976931348623157e308, kAdd, std::ldexp(1.0, 970), kInf, kInf, 2},
      {"1.5 * (1 + 2^-52) is a tie", 1.5, kMul, 1.0 + 2 * k2m53, 0x3FF8000000000002ull, 0x3FF8000000000002ull,
       0},
      {"3 * (1 + 2^-52) ties away", 3.0, kMul, 1.0 + 2 * k2m53, 0x4008000000000002ull, 0x4008000000000002ull,
       0},
      {"(1 + 2^-52) * (1 + 2^-52)", 1.0 + 2 * k2m53, kMul, 1.0 + 2 * k2m53, 0x3FF0000000000002ull,
       0x3FF0000000000002ull, 0},
      {"(1 + 3 * 2^-52) * 1.5", 1.0 + 6 * k2m53, kMul, 1.5, 0x3FF8000000000005ull, 0x3FF8000000000004ull, 0},
      {"1 / 3", 1.0, kDiv, 3.0, 0x3FD5555555555555ull, 0x3FD5555555555555ull, 0},
  };
  for (const OpCase& c : cases) {
    // A fresh byte for each row, because an error left from the row before would be kept and hide
    // this one.
    uint8_t pending = 0;
    double r = apply(c.op, c.a, c.b, pending);
    uint64_t expected = per_build(c.software, c.coprocessor);
    // In the rows with a NaN operand the 0 in the coprocessor column means "any NaN", not +0. The
    // sum c.a + c.b is NaN there, which tells these rows from those that really expect 0. Rows
    // such as inf - inf name their exact NaN pattern and take the other branch.
    if (kCoprocessor && expected == 0 && c.error == 13 && std::isnan(c.a + c.b)) {
      EXPECT_TRUE(std::isnan(r)) << c.what;
    } else {
      EXPECT_EQ(bits(r), expected) << c.what << std::hex << " got " << bits(r);
    }
    // The two rule sets can disagree on the error as well: denormal * inf is 0 * inf in quelm,
    // error 13, but an infinite product in quelm87, error 2.
    EXPECT_EQ(pending, kCoprocessor && c.error87 != 0xFF ? c.error87 : c.error) << c.what;
  }
}

// The second operation of each pair would record another number on a clean byte: 13 for NaN + 1, 3
// for 1 / 0. The byte must still show the 3 of 0 / 0 and the 2 of the overflow.
TEST(RealOperations, FirstErrorIsKept) {
  uint8_t pending = 0;
  double nan = divide(0.0, 0.0, pending);
  add(nan, 1.0, pending);
  EXPECT_EQ(pending, 3);
  pending = 0;
  multiply(1e308, 1e308, pending);
  divide(1.0, 0.0, pending);
  EXPECT_EQ(pending, 2);
}

TEST(RealOperations, AgreeWithTheExactResult) {
  // Operands of every size, including those that fall on ties and near the
  // ends of the range. Reference: quelm rounds the exact result on its first
  // dropped bit; quelm87 is the host.
  Random rng{1};
  // The remainder of i by 5 chooses how the operands are shaped, so each shape gets 50000 rounds
  // before unsuitable pairs are dropped; remainder 4 uses them as drawn. The constant seed is
  // there so that a failure can be repeated.
  for (int i = 0; i < 250000; ++i) {
    double a = rng.normal(), b = rng.normal();
    switch (i % 5) {
      case 0:  // near each other: cancellation and ties
        // The mask keeps a's sign and fraction, and the random bits supply only an exponent.
        b = std::ldexp(real((bits(a) & 0x800FFFFFFFFFFFFFull) | (rng.next() & 0x3FF0000000000000ull)), 0);
        // Scales b to between 1 and 2 in size, then to 0 to 55 binary places below a. That range
        // crosses the 53-place limit beyond which quelm stops rounding a sum and returns the
        // larger operand.
        b = std::ldexp(std::ldexp(b, -int(std::ilogb(b))), std::ilogb(a) - int(rng.next() % 56));
        if (std::isnan(b) || b == 0) continue;
        break;
      case 1:  // short mantissas, so that products and sums tie
        // Leaves a with 16 fraction bits and b, on the next line, with 17. With exponents from
        // -100 to 99 a sum can then end exactly on the first dropped bit, which is a tie.
        a = real(bits(a) & 0xFFFFFFF000000000ull);
        b = real(bits(b) & 0xFFFFFFF800000000ull);
        b = std::ldexp(std::ldexp(b, -int(std::ilogb(b))), int(rng.next() % 200) - 100);
        a = std::ldexp(std::ldexp(a, -int(std::ilogb(a))), int(rng.next() % 200) - 100);
        break;
      case 2:  // products and quotients near underflow
        // Both exponents lie between -529 and -500, so the products fall on either side of
        // 2^-1022.
        a = std::ldexp(std::ldexp(a, -int(std::ilogb(a))), -500 - int(rng.next() % 30));
        b = std::ldexp(std::ldexp(b, -int(std::ilogb(b))), -500 - int(rng.next() % 30));
        break;
      case 3:  // sums at either end of the range
        // Puts a within three binades of the top or the bottom of the range and b at most two
        // below it, so that sums overflow and differences drop under 2^-1022. At the bottom a can
        // become denormal, and the filter after the switch drops it.
        a = std::ldexp(std::ldexp(a, -int(std::ilogb(a))), (rng.next() & 1 ? 1023 : -1022) - int(rng.next() % 3));
        b = std::ldexp(std::ldexp(b, -int(std::ilogb(b))), std::ilogb(a) - int(rng.next() % 3));
        break;
      default:
        break;
    }
    // The checks below rely on normal operands: the error is then 2 exactly when the result is
    // infinite. A zero divisor would record 3 instead, and ilogb has no useful exponent for 0.
    if (std::fpclassify(a) != FP_NORMAL || std::fpclassify(b) != FP_NORMAL) continue;
    for (Op op : {kAdd, kSub, kMul, kDiv}) {
      uint8_t pending = 0;
      double r = apply(op, a, b, pending);
      double expected;
      if (kCoprocessor) {
        expected = op == kAdd ? a + b : op == kSub ? a - b : op == kMul ? a * b : a / b;
        // Looks idle but turns -0 into +0, because -0 == 0 holds and the operations return only
        // +0.
        if (expected == 0) expected = 0.0;
      } else {
        quad qa = a, qb = b;
        int diff = std::abs(std::ilogb(a) - std::ilogb(b));
        // Past 53 places the rule is not "round the exact result" but "take the larger operand",
        // so the rounding oracle must be bypassed. When b is the larger one in a subtraction, the
        // result is -b.
        if ((op == kAdd || op == kSub) && diff > 53) {
          expected = std::ilogb(a) > std::ilogb(b) ? a : (op == kSub ? -b : b);
        } else {
          quad exact = op == kAdd ? qa + qb : op == kSub ? qa - qb : op == kMul ? qa * qb : qa / qb;
          expected = round_software(exact);
        }
      }
      ASSERT_EQ(bits(r), bits(expected)) << std::hexfloat << a << ' ' << char(op) << ' ' << b;
      // An underflow to 0 is silent; only an infinite result records an error.
      ASSERT_EQ(pending, std::isinf(expected) ? 2 : 0) << std::hexfloat << a << ' ' << char(op) << ' ' << b;
    }
  }
}

TEST(PendingError, RecordedInTheWorkspaceAndRaisedOnce) {
  // The workspace byte: the first error stays; the check raises it and
  // clears it, so the next check passes.
  std::vector<uint8_t> memory(65536 + 16, 0);
  Segment work(memory.data(), 0x1000);
  // Records 3; the overflow on the next line would record 2 and must not replace it.
  divide(1.0, 0.0, pending_byte(work));
  multiply(1e308, 1e308, pending_byte(work));
  EXPECT_EQ(work.byte(ws::kPendingError), 3);
  // A catch block instead of EXPECT_THROW, so that the number and kind carried by the failure can
  // be examined. ADD_FAILURE runs only if check_pending returns normally.
  try {
    check_pending(work);
    ADD_FAILURE() << "no error raised";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, 3);
    EXPECT_EQ(f.kind, FailureKind::kRaise);
  }
  EXPECT_EQ(work.byte(ws::kPendingError), 0);
  EXPECT_NO_THROW(check_pending(work));
  // Here the recorded overflow is dropped by clear_pending, so the following check has nothing to
  // raise.
  add(1e308, 1e308, pending_byte(work));
  clear_pending(work);
  EXPECT_NO_THROW(check_pending(work));
}

// Zeros must come out as +0 even when the sign bit was set on the way in. The NaN used here has
// its sign bit set, yet sign_of must give 0 for it, so the sign cannot simply be read from that
// bit.
TEST(RealOperations, NegateAbsoluteAndSign) {
  EXPECT_EQ(bits(negate(0.0)), 0u);
  EXPECT_EQ(bits(negate(-0.0)), 0u);
  EXPECT_EQ(negate(2.5), -2.5);
  EXPECT_EQ(bits(negate(real(kDenormal))), per_build(0, 0x8000000000000001ull));
  EXPECT_EQ(absolute(-3.0), 3.0);
  EXPECT_EQ(bits(absolute(-0.0)), 0u);
  struct {
    double x;
    int32_t sign;
  } signs[] = {{-2.0, -1}, {3.0, 1}, {0.0, 0}, {-0.0, 0}, {real(kNaNSoftware), 0}, {real(kMinusInf), -1},
               {real(kDenormal), kCoprocessor ? 1 : 0}};
  for (auto& s : signs) EXPECT_EQ(sign_of(s.x), s.sign) << s.x;
}

// Rounds down, not toward zero: -0.5 gives -1 and -2.5 gives -3. From 2^52 upward a double has no
// fraction bits, so 4503599627370497 must pass through unchanged.
TEST(RealConversions, IntegerPart) {
  struct {
    double x;
    double expected;
  } cases[] = {{-0.5, -1.0}, {-2.5, -3.0}, {2.5, 2.0}, {-1.0, -1.0}, {0.25, 0.0}, {-0.0, 0.0},
               {4503599627370497.0, 4503599627370497.0}, {-1e300, -1e300}, {real(kInf), real(kInf)}};
  for (auto& c : cases) EXPECT_EQ(bits(integer_part(c.x)), bits(c.expected)) << c.x;
  // The floor of a tiny negative number is -1 in quelm87, but quelm sees the denormal as 0 and
  // gives 0.
  EXPECT_EQ(bits(integer_part(-real(kDenormal))), per_build(0, bits(-1.0)));
  EXPECT_TRUE(std::isnan(integer_part(real(kNaNSoftware))));
}

// Halves go away from zero, so 2.5 gives 3 and -0.5 gives -1. The row 0.49999999999999994 catches
// an implementation that adds 0.5 in host arithmetic, where the sum rounds up to 1. The lower
// limit is uneven: -2147483647.5 is accepted, while -2147483647.75 gives status 2 although its
// nearest integer would fit. A plain range check after rounding would break that row.
TEST(RealConversions, Rounding) {
  struct {
    double x;
    uint8_t status;
    int32_t expected;
  } cases[] = {
      {2.5, 0, 3},
      {-2.5, 0, -3},
      {2.4999, 0, 2},
      {0.49999999999999994, 0, 0},
      {-0.5, 0, -1},
      {-2147483647.5, 0, -2147483647 - 1},
      {-2147483648.0, 0, -2147483647 - 1},
      {2147483647.4, 0, 2147483647},
      {2147483647.5, 2, 0},
      {-2147483647.75, 2, 0},
      {-2147483648.25, 2, 0},
      {1e10, 2, 0},
      {real(kInf), 2, 0},
      {real(kMinusInf), 2, 0},
      {real(kNaNSoftware), 2, 0},
      {real(kDenormal), 0, 0},
  };
  for (auto& c : cases) {
    int32_t out = 0;
    EXPECT_EQ(round_to_integer(c.x, out), c.status) << c.x;
    // Failing rows have no meaningful expected value, so the output is compared only when the
    // status is 0.
    if (c.status == 0) {
      EXPECT_EQ(out, c.expected) << c.x;
    }
  }
}

// Cutting toward zero happens before the range matters, so the limits are wider than for rounding:
// 2147483647.9 and -2147483648.9 still fit, and 2147483648.0 and -2147483649.0 are the first whole
// numbers to fail.
TEST(RealConversions, Truncation) {
  struct {
    double x;
    uint8_t status;
    int32_t expected;
  } cases[] = {
      {2.9, 0, 2},          {-2.9, 0, -2},         {2147483647.9, 0, 2147483647},
      {2147483648.0, 2, 0}, {-2147483648.9, 0, -2147483647 - 1}, {-2147483649.0, 2, 0},
      {3e9, 2, 0},          {real(kNaNSoftware), 2, 0}, {real(kInf), 2, 0},
  };
  for (auto& c : cases) {
    int32_t out = 0;
    EXPECT_EQ(truncate_to_integer(c.x, out), c.status) << c.x;
    if (c.status == 0) {
      EXPECT_EQ(out, c.expected) << c.x;
    }
  }
}

}  // namespace
}  // namespace quelm::test
