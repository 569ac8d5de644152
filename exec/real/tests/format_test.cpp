// Number to text: format real, list real, format integer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "exec/real/number.h"
#include "exec/real/tests/real_test_util.h"

namespace quelm::test {
namespace {

// Checks the text made from reals and integers against fixed rows, against the host's exact
// decimal expansion, and by reading it back. The random tests also hold the length to
// kFormatCapacity. They cut a leading minus before calling read and therefore compare with
// absolute(x).
struct FormatCase {
  double x;
  int digits;
  bool listing;
  const char* text;
};

// The layout is chosen after rounding: at two digits 99.5 becomes 100, which needs three places,
// and prints as 1.0E+2, while 10.0 stays 10. Digit counts above 18 act as 18, and at 18 the digits
// are cut, not rounded: 0.1 ends in 005 although the next digit is 5. The listing flag adds ".0"
// to whole numbers in fixed form.
TEST(FormatReal, Table) {
  const FormatCase cases[] = {
      {123.456, 15, false, "123.456"},
      {100.0, 15, false, "100"},
      {100.0, 15, true, "100.0"},
      {1e14, 15, false, "100000000000000"},
      {1e15, 15, false, "1.0E+15"},
      {1e15, 15, true, "1.0E+15"},
      {0.0001, 15, false, "0.0001"},
      {0.00001, 15, false, "1.0E-5"},
      {1.0 / 3, 15, false, "0.333333333333333"},
      {2.0 / 3, 15, false, "0.666666666666667"},
      {-2.5, 15, false, "-2.5"},
      {0.05, 15, false, "0.05"},
      {0.1, 15, false, "0.1"},
      {999999999999999.5, 15, false, "1.0E+15"},
      {1.7976931348623157e308, 15, false, "1.79769313486232E+308"},
      {0x1p-1022, 15, false, "2.2250738585072E-308"},
      {2147483648.0, 15, true, "2147483648.0"},
      {1234567, 6, false, "1.23457E+6"},
      {123456.7, 6, false, "123457"},
      {99.5, 2, false, "1.0E+2"},
      {100.0, 2, false, "1.0E+2"},
      {10.0, 2, false, "10"},
      {0.999, 2, false, "1"},
      {0.1, 17, false, "0.10000000000000001"},
      {0.1, 18, false, "0.100000000000000005"},
      {-0x1p-1022, 18, false, "-2.22507385850720138E-308"},
      {5e-324 * 0 + 4.9406564584124654e-324, 15, false, "0"},
      {-0.0, 15, false, "0"},
      {0.0, 15, true, "0.0"},
      {1e100, 15, false, "1.0E+100"},
      {1.5e-100, 15, false, "1.5E-100"},
      {0.00012345, 15, false, "0.00012345"},
      {0.000123456789012345678, 15, false, "1.23456789012346E-4"},
      {123456789012345678.0, 18, false, "123456789012345680"},
      {0.5, 1, false, "0.5"},
      {1.0 / 3, 40, false, "0.333333333333333314"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(format(c.x, c.digits, c.listing), c.text) << c.x << " P=" << c.digits;
}

// A NaN prints without a sign even if its sign bit is set, and listing adds no ".0" to INF or NaN.
// The denormal prints as 0 under both rule sets.
TEST(FormatReal, SpecialBitPatterns) {
  struct {
    uint64_t b;
    const char* text;
    const char* listed;
  } cases[] = {
      {0x0000000000000001ull, "0", "0.0"},
      {0x8000000000000000ull, "0", "0.0"},
      {0x7FF0000000000000ull, "INF", "INF"},
      {0xFFF0000000000000ull, "-INF", "-INF"},
      {0xFFFFFFFFFFFFFFFFull, "NaN", "NaN"},
      {0x7FF8000000000000ull, "NaN", "NaN"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(format(real(c.b), 15), c.text);
    EXPECT_EQ(format(real(c.b), 15, true), c.listed);
  }
}

// The first `n` digits of the exact decimal value of |x|, from the host's
// exact printf.
std::string exact_digits(double x, int n) {
  // A normal double has at most 767 significant decimal digits, so 800 decimals show it without
  // rounding. The longest text is about 808 characters, within the buffer.
  char buf[900];
  std::snprintf(buf, sizeof buf, "%.800e", std::fabs(x));
  std::string d;
  for (char* p = buf; *p != 'e' && int(d.size()) < n; ++p)
    if (*p >= '0' && *p <= '9') d += *p;
  return d;
}

TEST(FormatReal, DigitsAreTheExactValueTruncated) {
  // At P = 18 the digits stand as the exact value's first 18; at P = 17 a
  // formatted real always reads back to itself.
  Random rng{11};
  for (int i = 0; i < 50000; ++i) {
    double x = rng.normal();
    std::string t = format(x, 18);
    ASSERT_LE(t.size(), kFormatCapacity);
    std::string digits;
    size_t e = t.find('E');
    // Stops at the E so that the exponent's digits are not taken for digits of the number.
    for (size_t j = 0; j < (e == std::string::npos ? t.size() : e); ++j)
      if (t[j] >= '0' && t[j] <= '9') digits += t[j];
    size_t first = digits.find_first_not_of('0');
    digits = digits.substr(first);
    std::string exact = exact_digits(x, 18);
    ASSERT_EQ(digits, exact.substr(0, digits.size())) << t;
    // Trailing zeros may be left out of the text, so 2.5 yields only "25". Whatever the exact
    // expansion holds beyond that, up to 18 digits, must then be zeros.
    ASSERT_EQ(exact.find_first_not_of('0', digits.size()), std::string::npos) << t;

    std::string s = format(x, 17);
    NumberRead r = read(s[0] == '-' ? s.substr(1) : s);
    // Text without a point or exponent, such as "100", can be read as an integer and is converted
    // before comparing.
    double back = r.kind == NumberKind::kInteger ? double(r.integer) : r.real;
    ASSERT_EQ(bits(back), bits(absolute(x))) << s;
  }
}

// Takes the fewest digits that read back to the same value: 0.1 manages with 15, 0.1 + 0.7 needs
// 16, and 0.30000000000000004 needs 17.
TEST(ListReal, ShortestOfFifteenToSeventeen) {
  struct {
    double x;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {100.0, "100.0"},
      {5.0, "5.0"},
      {1e15, "1.0E+15"},
      {1.7976931348623157e308, "1.7976931348623157E+308"},
      {0.1 + 0.7, "0.7999999999999999"},
      {-2.5, "-2.5"},
      {123456789012345.6, "123456789012345.6"},
      {0.0, "0.0"},
  };
  for (auto& c : cases) EXPECT_EQ(listed(c.x), c.text);
  Random rng{5};
  for (int i = 0; i < 50000; ++i) {
    double x = rng.normal();
    std::string t = listed(x);
    ASSERT_LE(t.size(), kFormatCapacity);
    NumberRead r = read(t[0] == '-' ? t.substr(1) : t);
    // This is why whole numbers are listed with ".0": without it 100 would come back as an
    // integer.
    ASSERT_EQ(r.kind, NumberKind::kReal) << t;
    ASSERT_EQ(bits(r.real), bits(absolute(x))) << t;
  }
}

TEST(ListReal, Subnormals) {
  double tiny = real(0x00000000000007E8ull);
  if (kCoprocessor) {
    std::string t = listed(tiny);
    EXPECT_EQ(t, "9.99988867182683E-321");
    EXPECT_EQ(bits(read(t).real), bits(tiny));
    EXPECT_EQ(listed(-real(1)), "-4.94065645841247E-324");
  } else {
    EXPECT_EQ(listed(tiny), "0.0");
  }
}

TEST(FormatInteger, Table) {
  struct {
    int32_t n;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (auto& c : cases) {
    // Eleven characters hold "-2147483648". The returned length delimits the text, so no
    // terminator is relied on.
    char out[12];
    EXPECT_EQ(std::string(out, format_integer(c.n, out)), c.text);
    EXPECT_EQ(std::string(out, str_integer(c.n, out)), c.text);
  }
}

}  // namespace
}  // namespace quelm::test
