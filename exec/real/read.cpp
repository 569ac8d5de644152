// Text to number.
//
// A decimal number is converted correctly rounded: the exact decimal value
// rounded once to 53 bits, exact ties by the build's rule (away from zero in
// quelm, to even in quelm87), and in quelm a value whose rounding lies below
// 2^-1022 becomes 0. Three ways lead there, each exact where it is taken:
// - short numbers: one operation of this build's arithmetic on two exact
//   doubles (digits below 2^53, a power of ten up to 10^22);
// - up to 19 leading digits times a 64-bit power of five, when the error
//   bound of that product leaves no doubt about the rounding;
// - otherwise a comparison of the exact value (800 significant digits, and
//   whether a non-zero digit follows) with the half-way point, in big
//   integers.
#include <bit>

#include "exec/real/bigint.h"
#include "exec/real/number.h"
#include "exec/real/real.h"
#include "exec/real/real_internal.h"

namespace quelm {

using namespace real_bits;
using real_detail::BigInt;
using u128 = unsigned __int128;

namespace {

struct Pow5 {
  uint64_t mantissa;
  int16_t exponent;
};
#include "exec/real/pow5_table.inc"

constexpr double kExactPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr int kLongestExponent = 6552;
// Significant digits that decide a rounding, and whether a non-zero digit
// follows them: a point half way between two neighbours has at most 767 of
// them in the IEEE range, and 769 just under 2^-1022, where quelm rounds to
// 53 bits before it drops the value.
constexpr size_t kMaxDigits = 800;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The parts of a decimal number as the scanner found them.
struct Decimal {
  uint64_t w = 0;        // the first (up to 19) significant digits
  int64_t exponent = 0;  // value = (w + tail) * 10^exponent
  size_t digits = 0;     // significant digits in all
  bool tail = false;     // a non-zero digit after the first 19
  size_t point = 0;      // index of the "." (length when there is none)
  size_t last = 0;       // index behind the last mantissa digit
};

// The bits of a positive real m * 2^e (m <= 2^53, any exponent),
// rounded already: the range rules of this build. Underflow is silent;
// overflow gives +inf with `overflow` set.
double finish(uint64_t m, int e, bool& overflow) {
  if (m == 0) return 0.0;
  int top = 63 - std::countl_zero(m);  // bit index of the leading 1
  if (top > 52) {                      // a carry out of the rounding: m = 2^53
    m >>= 1;
    ++e;
    --top;
  }
  int unbiased = e + top;
  if (unbiased > 1023) {
    overflow = true;
    return from_bits(kInfinity);
  }
  if (unbiased >= -1022) return from_bits(uint64_t(unbiased + 1023) << 52 | ((m << (52 - top)) & kFraction));
  if constexpr (kCoprocessor) {
    // Subnormal: the rounding was made at 2^-1074.
    return from_bits(m << (e + 1074));
  } else {
    return 0.0;
  }
}

// The weight of the last kept bit for a value whose leading bit has weight
// 2^unbiased: 53 bits in quelm; in quelm87 no bit below 2^-1074.
int last_bit(int unbiased) {
  int e = unbiased - 52;
  if constexpr (kCoprocessor) {
    if (e < -1074) e = -1074;
  }
  return e;
}

// The decision at a half-way point: the exact value compared with it.
// Above: up. Below: down. Equal: the build's tie rule.
bool round_up(int comparison, uint64_t m_below) {
  if (comparison != 0) return comparison > 0;
  if constexpr (kCoprocessor) {
    return (m_below & 1) != 0;
  } else {
    return true;
  }
}

// Compares the exact value of the text with (2h + 1) * 2^(e - 1), the point
// half way between h * 2^e and (h + 1) * 2^e.
int compare_with_half(const uint8_t* text, const Decimal& d, uint64_t h, int e) {
  // Up to kMaxDigits significant digits into D; value = D * 10^q (+ a tail).
  BigInt big;
  big.assign(0);
  size_t taken = 0;
  bool tail = false;
  uint32_t chunk = 0;
  unsigned in_chunk = 0;
  bool started = false;
  for (size_t i = 0; i < d.last; ++i) {
    if (i == d.point) continue;
    unsigned digit = unsigned(text[i] - '0');
    if (!started && digit == 0) continue;
    started = true;
    if (taken == kMaxDigits) {
      if (digit != 0) {
        tail = true;
        break;
      }
      continue;
    }
    chunk = chunk * 10 + digit;
    ++taken;
    if (++in_chunk == 9) {
      big.multiply_add(1000000000u, chunk);
      chunk = 0;
      in_chunk = 0;
    }
  }
  if (in_chunk != 0) {
    uint32_t scale = 1;
    for (unsigned i = 0; i < in_chunk; ++i) scale *= 10;
    big.multiply_add(scale, chunk);
  }
  // d.exponent belongs to the first 19 digits; move it to the taken ones.
  int64_t q = d.exponent - int64_t(taken) + int64_t(d.digits < 19 ? d.digits : 19);

  BigInt half(h);
  half.shift_left(1);
  half.multiply_add(1, 1);
  // D * 5^q * 2^q against half * 2^(e - 1)
  if (q >= 0) {
    big.multiply_pow5(unsigned(q));
  } else {
    half.multiply_pow5(unsigned(-q));
  }
  int64_t twos = q - (e - 1);
  if (twos >= 0) {
    big.shift_left(unsigned(twos));
  } else {
    half.shift_left(unsigned(-twos));
  }
  int c = compare(big, half);
  return c == 0 && tail ? 1 : c;
}

// The decimal number of the text as a real of this build.
double convert(const uint8_t* text, const Decimal& d, bool& overflow) {
  if (d.digits == 0) return 0.0;
  // value < 10^magnitude. Beyond these bounds the value is far outside the
  // range either way (at least 10^310, or below 10^-326); within them the
  // exponent lies inside the power table.
  int64_t magnitude = d.exponent + int64_t(d.digits < 19 ? d.digits : 19);
  if (magnitude > 310) {
    overflow = true;
    return from_bits(kInfinity);
  }
  if (magnitude < -325) return 0.0;
  int q = int(d.exponent);

  // One exact operation.
  if (!d.tail && d.w <= (uint64_t(1) << 53)) {
    uint8_t ignored = 0;  // neither operation can leave the range
    if (q >= 0) {
      uint64_t w = d.w;
      int rest = q;
      while (rest > 22 && w <= (uint64_t(1) << 53) / 10) {
        w *= 10;
        --rest;
      }
      if (rest <= 22) return multiply(double(w), kExactPow10[rest], ignored);
    } else if (q >= -22) {
      return divide(double(d.w), kExactPow10[-q], ignored);
    }
  }

  // w * 5^q * 2^q with the 64-bit power of five: with P the product of the
  // shifted digits and the power's mantissa, the true value lies in
  // [P, P + 2^64) (and up to 2^(64 + lz) more for a tail of digits), so the
  // top 64 bits `hi` fall short of it by less than `margin` units.
  const Pow5& p5 = kPow5[q - kPow5Low];
  int lz = std::countl_zero(d.w);
  u128 product = u128(d.w << lz) * p5.mantissa;
  int shift = (product >> 127) != 0 ? 64 : 63;
  uint64_t hi = uint64_t(product >> shift);
  uint64_t margin = d.tail ? 3 + (uint64_t(2) << lz) : 3;
  int scale = p5.exponent + q - lz + shift;  // value ~ hi * 2^scale
  int e = last_bit(63 + scale);              // the weight of the last kept bit
  int drop = e - scale;                      // the bits of hi below it
  if (drop <= 63) {
    uint64_t low = hi & ((uint64_t(1) << drop) - 1);
    uint64_t half = uint64_t(1) << (drop - 1);
    uint64_t m = hi >> drop;
    if (low + margin < half) return finish(m, e, overflow);
    if (low > half) return finish(m + 1, e, overflow);
    // Close to the half-way point: decided exactly.
    return finish(m + (round_up(compare_with_half(text, d, m, e), m) ? 1 : 0), e, overflow);
  }
  // quelm87 only: at most half of the smallest subnormal.
  if (drop > 64 && hi < ~uint64_t(0) - margin) return 0.0;
  return finish(round_up(compare_with_half(text, d, 0, e), 0) ? 1 : 0, e, overflow);
}

}  // namespace

NumberRead read_number(const uint8_t* text, size_t length, bool integer_only) {
  NumberRead r;
  Decimal d;
  size_t i = 0;
  bool leading = true;  // still in the leading zeros
  size_t int_digits = 0;
  while (i < length && is_digit(text[i])) {
    unsigned digit = unsigned(text[i] - '0');
    if (!(leading && digit == 0)) {
      leading = false;
      if (d.digits < 19) {
        d.w = d.w * 10 + digit;
      } else {
        ++d.exponent;
        if (digit != 0) d.tail = true;
      }
      ++d.digits;
    }
    ++int_digits;
    ++i;
  }
  d.point = length;
  if (int_digits == 0 && (integer_only || i >= length || text[i] != '.')) {
    r.status = kErrConstant;  // no digit and no "."
    return r;
  }
  bool real = false;
  if (!integer_only) {
    if (i < length && text[i] == '.') {
      d.point = i;
      ++i;
      size_t fraction_digits = 0;
      while (i < length && is_digit(text[i])) {
        unsigned digit = unsigned(text[i] - '0');
        if (leading && digit == 0) {
          --d.exponent;
        } else {
          leading = false;
          if (d.digits < 19) {
            d.w = d.w * 10 + digit;
            --d.exponent;
          } else if (digit != 0) {
            d.tail = true;
          }
          ++d.digits;
        }
        ++fraction_digits;
        ++i;
      }
      if (int_digits == 0 && fraction_digits == 0) {
        r.status = kErrConstant;
        r.end = d.point;
        return r;
      }
      real = true;
    }
    d.last = i;
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      bool negative = false;
      if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
      }
      if (i >= length || !is_digit(text[i])) {
        r.status = kErrExponent;
        r.end = i;
        return r;
      }
      int64_t exponent = 0;
      while (i < length && is_digit(text[i])) {
        exponent = exponent * 10 + (text[i] - '0');
        if (exponent > kLongestExponent) {
          r.status = kErrOverflow;
          r.end = i;
          return r;
        }
        ++i;
      }
      d.exponent += negative ? -exponent : exponent;
      real = true;
    }
  } else {
    d.last = i;
  }
  r.end = i;

  if (!real && d.digits <= 10 && !d.tail) {
    // Without "." and exponent the value is an integer when it fits.
    int32_t n;
    if (d.exponent == 0 && truncate_to_integer(double(d.w), n) == 0) {
      r.kind = NumberKind::kInteger;
      r.integer = n;
      return r;
    }
  }
  r.kind = NumberKind::kReal;
  bool overflow = false;
  r.real = convert(text, d, overflow);
  if (overflow) {
    r.status = kErrOverflow;
    r.value_overflow = true;
  }
  return r;
}

namespace {

NumberRead read_radix(const uint8_t* text, size_t length, unsigned bits_per_digit) {
  NumberRead r;
  uint32_t value = 0;
  unsigned significant = 0;
  size_t i = 0;
  for (; i < length; ++i) {
    uint8_t c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (bits_per_digit == 4 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')) {
      digit = unsigned((c | 0x20) - 'a' + 10);
    } else {
      break;
    }
    if (digit >> bits_per_digit != 0) break;
    if (significant != 0 || digit != 0) {
      if (++significant > 32 / bits_per_digit) {
        r.status = kErrConstant;
        r.end = i;
        return r;
      }
    }
    value = value << bits_per_digit | digit;
  }
  r.end = i;
  if (i == 0) r.status = kErrConstant;
  r.integer = int32_t(value);
  return r;
}

}  // namespace

NumberRead read_hex(const uint8_t* text, size_t length) { return read_radix(text, length, 4); }
NumberRead read_binary(const uint8_t* text, size_t length) { return read_radix(text, length, 1); }

}  // namespace quelm
