// Text to number: the decimal reader, "$" and "%" constants, VAL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exec/real/number.h"
#include "exec/real/tests/real_test_util.h"
#include "exec/real/tests/strtod_oracle.h"

namespace quelm::test {
namespace {

// Checks the number readers against two kinds of expectation: fixed tables of texts with known
// results, and values that the host's own conversions give for generated texts. Where the two
// builds round differently, a case carries two results and per_build picks the one for the build
// under test. Where rounding matters, reals are compared as bit patterns, so an error in the last
// place or a zero of the wrong sign shows. The tests go from single unsigned numbers, decimal and
// then hex and binary, up to whole strings with signs, blanks and words.
struct ReadCase {
  const char* text;
  NumberKind kind;
  uint64_t software;     // the bits of the real, or the integer
  uint64_t coprocessor;  // quelm87
  uint8_t status;
  // Offset of the first character not read, checked on failures too: "1e+" stops at 3, where an
  // exponent digit had to come, and "." at 0.
  size_t end;
  // When set, a point is not part of the number: "12.5" ends at 2 as the integer 12 and ".5"
  // fails. Digits too many for 32 bits still give a real.
  bool integer_only = false;
};

constexpr NumberKind kI = NumberKind::kInteger;
constexpr NumberKind kR = NumberKind::kReal;

// A whole number without point or exponent is an integer up to 2147483647 and a real from
// 2147483648 on; "1e5" and "1." are reals whatever their value. 9007199254740993 lies half way
// between ...992 and ...994: the software rule takes ...994, away from zero, the coprocessor
// ...992, whose last bit is even.
TEST(ReadNumber, Table) {
  const ReadCase cases[] = {
      {"2147483647", kI, 2147483647, 2147483647, 0, 10},
      {"2147483648", kR, 0x41E0000000000000ull, 0x41E0000000000000ull, 0, 10},
      {"3000000000", kR, 0x41E65A0BC0000000ull, 0x41E65A0BC0000000ull, 0, 10},
      {"0000000000000000000012", kI, 12, 12, 0, 22},
      {"100000", kI, 100000, 100000, 0, 6},
      {"1e5", kR, 0x40F86A0000000000ull, 0x40F86A0000000000ull, 0, 3},
      {"1.0", kR, 0x3FF0000000000000ull, 0x3FF0000000000000ull, 0, 3},
      {"1.", kR, 0x3FF0000000000000ull, 0x3FF0000000000000ull, 0, 2},
      {".5", kR, 0x3FE0000000000000ull, 0x3FE0000000000000ull, 0, 2},
      {"0.1", kR, 0x3FB999999999999Aull, 0x3FB999999999999Aull, 0, 3},
      {"0.0", kR, 0, 0, 0, 3},
      {"0e309", kR, 0, 0, 0, 5},
      {"1e308", kR, 0x7FE1CCF385EBC8A0ull, 0x7FE1CCF385EBC8A0ull, 0, 5},
      {"1.7976931348623158e308", kR, 0x7FEFFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFFull, 0, 22},
      {"1.7976931348623159e308", kR, 0x7FF0000000000000ull, 0x7FF0000000000000ull, 2, 22},
      {"1e309", kR, 0x7FF0000000000000ull, 0x7FF0000000000000ull, 2, 5},
      {"1e6552", kR, 0x7FF0000000000000ull, 0x7FF0000000000000ull, 2, 6},
      {"1e-6553", kR, 0, 0, 2, 6},
      {"1e6553", kR, 0, 0, 2, 5},
      {"1e-341", kR, 0, 0, 0, 6},
      {"1e23", kR, 0x44B52D02C7E14AF7ull, 0x44B52D02C7E14AF6ull, 0, 4},
      {"9007199254740993", kR, 0x4340000000000001ull, 0x4340000000000000ull, 0, 16},
      {"9007199254740995", kR, 0x4340000000000002ull, 0x4340000000000002ull, 0, 16},
      {"9007199254740993.0000000000000000000000001", kR, 0x4340000000000001ull, 0x4340000000000001ull, 0, 42},
      {"1e-320", kR, 0, 0x00000000000007E8ull, 0, 6},
      {"2.2250738585072011e-308", kR, 0, 0x000FFFFFFFFFFFFFull, 0, 23},
      {"2.2250738585072014e-308", kR, 0x0010000000000000ull, 0x0010000000000000ull, 0, 23},
      {"2.2250738585072011978e-308", kR, 0, 0x0010000000000000ull, 0, 26},
      {"2.2250738585072013213e-308", kR, 0x0010000000000000ull, 0x0010000000000000ull, 0, 26},
      {"4.9406564584124654e-324", kR, 0, 1, 0, 23},
      {"2.4703282292062328e-324", kR, 0, 1, 0, 23},
      {"2.4703282292062327e-324", kR, 0, 0, 0, 23},
      {"1e+", kR, 0, 0, 115, 3},
      {"1ex", kR, 0, 0, 115, 2},
      {"1e-x", kR, 0, 0, 115, 3},
      {".", kR, 0, 0, 114, 0},
      {".e5", kR, 0, 0, 114, 0},
      {"", kR, 0, 0, 114, 0},
      {"x", kR, 0, 0, 114, 0},
      {".5", kR, 0, 0, 114, 0, true},
      {"12.5", kI, 12, 12, 0, 2, true},
      {"99999999999", kR, 0x42374876E7FF0000ull, 0x42374876E7FF0000ull, 0, 11, true},
      {"1.5e3x", kR, 0x4097700000000000ull, 0x4097700000000000ull, 0, 5},
      {"12+3", kI, 12, 12, 0, 2},
      {"7 ", kI, 7, 7, 0, 1},
      {"1.5.5", kR, 0x3FF8000000000000ull, 0x3FF8000000000000ull, 0, 3},
      {"123456789012345678901234567890", kR, 0x45F8EE90FF6C373Eull, 0x45F8EE90FF6C373Eull, 0, 30},
      {"0.000000000000000000000000000001", kR, 0x39B4484BFEEBC2A0ull, 0x39B4484BFEEBC2A0ull, 0, 32},
  };
  for (const ReadCase& c : cases) {
    NumberRead r = read(c.text, c.integer_only);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.end, c.end) << c.text;
    // A failed read promises no kind or value, so only its status and end count. The exception is
    // value_overflow, where the result is still compared, as with the infinity expected of
    // "1e309".
    if (c.status != 0 && !r.value_overflow) continue;
    EXPECT_EQ(r.kind, c.kind) << c.text;
    uint64_t expected = per_build(c.software, c.coprocessor);
    if (c.kind == kI) {
      EXPECT_EQ(r.integer, int32_t(expected)) << c.text;
    } else {
      EXPECT_EQ(bits(r.real), expected) << c.text << std::hex << " got " << bits(r.real);
    }
  }
}

// Gives precision + 1 significant digits, one of them before the point. The buffer must hold these
// with point and exponent, as snprintf cuts off what does not fit; 800, the largest precision used
// here, fits.
std::string digits_of(long double x, int precision) {
  char buf[900];
  std::snprintf(buf, sizeof buf, "%.*Le", precision, x);
  return buf;
}

// The seed is fixed, so a failing text comes up again in the next run.
TEST(ReadNumber, AgreesWithTheOracle) {
  Random rng{3};
  for (int i = 0; i < 30000; ++i) {
    // read_number gets no signs: read_value takes them off before it calls the reader.
    double x = absolute(rng.normal());
    std::string texts[4];
    char buf[64];
    // 17 significant digits identify a double, so this text must read back as x itself.
    std::snprintf(buf, sizeof buf, "%.17g", x);
    texts[0] = buf;
    // With 1 to 16 digits the text is mostly a neighbour of x rather than x, and can even leave
    // the range: 1.7e308 at one digit becomes 2e+308, which reads as infinity.
    std::snprintf(buf, sizeof buf, "%.*g", int(1 + rng.next() % 16), x);
    texts[1] = buf;
    // the point half way to the next double, exactly, and a hair above it
    double next = std::nextafter(x, HUGE_VAL);
    // The casts come before the addition because the midpoint needs one bit more than a double
    // has; added as doubles, the sum would be rounded back to a double.
    long double half = ((long double)x + (long double)next) / 2;
    texts[2] = digits_of(half, 120);
    texts[3] = digits_of(half, 120);
    // The text has 121 significant digits, so after 700 zeros the 1 is digit 822. A reader that
    // just dropped the digits it does not keep would miss it.
    texts[3].insert(texts[3].find('e'), std::string(700, '0') + "1");
    for (const std::string& t : texts) {
      if (std::isinf(next) || t.empty()) continue;
      NumberRead r = read(t);
      // A short text without point or exponent can come back as an integer; every int32_t converts
      // to double exactly.
      double value = r.kind == NumberKind::kInteger ? double(r.integer) : r.real;
      double expected = strtod_oracle(t);
      ASSERT_EQ(r.end, t.size()) << t;
      ASSERT_EQ(bits(value), bits(expected)) << t;
      // Only infinity reports an overflow. A text too small for the build's range reads as 0 with
      // status 0.
      ASSERT_EQ(r.status, std::isinf(expected) ? 2 : 0) << t;
    }
  }
}

TEST(ReadNumber, LongDigitStrings) {
  // 768 significant digits decide; any non-zero digit after them counts.
  std::string half = "9007199254740993";  // exactly between two doubles
  std::string zeros(800, '0');
  // The 16 digits of half, 751 zeros and a 1 make 768 digits, so that 1 is the last one kept;
  // after 800 zeros it is digit 817 and can only count as "something non-zero follows". Either way
  // it lifts the value off the tie, and both builds round up. The last two cases have digits and
  // exponent cancelling: 1e800 times 1e-800 is 1, and 1e-301 times 1e300 is 0.1.
  struct {
    std::string text;
    uint64_t software, coprocessor;
  } cases[] = {
      {half + "." + zeros, 0x4340000000000001ull, 0x4340000000000000ull},
      {half + "." + zeros + "1", 0x4340000000000001ull, 0x4340000000000001ull},
      {half + "." + std::string(751, '0') + "1", 0x4340000000000001ull, 0x4340000000000001ull},
      {"0." + zeros + "1", 0, 0},
      {"1" + zeros + "e-800", 0x3FF0000000000000ull, 0x3FF0000000000000ull},
      {"0." + std::string(300, '0') + "1e300", 0x3FB999999999999Aull, 0x3FB999999999999Aull},
  };
  for (auto& c : cases) {
    NumberRead r = read(c.text);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.end, c.text.size());
    EXPECT_EQ(bits(r.real), per_build(c.software, c.coprocessor)) << c.text.substr(0, 40);
  }
}

TEST(ReadNumber, ExactDecimalsAtTheEndsOfTheRange) {
  // Exact decimal expansions (long double holds these points exactly, and
  // the host prints them exactly) of the points where the rules meet.
  const long double half_smallest = std::ldexp(1.0L, -1075);
  // The largest real is 2^1024 - 2^971 and its last place is worth 2^971, so half a unit more
  // gives 2^1024 - 2^970.
  const long double max_and_a_half = std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970);
  // Just below 2^-1022, 53-bit numbers are 2^-1075 apart. This point is half a step under 2^-1022,
  // the lowest value that the software rule still rounds up to it.
  const long double under_normal = std::ldexp(1.0L, -1022) - std::ldexp(1.0L, -1076);
  // Subnormals are 2^-1074 apart, so this is the coprocessor's tie between the largest subnormal
  // and 2^-1022, which wins as the even one. For the software rule it is a 53-bit number already,
  // too small to keep, hence 0.
  const long double under_normal_2 = std::ldexp(1.0L, -1022) - std::ldexp(1.0L, -1075);
  constexpr uint64_t kInf = 0x7FF0000000000000ull, kMax = 0x7FEFFFFFFFFFFFFFull, kMin = 0x0010000000000000ull;
  struct {
    const char* what;
    long double x;
    const char* more;  // digits appended to the exact expansion
    uint64_t software, coprocessor;
  } cases[] = {
      {"2^-1075: a tie between 0 and the smallest subnormal", half_smallest, "", 0, 0},
      {"just above 2^-1075", half_smallest, "1", 0, 1},
      {"just below 2^-1075", std::nextafter(half_smallest, 0.0L), "", 0, 0},
      {"the largest real and a half unit: a tie", max_and_a_half, "", kInf, kInf},
      {"just below that", std::nextafter(max_and_a_half, 0.0L), "", kMax, kMax},
      {"2^-1022 - 2^-1076", under_normal, "", kMin, kMin},
      {"just below 2^-1022 - 2^-1076", std::nextafter(under_normal, 0.0L), "", 0, kMin},
      {"2^-1022 - 2^-1075", under_normal_2, "", 0, kMin},
  };
  for (auto& c : cases) {
    std::string t = digits_of(c.x, 800);
    size_t e = t.find('e');
    // The digits go in before the exponent, behind the 801 printed ones. 2^-1075 has 752
    // significant digits, so the printed text holds it whole and an added 1 puts the value
    // strictly above it.
    t.insert(e, c.more);
    NumberRead r = read(t);
    uint64_t expected = per_build(c.software, c.coprocessor);
    EXPECT_EQ(bits(r.real), expected) << c.what;
    EXPECT_EQ(r.status, expected == kInf ? 2 : 0) << c.what;
    EXPECT_EQ(r.end, t.size()) << c.what;
  }
}

// Up to 8 hex or 32 binary digits fit, leading zeros not counted, and the pattern is taken as
// two's complement: FFFFFFFF is -1. One digit too many fails with end at that digit, so
// "123456789" gives 8; a character that is no digit just ends the number.
TEST(ReadRadix, HexAndBinary) {
  struct {
    const char* text;
    bool hex;
    uint8_t status;
    int32_t value;
    size_t end;
  } cases[] = {
      {"ff", true, 0, 255, 2},
      {"FF", true, 0, 255, 2},
      {"FFFFFFFF", true, 0, -1, 8},
      {"000000000001", true, 0, 1, 12},
      {"123456789", true, 114, 0, 8},
      {"", true, 114, 0, 0},
      {"g", true, 114, 0, 0},
      {"7fffffffz", true, 0, 0x7FFFFFFF, 8},
      {"101", false, 0, 5, 3},
      {"1012", false, 0, 5, 3},
      {"11111111111111111111111111111111", false, 0, -1, 32},
      {"111111111111111111111111111111111", false, 114, 0, 32},
      {"0000000000000000000000000000000000001", false, 0, 1, 37},
      {"", false, 114, 0, 0},
      {"2", false, 114, 0, 0},
  };
  for (auto& c : cases) {
    size_t n = std::strlen(c.text);
    const uint8_t* t = reinterpret_cast<const uint8_t*>(c.text);
    NumberRead r = c.hex ? read_hex(t, n) : read_binary(t, n);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.end, c.end) << c.text;
    // The kind is an integer even when the read fails.
    EXPECT_EQ(r.kind, NumberKind::kInteger);
    if (c.status == 0) {
      EXPECT_EQ(r.integer, c.value) << c.text;
    }
  }
}

// The literal "\xAF" "10" is split because a hex escape would otherwise take in the digits after
// it. "1\0" is built with its length, so that the zero byte counts as a character behind the
// number.
TEST(Val, WholeString) {
  struct {
    std::string text;
    uint8_t error;
    double value;
  } cases[] = {
      {" -12.5 ", 0, -12.5},
      {"- %101", 0, -5.0},
      {"-0", 0, 0.0},
      {"+7", 0, 7.0},
      {"$ff", 0, 255.0},
      {"-$FFFFFFFF", 0, 1.0},
      {"\xAF" "10", 0, 16.0},
      {"pi", 0, 3.141592653589793},
      {"  PI  ", 0, 3.141592653589793},
      {"-True", 0, -1.0},
      {"false", 0, 0.0},
      {"1e5", 0, 100000.0},
      {"1 2", 1, 0},
      {"1e", 1, 0},
      {"12x", 1, 0},
      {"", 1, 0},
      {"   ", 1, 0},
      {"-", 1, 0},
      {"--1", 1, 0},
      {"pix", 1, 0},
      {"$", 1, 0},
      {"$123456789", 1, 0},
      {".", 1, 0},
      {std::string("1\r"), 1, 0},
      {std::string("1\0", 2), 1, 0},
      {"1e309", 2, 0},
      {"-1e309", 2, 0},
      {"1e9999", 2, 0},
      {"1e-9999", 2, 0},
  };
  for (auto& c : cases) {
    ValueRead v = value_of(c.text);
    EXPECT_EQ(v.error, c.error) << '"' << c.text << '"';
    if (c.error == 0) {
      // Comparing bits makes "-0" prove that negating zero gives plain zero, which == could not
      // tell from -0.0.
      EXPECT_EQ(bits(v.value), bits(c.value)) << '"' << c.text << '"';
    }
  }
}

// The words come from the table passed in, whatever their case, and the English ones mean nothing
// beside it: "true" fails here.
TEST(Val, WordsOfAnotherKeywordTable) {
  const NumberWords words{"wahr", "falsch", "pi"};
  const std::string text = " -WAHR";
  ValueRead v = val(reinterpret_cast<const uint8_t*>(text.data()), text.size(), words);
  EXPECT_EQ(v.error, 0);
  EXPECT_EQ(v.value, -1.0);
  const std::string english = "true";
  v = val(reinterpret_cast<const uint8_t*>(english.data()), english.size(), words);
  EXPECT_EQ(v.error, 1);
}

TEST(ReadValue, StopsBehindTheItem) {
  // numeric INPUT reads one item and looks at what follows itself
  const std::string text = "  3 4";
  ValueRead v = read_value(reinterpret_cast<const uint8_t*>(text.data()), text.size(), kEnglishNumberWords);
  EXPECT_EQ(v.error, 0);
  EXPECT_EQ(v.value, 3.0);
  // Counted from the start of the text: two blanks and the digit. The blank and the 4 behind them
  // are no error here, while val would refuse them.
  EXPECT_EQ(v.end, 3u);
  const std::string word = "abc";
  v = read_value(reinterpret_cast<const uint8_t*>(word.data()), word.size(), kEnglishNumberWords);
  EXPECT_EQ(v.error, 1);
}

}  // namespace
}  // namespace quelm::test
