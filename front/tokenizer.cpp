// Line entry: the line number, the statement, the end of the line and the
// record's header.
#include "front/tokenizer.h"

#include "core/codes.h"
#include "core/workspace.h"
#include "front/expressions.h"
#include "front/keywords.h"

namespace quelm {

namespace {
constexpr uint8_t kErrTooLong = 103;
constexpr uint8_t kErrLineRange = 106;
constexpr uint8_t kErrProtected = 112;
constexpr uint8_t kUntil = 71;
// The record's length goes into a single byte at kRecord + 2, so a record can't be longer than 255
// bytes.
constexpr uint16_t kRecordLimit = 255;
// 251 bytes and the five of the return record make 256.
constexpr uint16_t kImmediateLimit = 251;  // the return record must fit behind it
}  // namespace

Syntax::Syntax(Context& ctx, uint8_t* text, uint16_t length, uint8_t text_entry_numbering)
    : ctx_(ctx), scanner_(ctx, text, length, ScanMode::kSyntax), numbering_(text_entry_numbering) {}

// Scans the optional number, then the statements, then the comment, each adding codes at pos_. An
// error leaves by a thrown Failure, which tokenize_line turns into a result.
LineKind Syntax::line() {
  Segment& p = ctx_.program;
  limit_ = kRecord + kRecordLimit;
  const bool first_of_line = numbering_ == 0;
  scanner_.set_first_of_line(first_of_line);
  next();
  // With option bit 1 a leading number is its digits alone; too many of
  // them still make a line number, one out of range.
  const uint8_t first_char = scanner_.char_at(token_start());
  const bool leading_number = token() == kw::kIntegerConstant ||
                              (first_of_line && token() == kw::kRealConstant && first_char >= '0' && first_char <= '9');
  if (leading_number) {
    // Digits that were scanned as a real constant count as 0 here, so they fail the range check
    // with 106 like any other number outside 1 to 9999.
    const int32_t n = token() == kw::kIntegerConstant ? scanner_.integer_value() : 0;
    if (n < 1 || n > 9999) fail_here(kErrLineRange);
    p.set_word(kRecord, uint16_t(n));
    // Kept because next() moves on to the following token, while error 112 has to point at the
    // line number.
    const uint16_t number_at = token_start();
    next();
    if (ctx_.work.byte(ws::kSourceProtected) != 0) fail(kErrProtected, number_at);
  } else if (numbering_ == 0) {
    state_ |= line_state::kImmediate;
    p.set_word(kRecord, 0);
    limit_ = kRecord + kImmediateLimit;
  } else if (ctx_.work.byte(ws::kSourceProtected) != 0) {
    fail(kErrProtected, token_start());  // a program line without a number of its own
  }
  if (token() == kw::kEndOfLine) {
    // A line holding just a comment gets no empty code, since the comment code below already gives
    // the record a body.
    if (!scanner_.comment()) emit(code::kEmpty);
  } else {
    statement(true);
    // Leaves before the length byte is written, so the record buffer is not a finished record in
    // this case.
    if (greeting_) return LineKind::kGreeting;
    finish_line();
  }
  if (scanner_.comment()) {
    state_ |= line_state::kComment;
    emit(code::kComment);
    const uint8_t* text = scanner_.text();
    for (uint16_t i = scanner_.comment_start(); i < scanner_.text_end(); ++i) emit(text[i]);
  }
  // The length counts the three header bytes too: with pos_ at kRecord + 10 it is 10. It is set
  // before the return record is appended, which carries its own length of 5.
  p.set_byte(uint16_t(kRecord + 2), uint8_t(pos_ - kRecord));
  if (state_ & line_state::kImmediate) {
    static constexpr uint8_t kReturnRecord[] = {0x00, 0x00, 0x05, code::kExtended, ext::kReturnToCommand};
    for (uint8_t b : kReturnRecord) p.set_byte(pos_++, b);
  }
  // The command's parameters are held in command_ until the whole line has been accepted. A line
  // refused earlier therefore leaves the workspace fields as they were.
  if (command_.used) {
    Segment& w = ctx_.work;
    w.set_byte(ws::kCommandOptions, command_.options);
    w.set_byte(ws::kRangeCount, command_.range_count);
    // Every range slot is written, also those beyond range_count.
    for (uint16_t i = 0; i < ws::kMaxRanges; ++i) {
      w.set_word(uint16_t(ws::kRanges + 4 * i), command_.ranges[i][0]);
      w.set_word(uint16_t(ws::kRanges + 4 * i + 2), command_.ranges[i][1]);
    }
    w.set_word(ws::kCommandStart, command_.start);
    w.set_word(ws::kCommandStep, command_.step);
    w.set_word(ws::kCommandName, command_.name);
    w.set_byte(ws::kCommandText, command_.text_length);
    for (uint16_t i = 0; i < command_.text_length; ++i) w.set_byte(uint16_t(ws::kCommandText + 1 + i), command_.text[i]);
    w.set_byte(ws::kCommandText2, command_.text2_length);
    for (uint16_t i = 0; i < command_.text2_length; ++i)
      w.set_byte(uint16_t(ws::kCommandText2 + 1 + i), command_.text2[i]);
  }
  return (state_ & line_state::kImmediate) ? LineKind::kImmediate : LineKind::kProgramLine;
}

// After the first statement: the statement of a one-line structure, the
// closing codes with their back distances. The comment follows in line().
void Syntax::finish_line() {
  // A one-line REPEAT has no second statement to read here and goes straight on to its UNTIL
  // condition.
  if (state_ & line_state::kOneLineOpen) {
    state_ = uint8_t(state_ & ~line_state::kOneLineOpen);
    if (!(state_ & line_state::kOneLineRepeat)) statement(false);
  }
  if (state_ & line_state::kOneLineRepeat) {
    expect(kUntil);
    condition();
    emit(code::kUntilOneLine);
    // The distance is taken before its own byte is emitted: if that byte lands at kCodes + 10, its
    // value is 10.
    emit(uint8_t(pos_ - kCodes));
  }
  // Checked ahead of the closing codes, so surplus text after the statement is refused before they
  // are added.
  expect_end();
  if (state_ & line_state::kOneLineFor) {
    emit(uint8_t(code::kEndForOneLineR + for_type_));
    // FOR and WHILE measure back to body_start_, behind their own header codes, whereas LOOP and
    // REPEAT measure back to the first code of the line.
    emit(uint8_t(pos_ - body_start_));
  }
  if (state_ & line_state::kOneLineWhile) {
    emit(code::kEndWhileOneLine);
    emit(uint8_t(pos_ - body_start_));
  }
  if (state_ & line_state::kOneLineLoop) {
    emit(code::kEndLoopOneLine);
    emit(uint8_t(pos_ - kCodes));
  }
}

LineResult tokenize_line(Context& ctx, uint8_t* text, size_t length, uint8_t text_entry_numbering) {
  LineResult result;
  // Tested before the cast to 16 bits, which would turn a length of 65536 into 0.
  if (length > 0xFFFF) {
    result.failure = Failure{kErrTooLong, FailureKind::kSyntax, 0};
    return result;
  }
  Syntax syntax(ctx, text, uint16_t(length), text_entry_numbering);
  try {
    result.kind = syntax.line();
  } catch (const Failure& f) {
    result.kind = LineKind::kRefused;
    result.failure = f;
    result.failure.kind = FailureKind::kSyntax;
  }
  // State and number are filled in for refused lines as well. A line refused before its number was
  // stored, such as one numbered 10000, reports whatever the header held before.
  result.line_state = syntax.state();
  result.line_number = ctx.program.word(prog::kLineRecordBuffer);
  return result;
}

}  // namespace quelm
