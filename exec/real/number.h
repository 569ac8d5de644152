// Number conversion: decimal, hexadecimal and binary text to numbers (the
// tokenizer's constants, VAL and numeric INPUT) and numbers to text (PRINT,
// STR$, data files and the lister).
//
// The readers work on a byte range that the caller takes from a segment for
// the duration of the call; they never read outside it, never allocate and
// never touch the pending arithmetic error: an overflow comes back with the
// result for the caller to report or record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelm {

inline constexpr uint8_t kErrConstant = 114;  // "Error in constant"
inline constexpr uint8_t kErrExponent = 115;  // "Error in exponent"

enum class NumberKind : uint8_t { kInteger, kReal };

struct NumberRead {
  NumberKind kind = NumberKind::kInteger;
  // 0; 114 (a "." without digits, no digit at all, a hex or binary constant
  // without digits or too long); 115 (an exponent letter without digits); 2
  // (an exponent above 6552 of either sign: the reader stops there; or, with
  // value_overflow, a value beyond the double range: the value is +inf and
  // `end` is behind the whole number).
  uint8_t status = 0;
  bool value_overflow = false;
  // Index of the first character that is not part of the number; after an
  // error other than value_overflow, the character where the reader stopped.
  size_t end = 0;
  int32_t integer = 0;  // the value when kind is kInteger
  double real = 0;      // the value when kind is kReal
};

// read number: a decimal number at text[0] (a digit or "."), up to the first
// character that cannot continue it. With `integer_only` (a line number)
// only the digits are read. Without "." and exponent, a value that fits in
// 32 bits is an integer, any other value a real. A real is the exact decimal
// value correctly rounded by the rules of this build (ties away from zero
// and nothing below 2^-1022 in quelm; the host's IEEE rounding in quelm87),
// whatever the number of digits.
NumberRead read_number(const uint8_t* text, size_t length, bool integer_only = false);

// The hexadecimal and binary constants: text starts at the first character
// after the "$" (or AFh, CFh) or "%". At least one digit; at most 8
// significant hex digits or 32 significant binary digits (114 otherwise);
// the 32 bits are a signed value, so "$FFFFFFFF" is -1. Kind integer.
NumberRead read_hex(const uint8_t* text, size_t length);
NumberRead read_binary(const uint8_t* text, size_t length);

// The word constants a numeric item may be, in the spellings of the keyword
// table in use (compared without regard to ASCII letter case).
struct NumberWords {
  std::string_view true_word;
  std::string_view false_word;
  std::string_view pi_word;
};
inline constexpr NumberWords kEnglishNumberWords{"true", "false", "pi"};

inline constexpr double kPi = 3.141592653589793;

struct ValueRead {
  double value = 0;
  uint8_t error = 0;  // 0; 1 no number could be read; 2 overflow
  size_t end = 0;     // behind the number (valid when error is 0)
};

// One numeric item at the start of text, as numeric INPUT reads it: blanks,
// an optional "+" or "-", blanks, one numeric constant (decimal, "$" hex, "%"
// binary, or one of the three words). The sign changes a non-zero result
// only. Nothing after the constant is examined.
ValueRead read_value(const uint8_t* text, size_t length, const NumberWords& words);

// VAL over the whole string: one numeric item, then only blanks. A CR or
// zero byte inside the string is an ordinary character. 1 for any other
// text, 2 for an overflowing value or an exponent above 6552.
ValueRead val(const uint8_t* text, size_t length, const NumberWords& words);

// ---------------------------------------------------------------------------
// Number to text.

inline constexpr size_t kFormatCapacity = 25;  // the longest text of format_real

// format real: x with `digits` significant digits (2..18); `listing` makes
// every finite value show that it is a real ("100.0", "0.0"). Writes at most
// 25 characters to out and returns their number.
size_t format_real(double x, int digits, bool listing, char* out);

// list real: the text of a real constant in a listed line, the format of
// format_real with the listing switch and 15 significant digits when they
// read back to the same double, else 16, else 17 (which always do). In
// quelm87 a subnormal, which that build reads and keeps, lists with its
// digits too.
size_t list_real(double x, char* out);

// format integer: decimal, "-" in front of a negative value. At most 11
// characters.
size_t format_integer(int32_t value, char* out);

// STR$ of a real: format real with the current DIGITS and no listing switch.
inline size_t str_real(double x, int digits, char* out) { return format_real(x, digits, false, out); }
inline size_t str_integer(int32_t value, char* out) { return format_integer(value, out); }

}  // namespace quelm
