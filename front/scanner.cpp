#include "front/scanner.h"

#include "core/names.h"
#include "errors/failure.h"
#include "exec/real/number.h"
#include "front/keywords.h"
#include "front/letter_case.h"

namespace quelm {

namespace {
constexpr uint8_t kCR = 13;
constexpr uint8_t kErrTooLong = 103;
constexpr uint8_t kErrProtected = 112;
constexpr uint8_t kErrIllegalCharacter = 113;
// A name record's length byte counts 4 bytes of its own besides the name.
constexpr uint16_t kLongestName = 251;

bool is_word_char(uint8_t c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '\'' || c == '_'; }
bool is_currency(uint8_t c) { return c == '$' || c == 0xAF || c == 0xCF; }
}  // namespace

Scanner::Scanner(Context& ctx, uint8_t* text, uint16_t length, ScanMode mode)
    : ctx_(ctx), text_(text), length_(length), mode_(mode) {}

uint16_t Scanner::text_end() const {
  uint16_t p = 0;
  while (!at_text_end(p)) ++p;
  return p;
}

uint8_t Scanner::fail_here(uint8_t number, uint16_t offset) {
  if (mode_ == ScanMode::kSyntax) throw Failure{number, FailureKind::kSyntax, offset};
  error_ = true;
  token_ = number;
  return number;
}

uint8_t Scanner::next() {
  while (!at_text_end(pos_) && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  token_start_ = pos_;
  const bool first = first_of_line_;
  first_of_line_ = false;
  if (at_text_end(pos_)) return token_ = kw::kEndOfLine;
  const uint8_t c = text_[pos_];
  if (c == '.' || (c >= '0' && c <= '9')) {
    const bool integer_only = first;
    const NumberRead r = read_number(text_ + pos_, length_ - pos_, integer_only);
    if (r.status != 0 && !r.value_overflow) return fail_here(r.status, pos_);
    pos_ = uint16_t(pos_ + r.end);
    pending_error_ = r.value_overflow ? r.status : 0;
    if (r.kind == NumberKind::kInteger) {
      integer_ = r.integer;
      return token_ = kw::kIntegerConstant;
    }
    real_ = r.real;
    return token_ = kw::kRealConstant;
  }
  if (is_letter(c)) return scan_word(first);
  if (c == '"') return scan_string();
  if (is_currency(c)) return scan_radix(true);
  if (c == '%') return scan_radix(false);
  ++pos_;
  const uint8_t n = char_at(pos_);
  switch (c) {
    case '<':
      if (n == '=' || n == '>') { ++pos_; return token_ = n == '=' ? 166 : 167; }
      return token_ = 165;
    case '=':
      if (n == '<' || n == '>') { ++pos_; return token_ = n == '<' ? 166 : 170; }
      return token_ = 168;
    case '>':
      if (n == '<' || n == '=') { ++pos_; return token_ = n == '<' ? 167 : 170; }
      return token_ = 169;
    case ':':
      if (n == '=') { ++pos_; return token_ = 156; }
      return token_ = 4;
    case '/':
      if (n != '/') return token_ = 163;
      ++pos_;
      [[fallthrough]];
    case '!':
      comment_ = true;
      comment_start_ = pos_;
      pos_ = text_end();
      return token_ = kw::kEndOfLine;
    case ';': return token_ = 159;
    case '+': return token_ = 160;
    case '-': return token_ = 161;
    case '(': return token_ = 2;
    case ')': return token_ = 1;
    case ',': return token_ = 3;
    case '*': return token_ = 162;
    case '^': return token_ = 164;
    case '#': return token_ = 171;
    default: break;
  }
  return fail_here(kErrIllegalCharacter, token_start_);
}

uint8_t Scanner::scan_word(bool first) {
  uint16_t length = 0;
  const uint16_t start = pos_;
  while (!at_text_end(pos_) && is_word_char(text_[pos_])) {
    const uint8_t lower = to_lower(text_[pos_]);
    if (mode_ == ScanMode::kSyntax) text_[pos_] = lower;
    if (length < sizeof word_) word_[length] = lower;
    ++length;
    ++pos_;
  }
  if (length > kLongestName) return fail_here(kErrTooLong, start);
  const uint8_t keyword = find_keyword(word_, length);
  const uint8_t attributes = keyword_attributes(keyword);
  if (keyword != 0 && (first || !(attributes & kwattr::kCommand))) {
    if ((attributes & kwattr::kString) && is_currency(char_at(pos_))) ++pos_;
    return token_ = keyword;
  }
  if (mode_ == ScanMode::kRunTime) return fail_here(kErrIllegalCharacter, start);
  if (ctx_.work.byte(ws::kSourceProtected) != 0) return fail_here(kErrProtected, start);
  name_ = find_or_add_name(ctx_, word_, length);
  const uint8_t suffix = char_at(pos_);
  if (is_currency(suffix)) {
    ++pos_;
    return token_ = kw::kStringName;
  }
  if (suffix == '#') {
    ++pos_;
    return token_ = kw::kIntegerName;
  }
  return token_ = kw::kRealName;
}

// Behind a closing quote: a second quote is one quote character; digits give
// one character of that code and the constant goes on only if a quote
// follows them. A CR ends the constant wherever it stands.
uint8_t Scanner::scan_string() {
  const uint16_t start = pos_++;
  uint16_t length = 0;
  auto put = [&](uint8_t c) {
    if (length < sizeof string_) string_[length] = c;
    ++length;
  };
  for (;;) {
    if (at_text_end(pos_)) break;
    const uint8_t c = text_[pos_++];
    if (c != '"') {
      put(c);
      continue;
    }
    const uint8_t n = char_at(pos_);
    if (n == '"' && !at_text_end(pos_)) {
      put('"');
      ++pos_;
      continue;
    }
    if (n < '0' || n > '9' || at_text_end(pos_)) break;
    unsigned code = 0;
    const uint16_t digits = pos_;
    while (!at_text_end(pos_) && text_[pos_] >= '0' && text_[pos_] <= '9') {
      code = code * 10 + unsigned(text_[pos_] - '0');
      if (code > 255) return fail_here(kErrConstant, digits);
      ++pos_;
    }
    put(uint8_t(code));
    if (at_text_end(pos_) || text_[pos_] != '"') break;
    ++pos_;  // the string goes on after this quote
  }
  if (length > sizeof string_) return fail_here(kErrTooLong, start);
  string_length_ = uint8_t(length);
  return token_ = kw::kStringConstant;
}

uint8_t Scanner::scan_radix(bool hex) {
  const uint16_t start = pos_++;
  const NumberRead r = hex ? read_hex(text_ + pos_, length_ - pos_) : read_binary(text_ + pos_, length_ - pos_);
  if (r.status != 0) return fail_here(r.status, start);
  pos_ = uint16_t(pos_ + r.end);
  integer_ = r.integer;
  pending_error_ = 0;
  return token_ = hex ? kw::kHexConstant : kw::kBinaryConstant;
}

}  // namespace quelm
