// One numeric item of VAL and numeric INPUT.
#include "exec/real/number.h"
#include "exec/real/real.h"

namespace quelm {

namespace {

// Reads one optionally signed item, blanks allowed before and after the sign, and turns it into a
// real. The first character after these chooses the reader: decimal digits, a hex or binary
// prefix, or else the words of the table. read_value stops behind the item and reports where; val
// calls it and accepts only blanks from there to the end.
bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

uint8_t ascii_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// A character that would make a word longer (so "pix" is not "pi").
bool continues_word(uint8_t c) {
  uint8_t l = ascii_lower(c);
  return (l >= 'a' && l <= 'z') || (c >= '0' && c <= '9') || c == '\'' || c == '_' ||
         (c >= 0x80 && c != 0xAF && c != 0xCF);
}

// The length of `word` when the text starts with it as a whole word, else 0.
size_t match_word(const uint8_t* text, size_t length, std::string_view word) {
  // An empty word never matches, since its length 0 would mean "no match" anyway.
  if (word.empty() || word.size() > length) return 0;
  for (size_t i = 0; i < word.size(); ++i)
    if (ascii_lower(text[i]) != ascii_lower(uint8_t(word[i]))) return 0;
  if (word.size() < length && continues_word(text[word.size()])) return 0;
  return word.size();
}

}  // namespace

ValueRead read_value(const uint8_t* text, size_t length, const NumberWords& words) {
  ValueRead v;
  size_t i = 0;
  while (i < length && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
    while (i < length && is_blank(text[i])) ++i;
  }
  if (i >= length) {
    v.error = kErrArgument;
    return v;
  }
  const uint8_t c = text[i];
  const uint8_t* rest = text + i;
  size_t left = length - i;
  NumberRead r;
  if (c == '.' || (c >= '0' && c <= '9')) {
    r = read_number(rest, left);
  } else if (c == '$' || c == 0xAF || c == 0xCF || c == '%') {
    r = c == '%' ? read_binary(rest + 1, left - 1) : read_hex(rest + 1, left - 1);
    // The reader counted from behind the prefix character: for "$ff" its 2 becomes 3.
    ++r.end;
  } else if (size_t n = match_word(rest, left, words.true_word)) {
    // Only the integer and the end are set; the code below relies on a new NumberRead being an
    // integer with status 0.
    r.integer = 1;
    r.end = n;
  } else if (size_t n2 = match_word(rest, left, words.false_word)) {
    r.integer = 0;
    r.end = n2;
  } else if (size_t n3 = match_word(rest, left, words.pi_word)) {
    r.kind = NumberKind::kReal;
    r.real = kPi;
    r.end = n3;
  } else {
    v.error = kErrArgument;
    return v;
  }
  if (r.status != 0) {
    // Overflow keeps its own code; every other failure of the readers becomes the argument error.
    v.error = r.status == kErrOverflow ? kErrOverflow : kErrArgument;
    return v;
  }
  // The sign applies after conversion, so "-$FFFFFFFF" is the negative of -1, that is 1.
  double value = r.kind == NumberKind::kInteger ? to_real(r.integer) : r.real;
  v.value = negative ? negate(value) : value;
  v.end = i + r.end;
  return v;
}

ValueRead val(const uint8_t* text, size_t length, const NumberWords& words) {
  ValueRead v = read_value(text, length, words);
  if (v.error != 0) return v;
  size_t i = v.end;
  while (i < length && is_blank(text[i])) ++i;
  if (i != length) {
    v.error = kErrArgument;
    v.value = 0;
  }
  return v;
}

}  // namespace quelm
