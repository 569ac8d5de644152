// The record, the message forms and the expressions of the syntax analyser.
#include <cstring>

#include "core/codes.h"
#include "errors/messages.h"
#include "front/expressions.h"
#include "front/keywords.h"

namespace quelm {

namespace {
// Parses expressions by recursive descent and writes them as postfix code: operands go into the
// record first, the operator's code behind them. The entry points check the first token, count the
// nesting and call or_level, from which each level calls the next tighter one down to operand.
// Levels hand back an Item holding the result's type, its place in the record and its place in the
// text. Names come back as references, and the user of an Item decides whether to lower it to a
// value. Levels share the scanner's current token, the write position pos_ and depth_. Errors
// leave as a thrown Failure.
constexpr uint8_t kErrWrongType = 102;
constexpr uint8_t kErrTooLong = 103;
constexpr uint8_t kErrOverflow = 2;

// Nested expressions run on the machine stack of the program segment; the
// analyser keeps the stack's 128-byte reserve free, and one nested
// expression takes 12 bytes of the 256 above it.
constexpr int kMachineStackBytes = prog::kMachineStackTop;
constexpr int kStackReserve = 128;
constexpr int kBytesPerNesting = 12;
// The division drops the remainder: 256 usable bytes at 12 each give 21 levels, with 4 bytes left
// over.
constexpr int kMaxNesting = (kMachineStackBytes - kStackReserve) / kBytesPerNesting;

// Keywords the expressions name.
namespace k {
// These numbers are compared with token(), so they must match the keyword numbers the scanner
// delivers. The builtin table also counts on from kSin, so 6 to 12 must remain one run of
// functions.
inline constexpr uint8_t kAbs = 5, kSin = 6, kInt = 13, kRound = 14, kFloat = 15;
inline constexpr uint8_t kChr = 18, kDiv = 24, kEod = 33, kEof = 34, kFalse = 36, kIn = 40, kLen = 42;
inline constexpr uint8_t kMod = 44, kNot = 46, kOr = 49, kOrd = 50, kRnd = 60, kSgn = 62, kSpc = 63;
inline constexpr uint8_t kThen = 67, kTrue = 70, kZone = 76, kUnit = 80, kVal = 83, kStr = 84, kGet = 88;
inline constexpr uint8_t kKey = 95, kElse = 27, kErr = 102, kErrText = 107, kErrFile = 108;
inline constexpr uint8_t kBitAnd = 110, kBitOr = 111, kBitXor = 112, kPi = 113, kTime = 115, kDate = 116;
inline constexpr uint8_t kTimer = 117, kAnd = 140, kDir = 142, kMinIndex = 143, kMaxIndex = 144;
inline constexpr uint8_t kEsc = 148, kDigits = 149, kFreeFile = 150, kCurRow = 151, kCurCol = 152;
inline constexpr uint8_t kInkey = 154;
}  // namespace k
}  // namespace

// ---------------------------------------------------------------------------
// The record.

void Syntax::emit(uint8_t b) {
  // limit_ is exclusive: the last byte that can be written is at limit_ - 1. The test comes before
  // the write, so a refused byte leaves the record as it was.
  if (pos_ >= limit_) fail_here(kErrTooLong);
  ctx_.program.set_byte(pos_++, b);
}

// Opens a one-byte gap at a place already passed, for a conversion whose need shows only after the
// right operand is read. Offsets behind `at` that were noted earlier are then one too low, so
// operands must be lowered with to_value before this runs. With `at` equal to pos_ nothing moves
// and it acts as emit does.
void Syntax::insert(uint16_t at, uint8_t b) {
  if (pos_ >= limit_) fail_here(kErrTooLong);
  ctx_.program.move(uint16_t(at + 1), at, uint32_t(pos_ - at));
  ctx_.program.set_byte(at, b);
  ++pos_;
}

// ---------------------------------------------------------------------------
// Messages.

void Syntax::fail(uint8_t number, uint16_t offset) { throw Failure{number, FailureKind::kSyntax, offset}; }

// The composed text stays in the message buffer, and kKeepBuffer is thrown in place of a message
// number to say so. The other composing failures below work the same way, and each clears the
// buffer first so that no earlier text is left in front.
void Syntax::fail_piece(uint8_t code, uint16_t offset) {
  clear_message_buffer();
  compose_syntax_code(code);
  fail(msg::kKeepBuffer, offset);
}

// Words the message by what stands at the current token: at the end of the line the described
// piece is reported as missing, otherwise as expected in place of the token found. Token numbers
// and piece codes go through the same composer.
void Syntax::fail_expected(uint8_t description) {
  clear_message_buffer();
  compose_syntax_code(description);
  if (token() == kw::kEndOfLine) {
    compose_syntax_code(piece::kMissing);
  } else {
    compose_syntax_code(piece::kExpectedNot);
    compose_syntax_code(token());
  }
  fail(msg::kKeepBuffer, token_start());
}

void Syntax::fail_not_expected() {
  clear_message_buffer();
  compose_syntax_code(token());
  compose_syntax_code(piece::kNotExpected);
  fail(msg::kKeepBuffer, token_start());
}

// Both halves of the message come from one flag: with wanted_numeric false it names a string
// expression as expected and a numeric one as found. Call it only when the operand really is of
// the other kind, since the found type is not looked at.
void Syntax::fail_wrong_kind(bool wanted_numeric, uint16_t offset) {
  clear_message_buffer();
  compose_syntax_code(wanted_numeric ? piece::kNumericExpression : piece::kStringExpression);
  compose_syntax_code(piece::kExpectedNot);
  compose_syntax_code(wanted_numeric ? piece::kStringExpression : piece::kNumericExpression);
  fail(msg::kKeepBuffer, offset);
}

// Steps over the token if it matches. The end of the line is checked but not stepped over, so it
// stays current for the caller. When the line should have ended, the complaint names the surplus
// token instead of the expected one.
void Syntax::expect(uint8_t t) {
  if (token() == t) {
    if (t != kw::kEndOfLine) next();
    return;
  }
  if (t == kw::kEndOfLine) fail_not_expected();
  fail_expected(t);
}

// For places where several tokens would do and the caller has already dealt with the others. After
// an argument, for example, the comma loop has run out, so only ")" is tested while the message
// names both choices.
void Syntax::expect_one_of(uint8_t t, uint8_t description) {
  if (token() != t) fail_expected(description);
  next();
}

// ---------------------------------------------------------------------------
// Types.

// A reference used as a value: the code that produced it is lowered by 6
// (99 becomes 93, 1D becomes 17, 79 becomes 73, 9C becomes 96).
void Syntax::to_value(Item& item) {
  // Types below kReference are values already, so a second call does nothing and no code is
  // lowered twice. References and whole-array references both pass on, the latter becoming array
  // values.
  if (item.type < type::kReference) return;
  // lower_at is the byte that makes the operand a reference: the first one for a plain name, the
  // last one for an element or substring. Lowering changes it in place, so the record keeps its
  // length and offsets behind it stay valid.
  set_code(item.lower_at, uint8_t(code_at(item.lower_at) - 6));
  item.type = uint8_t(item.type - 6);
  item.form = Item::kValue;
}

// A numeric value where a string is wanted is named as such; an array
// value is the wrong type.
void Syntax::to_string_value(Item& item) {
  to_value(item);
  if (type::numeric(item.type)) fail_wrong_kind(false, item.text);
  if (item.type != type::kString) fail(kErrWrongType, item.text);
}

void Syntax::need_numeric(const Item& item) {
  if (!type::numeric(item.type)) fail(kErrWrongType, item.text);
}

// Makes an operand usable as a condition; an integer needs no code, a real gets one. The code is
// appended at pos_, so the operand must still be the last thing in the record. The same holds for
// to_integer and to_real.
void Syntax::truth(Item& item) {
  to_value(item);
  need_numeric(item);
  if (item.type == type::kReal) emit(code::kRealCondition);
  item.type = type::kInteger;
}

void Syntax::to_integer(Item& item) {
  to_value(item);
  need_numeric(item);
  if (item.type == type::kReal) emit(code::kRealToInt);
  item.type = type::kInteger;
}

void Syntax::to_real(Item& item) {
  to_value(item);
  need_numeric(item);
  if (item.type == type::kInteger) emit(code::kIntToReal);
  item.type = type::kReal;
}

// Both operands numeric values: the integer one of a mixed pair gets 2C
// directly behind its code. Returns the type of the operation.
uint8_t Syntax::mix(Item& left, uint16_t left_end, Item& right) {
  need_numeric(left);
  need_numeric(right);
  if (left.type == right.type) return left.type;
  // The left operand is no longer last, so its conversion has to be inserted at left_end. For 1 +
  // 2.5 the record holds the code for 1, then the real constant, and 2C goes between them. With
  // 2.5 + 1 the integer is last and a plain emit does.
  if (left.type == type::kInteger) {
    insert(left_end, code::kIntToReal);
  } else {
    emit(code::kIntToReal);
  }
  return type::kReal;
}

// Describes the result of an operation as one value that begins where its first operand began, in
// the record and in the text. Later errors about the result therefore point at its left end.
Item Syntax::value_item(uint8_t t, const Item& from) {
  Item item;
  item.type = t;
  item.start = from.start;
  item.lower_at = from.start;
  item.text = from.text;
  return item;
}

// ---------------------------------------------------------------------------
// Entry points.

void Syntax::enter_nesting() {
  // Counted before the nested part is read, so the limit stops the recursion before it goes a
  // level deeper. Each successful call needs its leave_nesting.
  if (++depth_ > kMaxNesting) fail_here(kErrTooLong);
}

Item Syntax::entry(uint8_t description) {
  // Tests whether the token can begin an expression at all, so that the message names what the
  // caller wanted. Without this test the failure would surface in builtin, which can only say that
  // an operand was expected.
  if (!(keyword_attributes(token()) & (kwattr::kNumeric | kwattr::kString))) fail_expected(description);
  enter_nesting();
  Item item = or_level();
  leave_nesting();
  return item;
}

// Leaves a reference unlowered, for callers that must tell a variable or whole array from a value,
// such as argument lists.
Item Syntax::any_expression() { return entry(piece::kExpression); }

uint8_t Syntax::value_expression() {
  Item item = entry(piece::kExpression);
  to_value(item);
  return item.type;
}

// A string gets the message naming both kinds, while an array value falls through to need_numeric
// and is the wrong type. The returned type lets the caller choose between the real and integer
// forms of a code.
uint8_t Syntax::numeric_expression() {
  Item item = entry(piece::kNumericExpression);
  to_value(item);
  if (item.type == type::kString) fail_wrong_kind(true, item.text);
  need_numeric(item);
  return item.type;
}

void Syntax::real_expression() {
  if (numeric_expression() == type::kInteger) emit(code::kIntToReal);
}

void Syntax::integer_expression() {
  if (numeric_expression() == type::kReal) emit(code::kRealToInt);
}

void Syntax::condition() {
  if (numeric_expression() == type::kReal) emit(code::kRealCondition);
}

void Syntax::string_expression() {
  Item item = entry(piece::kStringExpression);
  to_string_value(item);
}

// ---------------------------------------------------------------------------
// The nine levels.

Item Syntax::or_level() {
  return logical_level(&Syntax::and_level, k::kOr, k::kElse, code::kOrElse, code::kEndOrElse, code::kOr);
}

Item Syntax::and_level() {
  return logical_level(&Syntax::not_level, k::kAnd, k::kThen, code::kAndThen, code::kEndAndThen, code::kAnd);
}

// OR and AND: the operator keyword, alone or followed by the keyword of its
// short-circuit form (OR ELSE, AND THEN), whose right operand is skipped
// over by the count byte behind the opening code.
Item Syntax::logical_level(Item (Syntax::*operand_level)(), uint8_t op, uint8_t short_circuit,
                           uint8_t open_code, uint8_t close_code, uint8_t op_code) {
  Item left = (this->*operand_level)();
  while (token() == op) {
    next();
    // The left operand is converted here while it is still last in the record, before the opening
    // code or the right operand follows it.
    truth(left);
    if (token() == short_circuit) {
      next();
      emit(open_code);
      const uint16_t skip = pos_;
      emit(0);
      Item right = (this->*operand_level)();
      truth(right);
      emit(close_code);
      // Filled in last because the right operand's length is known only now. The count runs from
      // the count byte itself to just behind the closing code: with the count at 21, a three-byte
      // operand at 22 to 24 and the closing code at 25, pos_ is 26 and the count is 5.
      set_code(skip, uint8_t(pos_ - skip));
    } else {
      Item right = (this->*operand_level)();
      truth(right);
      emit(op_code);
    }
    left = value_item(type::kInteger, left);
  }
  return left;
}

// NOT takes in a whole relation, so NOT a = b negates the comparison. A second NOT directly behind
// the first is refused, because relation_level does not know the word; in parentheses it is
// accepted.
Item Syntax::not_level() {
  if (token() != k::kNot) return relation_level();
  Item head;
  head.start = pos_;
  head.text = token_start();
  next();
  Item operand = relation_level();
  truth(operand);
  emit(code::kNot);
  return value_item(type::kInteger, head);
}

// Reads at most one relation: in a = b = c the second "=" is left for the caller to judge.
Item Syntax::relation_level() {
  Item left = bit_level();
  const uint8_t t = token();
  uint8_t base;
  switch (t) {
    case sym::kLess: base = code::kLessR; break;
    case sym::kEqual: base = code::kEqualR; break;
    case sym::kLessEqual: base = code::kLessEqualR; break;
    case sym::kGreater: base = code::kGreaterR; break;
    case sym::kNotEqual: base = code::kNotEqualR; break;
    case sym::kGreaterEqual: base = code::kGreaterEqualR; break;
    case k::kIn: base = code::kIn; break;
    default: return left;
  }
  next();
  to_value(left);
  // Taken after to_value and before the right operand is read, so it is exactly the spot where mix
  // may have to insert a conversion.
  const uint16_t left_end = pos_;
  Item right = bit_level();
  to_value(right);
  if (t == k::kIn) {
    if (left.type != type::kString || right.type != type::kString)
      fail(kErrWrongType, left.type != type::kString ? left.text : right.text);
    emit(code::kIn);
  } else if (left.type == type::kString && right.type == type::kString) {
    // Each relation has a run of codes ordered by operand type; the string form is the third, two
    // behind the real one. The numeric branch adds the type returned by mix instead.
    emit(uint8_t(base + 2));
  } else if (type::numeric(left.type) && type::numeric(right.type)) {
    emit(uint8_t(base + mix(left, left_end, right)));
  } else {
    // Points at the operand that is not numeric; if neither is, at the left one.
    fail(kErrWrongType, type::numeric(left.type) ? right.text : left.text);
  }
  return value_item(type::kInteger, left);
}

Item Syntax::bit_level() {
  Item left = sum_level();
  for (;;) {
    uint8_t c;
    switch (token()) {
      case k::kBitAnd: c = code::kBitAnd; break;
      case k::kBitOr: c = code::kBitOr; break;
      case k::kBitXor: c = code::kBitXor; break;
      default: return left;
    }
    next();
    // Both operands must be integers whatever the other one is, so the left one is converted at
    // once and no later insertion is needed. The three operators rank equally and group from the
    // left.
    to_integer(left);
    Item right = sum_level();
    to_integer(right);
    emit(c);
    left = value_item(type::kInteger, left);
  }
}

Item Syntax::sum_level() {
  Item left;
  // A leading sign covers the whole first product: -3^2 is -(3^2), or -9. A minus behind an
  // operator goes to sign_level instead and binds tighter than the power, so 2*-3^2 is 2*(-3)^2,
  // or 18.
  if (token() == sym::kPlus || token() == sym::kMinus) {
    const uint8_t sign = token();
    const uint16_t text = token_start();
    next();
    left = product_level();
    to_value(left);
    need_numeric(left);
    emit(sign == sym::kPlus ? code::kUnaryPlus : uint8_t(code::kNegateR + left.type));
    left = value_item(left.type, left);
    // Errors about the signed value should point at the sign, not at the operand behind it.
    left.text = text;
  } else {
    left = product_level();
  }
  while (token() == sym::kPlus || token() == sym::kMinus) {
    const uint8_t op = token();
    next();
    to_value(left);
    const uint16_t left_end = pos_;
    Item right = product_level();
    to_value(right);
    // Only "+" joins strings. Two strings with "-", or a string with a number, fall through to the
    // wrong-type failure.
    if (op == sym::kPlus && left.type == type::kString && right.type == type::kString) {
      emit(code::kConcatenate);
      left = value_item(type::kString, left);
      continue;
    }
    if (!type::numeric(left.type) || !type::numeric(right.type))
      fail(kErrWrongType, type::numeric(left.type) ? right.text : left.text);
    const uint8_t t = mix(left, left_end, right);
    emit(uint8_t((op == sym::kPlus ? code::kAddR : code::kSubtractR) + t));
    left = value_item(t, left);
  }
  return left;
}

Item Syntax::product_level() {
  Item left = power_level();
  for (;;) {
    const uint8_t op = token();
    if (op != sym::kTimes && op != sym::kSlash && op != k::kDiv && op != k::kMod) return left;
    next();
    to_value(left);
    if (op == sym::kSlash) {
      // "/" works on reals even for two integers: in 7/2 each operand gets its own conversion and
      // the result is real. The left one is converted before the right is read, so appending is
      // enough.
      to_real(left);
      Item right = power_level();
      to_real(right);
      emit(code::kDivide);
      left = value_item(type::kReal, left);
      continue;
    }
    const uint16_t left_end = pos_;
    Item right = power_level();
    to_value(right);
    if (op == sym::kTimes && (left.type == type::kString || right.type == type::kString)) {
      // String repetition: the count is an integer.
      if (left.type == type::kString && type::numeric(right.type)) {
        if (right.type == type::kReal) emit(code::kRealToInt);
        emit_extended(ext::kRepeatStringInt);
      } else if (right.type == type::kString && type::numeric(left.type)) {
        // The count stands in front of the string here, so its conversion must be inserted behind
        // it. In the other order the count is last and emit does.
        if (left.type == type::kReal) insert(left_end, code::kRealToInt);
        emit_extended(ext::kRepeatIntString);
      } else {
        fail(kErrWrongType, right.text);
      }
      left = value_item(type::kString, left);
      continue;
    }
    const uint8_t t = mix(left, left_end, right);
    uint8_t c = code::kMultiplyR;
    if (op == k::kMod) c = code::kModR;
    if (op == k::kDiv) c = code::kDivR;
    emit(uint8_t(c + t));
    left = value_item(t, left);
  }
}

// The exponent is read by the same method, which groups powers from the right: 2^3^2 is 2^(3^2),
// or 512. The base becomes real before the exponent is coded, while an integer exponent stays an
// integer and gets its own operator code. The result is real in either case.
Item Syntax::power_level() {
  Item base = sign_level();
  if (token() != sym::kPower) return base;
  next();
  to_real(base);
  Item exponent = power_level();
  to_value(exponent);
  need_numeric(exponent);
  emit(exponent.type == type::kReal ? code::kPowerReal : code::kPowerInt);
  return value_item(type::kReal, base);
}

// A sign behind an operator: a nested expression of its own, kept for the
// listing by 7E.
Item Syntax::sign_level() {
  if (token() != sym::kMinus) return operand();
  Item head;
  head.start = pos_;
  head.text = token_start();
  // Each sign in a run such as 2 - - -a opens one more level, so a long run of signs meets the
  // nesting limit like parentheses do.
  enter_nesting();
  next();
  Item value = sign_level();
  to_value(value);
  need_numeric(value);
  emit(uint8_t(code::kNegateR + value.type));
  emit(code::kParentheses);
  leave_nesting();
  return value_item(value.type, head);
}

// ---------------------------------------------------------------------------
// Operands.

void Syntax::integer_constant(int32_t v) {
  // Picks the shortest form that holds the value: 0 and 1 take one byte, 100 takes two, 200 needs
  // the 16-bit form with three, and 40000 the 32-bit form with five.
  if (v == 0) {
    emit(code::kPushInt0);
  } else if (v == 1) {
    emit(code::kPushInt1);
  } else if (v >= -128 && v <= 127) {
    emit(code::kPushInt8);
    emit(uint8_t(v));
  } else if (v >= -32768 && v <= 32767) {
    emit(code::kPushInt16);
    emit16(uint16_t(v));
  } else {
    emit(code::kPushInt32);
    emit32(uint32_t(v));
  }
}

void Syntax::real_constant(double v) {
  if (v == 0.0) {
    emit(code::kPushReal0);
  } else if (v == 1.0) {
    emit(code::kPushReal1);
  } else {
    uint64_t bits;
    // Copies the bit pattern without a numeric conversion. The low 32 bits are written first, then
    // the high ones, nine bytes with the code.
    std::memcpy(&bits, &v, 8);
    emit(code::kPushReal);
    emit32(uint32_t(bits));
    emit32(uint32_t(bits >> 32));
  }
}

// One character costs two bytes, and longer strings cost their length plus two. The length is a
// single byte, so 255 is the longest constant.
void Syntax::string_constant(const uint8_t* bytes, uint8_t length) {
  if (length == 0) {
    emit(code::kPushEmptyString);
  } else if (length == 1) {
    emit(code::kPushChar);
    emit(bytes[0]);
  } else {
    emit(code::kPushString);
    emit(length);
    for (uint8_t i = 0; i < length; ++i) emit(bytes[i]);
  }
}

Item Syntax::operand() {
  Item item;
  item.start = pos_;
  item.lower_at = pos_;
  item.text = token_start();
  switch (token()) {
    case kw::kIntegerConstant:
      integer_constant(scanner_.integer_value());
      item.type = type::kInteger;
      break;
    case kw::kHexConstant:
    // Hex and binary constants keep codes of their own and take all 32 bits even when small, so 0
    // and 1 get no short form here.
    case kw::kBinaryConstant:
      emit(token() == kw::kHexConstant ? code::kPushHex : code::kPushBinary);
      emit32(uint32_t(scanner_.integer_value()));
      item.type = type::kInteger;
      break;
    case kw::kRealConstant:
      // The scanner only notes that the constant failed; the error is raised here, before its
      // value is used.
      if (scanner_.pending_error() != 0) fail_here(kErrOverflow);
      real_constant(scanner_.real_value());
      item.type = type::kReal;
      break;
    case kw::kStringConstant:
      string_constant(scanner_.string_bytes(), scanner_.string_length());
      item.type = type::kString;
      break;
    case k::kTrue:
    case k::kFalse:
      emit(token() == k::kTrue ? code::kTrue : code::kFalse);
      item.type = type::kInteger;
      break;
    case k::kPi:
      emit(code::kPi);
      item.type = type::kReal;
      break;
    case sym::kOpen: {
      enter_nesting();
      next();
      Item inner = or_level();
      // Parentheses turn a reference into a value, so (s$) no longer counts as a variable for LEN
      // or as a whole array for the index functions. The case returns directly because expect has
      // already stepped over the ")".
      to_value(inner);
      expect(sym::kClose);
      emit(code::kParentheses);
      leave_nesting();
      item.type = inner.type;
      return item;
    }
    case kw::kRealName:
    case kw::kIntegerName:
    case kw::kStringName:
      return name_operand();
    default:
      return builtin();
  }
  next();
  return item;
}

// name, name(...), name(i:j) and their forms; all of them are references.
Item Syntax::name_operand() {
  // The name tokens lie in the same order as the types, so the difference is the type number,
  // which then selects a code from each run that starts at an R code.
  const uint8_t t = uint8_t(token() - kw::kRealName);
  // Must be fetched while the name is the current token, before next() moves the scanner on.
  const uint16_t ref = scanner_.name();
  Item item;
  item.start = pos_;
  item.lower_at = pos_;
  item.text = token_start();
  next();
  if (token() != sym::kOpen) {
    emit(uint8_t(code::kReferenceR + t));
    emit16(ref);
    item.type = uint8_t(type::kReference + t);
    item.form = Item::kVariable;
    return item;
  }
  next();
  // An empty place in front of ")" or "," means the whole array: a() has one dimension, a(,) has
  // two.
  if (token() == sym::kClose || token() == sym::kComma) {
    const uint8_t dims = array_dims();
    emit(uint8_t(code::kArrayReferenceR + t));
    emit16(ref);
    emit(dims);
    item.type = uint8_t(type::kArrayReference + t);
    item.form = Item::kWholeArray;
    item.dims = dims;
    return item;
  }
  // The end of a substring reference: ")" and its code, which a value use lowers.
  auto substring_reference = [&](uint8_t c) {
    expect(sym::kClose);
    emit(c);
    item.type = uint8_t(type::kReference + type::kString);
    item.form = Item::kSubstring;
    // Only the closing substring code is lowered for a value use. The variable's code at the start
    // stays a reference in both cases.
    item.lower_at = uint16_t(pos_ - 1);
    return item;
  };
  if (t == type::kString && token() == sym::kColon) {
    // s$(:j) and s$(:i:)
    emit(code::kReferenceS);
    emit16(ref);
    next();
    integer_expression();
    uint8_t c = code::kSubstringRefTo;
    if (token() == sym::kColon) {
      next();
      c = code::kSubstringRefChar;
    }
    return substring_reference(c);
  }
  // Written as an element before it is known whether a colon follows. The element and variable
  // codes are both one byte followed by the name's 16-bit reference, so the first byte can be
  // exchanged below without moving anything.
  emit(uint8_t(code::kOpenR + t));
  emit16(ref);
  Item first = any_expression();
  if (t == type::kString && token() == sym::kColon) {
    // s$(i:) and s$(i:j): the element code becomes the variable's reference.
    set_code(item.start, code::kReferenceS);
    to_value(first);
    if (first.type == type::kString) fail_wrong_kind(true, first.text);
    to_integer(first);
    next();
    uint8_t c = code::kSubstringRefFrom;
    if (token() != sym::kClose) {
      integer_expression();
      c = code::kSubstringRefRange;
    }
    return substring_reference(c);
  }
  arguments_after_first(first);
  emit(uint8_t(code::kCloseReferenceR + t));
  item.type = uint8_t(type::kReference + t);
  item.form = Item::kElement;
  // For an element the closing code is the one that decides between reference and value. If a
  // selector follows, its code becomes the last and lower_at moves on to it.
  item.lower_at = uint16_t(pos_ - 1);
  if (t == type::kString && token() == sym::kOpen) {
    selector(true);
    item.form = Item::kSubstring;
    item.lower_at = uint16_t(pos_ - 1);
  }
  return item;
}

uint8_t Syntax::array_dims() {
  uint8_t dims = 1;
  while (token() == sym::kComma) {
    // Tested before counting, since the count is one byte and would wrap to 0.
    if (dims == 255) fail_here(kErrTooLong);
    ++dims;
    next();
  }
  expect_one_of(sym::kClose, piece::kCommaOrClose);
  return dims;
}

// The arguments of an element or call, the first one read already; leaves
// the current token behind the closing parenthesis.
void Syntax::arguments_after_first(Item first) {
  // The argument is not lowered. Its type number, reference or value, goes into the code behind
  // it, so the record shows what kind of argument was given.
  emit(uint8_t(code::kIndexValueR + first.type));
  while (token() == sym::kComma) {
    next();
    Item argument = any_expression();
    emit(uint8_t(code::kIndexValueR + argument.type));
  }
  expect_one_of(sym::kClose, piece::kCommaOrClose);
}

// Reads a name that is to be a reference, not a value. It may come back as a variable, element,
// substring or whole array, so the caller must look at form.
Item Syntax::target() {
  if (token() < kw::kRealName || token() > kw::kStringName) fail_expected(piece::kVariable);
  return name_operand();
}

// (i:j), (i:), (:j), (:i:) behind a string element (reference codes 77..7A)
// or a string function (value codes 01 1F..01 22). The current token is "(".
void Syntax::selector(bool reference) {
  next();
  // The numbers follow the order of the codes, so form is simply added to the first one: (2:5) is
  // form 2 and gives 79 behind an element or 01 21 behind a function.
  uint8_t form;  // 0 (:b), 1 (a:), 2 (a:b), 3 (:a:)
  if (token() == sym::kColon) {
    next();
    integer_expression();
    form = 0;
    if (token() == sym::kColon) {
      next();
      form = 3;
    }
  } else {
    integer_expression();
    expect(sym::kColon);
    form = 1;
    if (token() != sym::kClose) {
      integer_expression();
      form = 2;
    }
  }
  expect(sym::kClose);
  if (reference) {
    emit(uint8_t(code::kSubstringRefTo + form));
  } else {
    emit_extended(uint8_t(ext::kValueSubstringTo + form));
  }
}

void Syntax::function_open() { expect(sym::kOpen); }
void Syntax::function_close() { expect(sym::kClose); }

Item Syntax::builtin() {
  const uint8_t kwd = token();
  Item item;
  item.start = pos_;
  item.lower_at = pos_;
  item.text = token_start();
  // Functions without an argument or with one argument of a fixed type,
  // coded behind it; a string result may be followed by a substring.
  constexpr uint8_t kNone = 0xFF;
  struct Fixed {
    uint8_t keyword;
    uint8_t argument;  // kNone, or the type of the one argument
    uint8_t code;
    bool extended;  // the code follows the prefix 01
    // The result type. It steers every later code choice, so it must agree with what the function
    // leaves: kInt gives a real, kRound an integer.
    uint8_t type;
  };
  static constexpr Fixed kFixed[] = {
      {k::kEod, kNone, code::kEod, false, type::kInteger},
      {k::kZone, kNone, ext::kZoneFunction, true, type::kInteger},
      {k::kErr, kNone, ext::kErr, true, type::kInteger},
      {k::kErrFile, kNone, ext::kErrFile, true, type::kInteger},
      {k::kEsc, kNone, ext::kEsc, true, type::kInteger},
      {k::kDigits, kNone, ext::kDigitsFunction, true, type::kInteger},
      {k::kFreeFile, kNone, ext::kFreeFile, true, type::kInteger},
      {k::kCurRow, kNone, ext::kCurRow, true, type::kInteger},
      {k::kCurCol, kNone, ext::kCurCol, true, type::kInteger},
      {k::kTimer, kNone, ext::kTimer, true, type::kReal},
      {k::kUnit, kNone, ext::kUnitFunction, true, type::kString},
      {k::kKey, kNone, ext::kKey, true, type::kString},
      {k::kErrText, kNone, ext::kErrText, true, type::kString},
      {k::kDir, kNone, ext::kDirFunction, true, type::kString},
      {k::kTime, kNone, ext::kTime, true, type::kString},
      {k::kDate, kNone, ext::kDate, true, type::kString},
      {k::kInkey, kNone, ext::kInkey, true, type::kString},
      {k::kSin, type::kReal, code::kSin, false, type::kReal},
      {k::kSin + 1, type::kReal, code::kCos, false, type::kReal},
      {k::kSin + 2, type::kReal, code::kTan, false, type::kReal},
      {k::kSin + 3, type::kReal, code::kAtn, false, type::kReal},
      {k::kSin + 4, type::kReal, code::kExp, false, type::kReal},
      {k::kSin + 5, type::kReal, code::kLog, false, type::kReal},
      {k::kSin + 6, type::kReal, code::kSqr, false, type::kReal},
      {k::kInt, type::kReal, code::kInt, false, type::kReal},
      {k::kRound, type::kReal, code::kRound, false, type::kInteger},
      {k::kOrd, type::kString, code::kOrd, false, type::kInteger},
      {k::kVal, type::kString, code::kVal, false, type::kReal},
      {k::kChr, type::kInteger, code::kChr, false, type::kString},
      {k::kSpc, type::kInteger, code::kSpc, false, type::kString},
      {k::kEof, type::kInteger, code::kEof, false, type::kInteger},
  };
  // The argument is coded before the function, so the code is emitted only after function_close.
  // Behind a string result a "(" is taken as a substring selector, even for a function without an
  // argument; behind a numeric one it is left to the caller.
  for (const Fixed& f : kFixed) {
    if (f.keyword != kwd) continue;
    next();
    if (f.argument != kNone) {
      function_open();
      if (f.argument == type::kReal) {
        real_expression();
      } else if (f.argument == type::kInteger) {
        integer_expression();
      } else {
        string_expression();
      }
      function_close();
    }
    if (f.extended) {
      emit_extended(f.code);
    } else {
      emit(f.code);
    }
    item.type = f.type;
    if (f.type == type::kString && token() == sym::kOpen) selector(false);
    return item;
  }
  switch (kwd) {
    case k::kAbs:
    case k::kSgn: {
      next();
      function_open();
      const uint8_t t = numeric_expression();
      function_close();
      emit(uint8_t((kwd == k::kAbs ? code::kAbsR : code::kSgnR) + t));
      item.type = kwd == k::kAbs ? t : type::kInteger;
      return item;
    }
    case k::kFloat: {
      next();
      function_open();
      // Saved beforehand because value_expression returns only a type, not where the argument
      // began. A real argument is refused rather than converted.
      const uint16_t text = token_start();
      if (value_expression() != type::kInteger) fail(kErrWrongType, text);
      function_close();
      emit(code::kFloat);
      item.type = type::kReal;
      return item;
    }
    case k::kLen: {
      next();
      function_open();
      Item argument = entry(piece::kStringExpression);
      // A variable or element stays a reference and gets the variable form. A substring has the
      // same type, so form must be tested too: LEN(s$(1:3)) is lowered and takes the value form,
      // as does a joined string. A whole array ends as the wrong type.
      if (argument.type == type::kReference + type::kString &&
          (argument.form == Item::kVariable || argument.form == Item::kElement)) {
        function_close();
        emit(code::kLenVariable);
      } else {
        to_string_value(argument);
        function_close();
        emit(code::kLenValue);
      }
      item.type = type::kInteger;
      return item;
    }
    case k::kStr: {
      next();
      function_open();
      const uint8_t t = numeric_expression();
      function_close();
      emit(uint8_t(code::kStrR + t));
      item.type = type::kString;
      if (token() == sym::kOpen) selector(false);
      return item;
    }
    case k::kGet:
      next();
      function_open();
      integer_expression();
      expect(sym::kComma);
      integer_expression();
      function_close();
      emit_extended(ext::kGet);
      item.type = type::kString;
      if (token() == sym::kOpen) selector(false);
      return item;
    case k::kRnd:
      next();
      // The parenthesis decides both code and result: with two bounds the result is an integer,
      // without them a real.
      if (token() == sym::kOpen) {
        next();
        integer_expression();
        expect(sym::kComma);
        integer_expression();
        function_close();
        emit_extended(ext::kRndRange);
        item.type = type::kInteger;
      } else {
        emit_extended(ext::kRnd);
        item.type = type::kReal;
      }
      return item;
    case k::kMinIndex:
    case k::kMaxIndex: {
      next();
      function_open();
      Item array = any_expression();
      // The argument must still be an unlowered whole-array reference, written a() or a(,). A bare
      // name or an element has a lower type number and is refused.
      if (array.type < type::kArrayReference) fail(kErrWrongType, array.text);
      bool dimension = false;
      if (token() == sym::kComma) {
        next();
        integer_expression();
        dimension = true;
      }
      function_close();
      const uint8_t base = kwd == k::kMinIndex ? ext::kMinIndex : ext::kMaxIndex;
      // The second code of the pair says that a dimension number was coded behind the array.
      emit_extended(uint8_t(base + (dimension ? 1 : 0)));
      item.type = type::kInteger;
      return item;
    }
    default:
      break;
  }
  // Reached when no operand can start at the token, as in 1 + ) where entry has only checked the
  // first token of the expression. The failure is thrown, so no Item is needed here.
  fail_expected(piece::kOperand);
}

}  // namespace quelm
