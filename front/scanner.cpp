/*
 * Splits one line of text, up to its CR, into tokens, one for each call of next(). A call skips
 * blanks, picks a routine by the first character and leaves the token code in token_, with any
 * value in integer_, real_, name_ or string_, so a caller must take the value before it scans
 * another of that kind. Words are tried as keywords first and only then entered as names in the
 * context. Failures go through fail_here(), which throws in syntax mode and otherwise hands the
 * error number back as the token.
 */
#include "front/scanner.h"

#include <string_view>

#include "core/names.h"
#include "errors/failure.h"
#include "exec/real/number.h"
#include "front/keywords.h"
#include "front/letter_case.h"

namespace quelm {

namespace {
constexpr uint8_t kCR = 13;
constexpr uint8_t kErrProgramTooBig = 14;
constexpr uint8_t kErrTooLong = 103;
constexpr uint8_t kErrProtected = 112;
constexpr uint8_t kErrIllegalCharacter = 113;

bool is_word_char(uint8_t c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '\'' || c == '_'; }
// These codes play two parts: at the start of a token they open a hex constant, directly behind a
// word they mark it as a string.
bool is_currency(uint8_t c) { return c == '$' || c == 0xAF || c == 0xCF; }
}  // namespace

Scanner::Scanner(Context& ctx, uint8_t* text, uint16_t length, ScanMode mode)
    : ctx_(ctx), text_(text), length_(length), end_(0), mode_(mode) {
  while (end_ < length_ && text_[end_] != kCR) ++end_;
}

// Outside syntax mode the number returned could equal a token code, so error_ is what tells the
// two apart.
uint8_t Scanner::fail_here(uint8_t number, uint16_t offset) {
  if (mode_ == ScanMode::kSyntax) throw Failure{number, FailureKind::kSyntax, offset};
  error_ = true;
  token_start_ = offset;
  return token_ = number;
}

uint8_t Scanner::next() {
  while (pos_ < end_ && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  token_start_ = pos_;
  const bool first = first_of_line_;
  first_of_line_ = false;
  // pos_ stays put here, so further calls keep returning the end of the line.
  if (pos_ >= end_) return token_ = kw::kEndOfLine;
  const uint8_t c = text_[pos_];
  if (c == '.') return scan_number(false);  // a line number has a digit first
  if (c >= '0' && c <= '9') return scan_number(first);
  if (is_letter(c)) return scan_word(first);
  if (c == '"') return scan_string();
  if (is_currency(c)) return scan_radix(true);
  if (c == '%') return scan_radix(false);
  ++pos_;
  // At the end of the text n becomes CR, which matches no second character below, so a final '<'
  // is still plain kLess.
  const uint8_t n = pos_ < end_ ? text_[pos_] : kCR;
  switch (c) {
    case '<':
      if (n == '=' || n == '>') {
        ++pos_;
        return token_ = n == '=' ? sym::kLessEqual : sym::kNotEqual;
      }
      return token_ = sym::kLess;
    case '=':
      if (n == '<' || n == '>') {
        ++pos_;
        return token_ = n == '<' ? sym::kLessEqual : sym::kGreaterEqual;
      }
      return token_ = sym::kEqual;
    case '>':
      if (n == '<' || n == '=') {
        ++pos_;
        return token_ = n == '<' ? sym::kNotEqual : sym::kGreaterEqual;
      }
      return token_ = sym::kGreater;
    case ':':
      if (n == '=') {
        ++pos_;
        return token_ = sym::kAssign;
      }
      return token_ = sym::kColon;
    case '/':
      // Both comment marks leave pos_ just behind themselves, so comment_start_ is the first
      // character of the comment text.
      if (n != '/') return token_ = sym::kSlash;
      ++pos_;
      [[fallthrough]];
    case '!':
      comment_ = true;
      comment_start_ = pos_;
      pos_ = end_;
      return token_ = kw::kEndOfLine;
    case ';': return token_ = sym::kSemicolon;
    case '+': return token_ = sym::kPlus;
    case '-': return token_ = sym::kMinus;
    case '(': return token_ = sym::kOpen;
    case ')': return token_ = sym::kClose;
    case ',': return token_ = sym::kComma;
    case '*': return token_ = sym::kTimes;
    case '^': return token_ = sym::kPower;
    case '#': return token_ = sym::kHash;
    default: break;
  }
  return fail_here(kErrIllegalCharacter, token_start_);
}

uint8_t Scanner::scan_number(bool first) {
  const NumberRead r = read_number(text_ + pos_, size_t(end_ - pos_), first);
  // An overflowing value is still a well-formed number: the token is delivered and the status
  // waits in pending_error_. Other failures end the scan here.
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

uint8_t Scanner::scan_word(bool first) {
  uint32_t length = 0;
  const uint16_t start = pos_;
  while (pos_ < end_ && is_word_char(text_[pos_])) {
    const uint8_t lower = to_lower(text_[pos_]);
    // Syntax mode changes the caller's text in place, even if the word is rejected further down.
    if (mode_ == ScanMode::kSyntax) text_[pos_] = lower;
    if (length < sizeof word_) word_[length] = lower;
    // Counts characters that no longer fit in word_ too, so the length tests see the true length.
    ++length;
    ++pos_;
  }
  const uint8_t keyword = length < sizeof word_ ? find_keyword(word_, length) : 0;
  const uint8_t attributes = keyword_attributes(keyword);
  // A command keyword counts only as the first token of the line; elsewhere the same word is
  // handled as a name.
  if (keyword != 0 && (first || !(attributes & kwattr::kCommand))) {
    if ((attributes & kwattr::kString) && pos_ < end_ && is_currency(text_[pos_])) ++pos_;
    return token_ = keyword;
  }
  if (mode_ == ScanMode::kRunTime) return fail_here(kErrIllegalCharacter, start);
  if (ctx_.work.byte(ws::kSourceProtected) != 0) return fail_here(kErrProtected, start);
  // Must come before the lookup, which reads length characters from word_, while the loop stored
  // no more than the buffer holds.
  if (length > kMaxNameLength) return fail_here(kErrTooLong, start);
  const NameResult entered =
      find_or_add_name(ctx_, std::string_view(reinterpret_cast<const char*>(word_), length));
  if (entered.status != StoreResult::kDone) return fail_here(kErrProgramTooBig, start);
  name_ = entered.ref;
  // The suffix is not part of the name looked up: total, Total$ and TOTAL# pass the same spelling,
  // and only the token tells the type.
  const uint8_t suffix = pos_ < end_ ? text_[pos_] : kCR;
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
// follows them. The end of the text ends the constant wherever it stands.
uint8_t Scanner::scan_string() {
  // For example, "a"13"b" gives three characters: a, code 13, b. Without the last quote, "a"13
  // ends after two.
  const uint16_t start = pos_++;
  uint32_t length = 0;
  auto put = [&](uint8_t c) {
    if (length < sizeof string_) string_[length] = c;
    ++length;
  };
  while (pos_ < end_) {
    const uint8_t c = text_[pos_++];
    if (c != '"') {
      put(c);
      continue;
    }
    if (pos_ >= end_) break;
    const uint8_t n = text_[pos_];
    if (n == '"') {
      put('"');
      ++pos_;
      continue;
    }
    if (n < '0' || n > '9') break;
    unsigned code = 0;
    const uint16_t digits = pos_;
    while (pos_ < end_ && text_[pos_] >= '0' && text_[pos_] <= '9') {
      code = code * 10 + unsigned(text_[pos_] - '0');
      // Tested at each digit, so code cannot grow past 2559 however many digits follow; 256 fails
      // at its third digit.
      if (code > 255) return fail_here(kErrConstant, digits);
      ++pos_;
    }
    put(uint8_t(code));
    if (pos_ >= end_ || text_[pos_] != '"') break;
    ++pos_;  // the string goes on after this quote
  }
  if (length > sizeof string_) return fail_here(kErrTooLong, start);
  string_length_ = uint8_t(length);
  return token_ = kw::kStringConstant;
}

uint8_t Scanner::scan_radix(bool hex) {
  const uint16_t start = pos_++;
  const size_t available = size_t(end_ - pos_);
  const NumberRead r = hex ? read_hex(text_ + pos_, available) : read_binary(text_ + pos_, available);
  if (r.status != 0) return fail_here(r.status, start);
  pos_ = uint16_t(pos_ + r.end);
  integer_ = r.integer;
  // Clears an overflow left by an earlier decimal constant, which would otherwise seem to belong
  // to this one.
  pending_error_ = 0;
  return token_ = hex ? kw::kHexConstant : kw::kBinaryConstant;
}

}  // namespace quelm
