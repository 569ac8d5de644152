// The scanner: one token at a time from a typed line.
//
// Tokens are keyword numbers (1..181, front/keywords.h) or the class codes
// kw::kEndOfLine .. kw::kStringName. The scanner has two modes:
//   kSyntax   line entry: words are lower-cased in place, names are entered
//             into the name table, and every error leaves at once as a
//             Failure of kind kSyntax carrying the offset of the character;
//   kRunTime  VAL and friends: the text is only read, no name is entered, a
//             word that is no keyword counts as an error, and an error comes
//             back as the token (its error number) with error() set.
// The text ends at a CR or at its length, whichever comes first. Nothing is
// allocated: the last string constant lives in the scanner.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace quelm {

enum class ScanMode : uint8_t { kSyntax, kRunTime };

// Keyword numbers of the symbols the scanner produces from characters.
namespace sym {
inline constexpr uint8_t kClose = 1;        // )
inline constexpr uint8_t kOpen = 2;         // (
inline constexpr uint8_t kComma = 3;        // ,
inline constexpr uint8_t kColon = 4;        // :
inline constexpr uint8_t kAssign = 156;     // :=
inline constexpr uint8_t kAddAssign = 157;  // :+ (recognised by the assignment)
inline constexpr uint8_t kSubAssign = 158;  // :-
inline constexpr uint8_t kSemicolon = 159;  // ;
inline constexpr uint8_t kPlus = 160;
inline constexpr uint8_t kMinus = 161;
inline constexpr uint8_t kTimes = 162;
inline constexpr uint8_t kSlash = 163;
inline constexpr uint8_t kPower = 164;
inline constexpr uint8_t kLess = 165;
inline constexpr uint8_t kLessEqual = 166;
inline constexpr uint8_t kNotEqual = 167;
inline constexpr uint8_t kEqual = 168;
inline constexpr uint8_t kGreater = 169;
inline constexpr uint8_t kGreaterEqual = 170;
inline constexpr uint8_t kHash = 171;
}  // namespace sym

class Scanner {
 public:
  // `text` must stay valid while the scanner is used; `length` counts the
  // bytes available (the text may end earlier at a CR).
  Scanner(Context& ctx, uint8_t* text, uint16_t length, ScanMode mode);

  // Scans the next token from the text pointer and returns it.
  uint8_t next();

  uint8_t token() const { return token_; }
  uint16_t token_start() const { return token_start_; }
  uint16_t position() const { return pos_; }  // the next character to examine
  uint8_t char_at(uint16_t p) const { return p < length_ ? text_[p] : 13; }
  bool at_text_end(uint16_t p) const { return p >= length_ || text_[p] == 13; }
  uint16_t text_end() const { return end_; }  // offset of the CR (or the length)
  const uint8_t* text() const { return text_; }

  // Option bit 1: the next token is the first of the line (command keywords
  // are recognised, a leading number is read as a plain integer).
  void set_first_of_line(bool on) { first_of_line_ = on; }
  // Option bit 0: an error was found in run-time mode.
  bool error() const { return error_; }

  // A look-ahead remembers where it began and goes back there.
  struct Mark {
    uint16_t pos;
    bool comment;
  };
  Mark mark() const { return {pos_, comment_}; }
  void restore(const Mark& m) {
    pos_ = m.pos;
    comment_ = m.comment;
  }
  // Takes the character at the text pointer (":+" and ":-" are recognised
  // by the assignment, which consumes the sign this way).
  void skip_char() { ++pos_; }
  // Moves the text pointer to the end of the text (the ">" statement takes
  // the rest of the line as it stands).
  void skip_to_end() { pos_ = end_; }

  // Values of the last token.
  double real_value() const { return real_; }
  int32_t integer_value() const { return integer_; }
  uint8_t pending_error() const { return pending_error_; }  // 2 when a real constant overflowed
  const uint8_t* string_bytes() const { return string_; }
  uint8_t string_length() const { return string_length_; }
  uint16_t name() const { return name_; }

  // A comment ("//" or "!") ended the line; its text starts at comment_start().
  bool comment() const { return comment_; }
  uint16_t comment_start() const { return comment_start_; }

 private:
  uint8_t fail_here(uint8_t number, uint16_t offset);
  uint8_t scan_number(bool first);
  uint8_t scan_word(bool first);
  uint8_t scan_string();
  uint8_t scan_radix(bool hex);

  Context& ctx_;
  uint8_t* text_;
  uint16_t length_;
  uint16_t end_;
  ScanMode mode_;
  uint16_t pos_ = 0;
  uint16_t token_start_ = 0;
  uint8_t token_ = 0;
  bool first_of_line_ = false;
  bool error_ = false;
  bool comment_ = false;
  uint16_t comment_start_ = 0;
  double real_ = 0;
  int32_t integer_ = 0;
  uint8_t pending_error_ = 0;
  uint16_t name_ = 0;
  uint8_t string_length_ = 0;
  uint8_t string_[255];
  uint8_t word_[256];
};

}  // namespace quelm
