// The statement routines of the syntax analyser and the statement table
// that selects them by the first token of a statement.
#include <array>

#include "core/codes.h"
#include "core/program.h"
#include "front/expressions.h"
#include "front/keywords.h"

namespace quelm {

namespace {
// Error numbers passed to fail and fail_here. What fail_expected takes is different: a token or
// piece number naming what should have stood there.
constexpr uint8_t kErrWrongType = 102;
constexpr uint8_t kErrTooLong = 103;
constexpr uint8_t kErrCommandOnly = 104;
constexpr uint8_t kErrLineRange = 106;
constexpr uint8_t kErrNoProcedure = 108;
constexpr uint8_t kErrNotHere = 109;
constexpr uint8_t kErrNotStatement = 110;
constexpr uint8_t kErrProtected = 112;

// Restriction marks.
constexpr uint8_t kC = 0x01;  // not on an immediate line
// statement() tests this bit in both of its checks, together with kC for immediate lines and with
// kO for one-line structures.
constexpr uint8_t kS = 0x02;  // structure statement: not immediate, not in a one-line structure
// Set for statements that may open a one-line structure on an immediate line. Their multi-line
// form is still refused there, later, by structure_here().
constexpr uint8_t kO = 0x04;  // not in a one-line structure
constexpr uint8_t kP = 0x08;  // a command refused while the program is protected
constexpr uint8_t kU = 0x10;  // a command that leaves parameters in the command fields

// Keyword numbers of the statements.
namespace k {
// These numbers must agree with the tokens the scanner returns. Some names also exist in sym with
// another meaning: k::kClose is the keyword 19 while sym::kClose is the ")" token 1, and k::kOpen
// is 48 while sym::kOpen is 2.
inline constexpr uint8_t kAt = 22, kCase = 16, kChain = 17, kClose = 19, kClosed = 20, kData = 21, kDim = 23;
inline constexpr uint8_t kDo = 25, kElif = 26, kElse = 27, kEnd = 28, kEndCase = 29, kEndIf = 30;
inline constexpr uint8_t kEndProc = 31, kEndWhile = 32, kExec = 35, kFor = 37, kGoto = 38, kIf = 39;
inline constexpr uint8_t kInput = 41, kLet = 43, kNext = 45, kOf = 47, kOpen = 48, kOtherwise = 51;
inline constexpr uint8_t kOutput = 52, kPrint = 53, kProc = 54, kRead = 55, kRef = 56, kPage = 57;
inline constexpr uint8_t kRepeat = 58, kRestore = 59, kSelect = 61, kStep = 64, kStop = 65, kTab = 66;
inline constexpr uint8_t kThen = 67, kTo = 68, kTrap = 69, kUntil = 71, kUsing = 72, kWhen = 73;
inline constexpr uint8_t kWhile = 74, kWrite = 75, kZone = 76, kCat = 77, kAppend = 78, kRandom = 79;
inline constexpr uint8_t kUnit = 80, kFile = 81, kExternal = 82, kImport = 85, kCursor = 86, kUse = 87;
inline constexpr uint8_t kNull = 89, kReturn = 90, kPass = 91, kDelete = 92, kFunc = 93, kEndFunc = 94;
inline constexpr uint8_t kLoop = 96, kExit = 97, kEndLoop = 98, kEndFor = 99, kHandler = 100;
inline constexpr uint8_t kEndTrap = 101, kReport = 103, kCreate = 104, kCopy = 105, kRename = 106;
inline constexpr uint8_t kMount = 109, kBye = 114, kTimer = 117, kAuto = 118, kChange = 119, kCon = 120;
inline constexpr uint8_t kDel = 121, kDiscard = 122, kDisplay = 123, kEdit = 124, kEnter = 125;
inline constexpr uint8_t kFind = 126, kLink = 127, kList = 128, kLoad = 129, kMain = 130, kMerge = 131;
inline constexpr uint8_t kNew = 132, kRenum = 133, kRun = 134, kSave = 135, kScan = 136, kSetexec = 137;
inline constexpr uint8_t kSize = 138, kTrace = 139, kRandomize = 141, kDir = 142, kMkdir = 145;
inline constexpr uint8_t kRmdir = 146, kChdir = 147, kEsc = 148, kDigits = 149, kRetry = 153;
inline constexpr uint8_t kListPack = 181;
}  // namespace k

// Relies on the name tokens being consecutive in the order real, integer, string. The routines
// below rely on it too when they compute token() - kw::kRealName and use the result as a type
// number or as an offset into a family of codes.
bool is_name(uint8_t t) { return t >= kw::kRealName && t <= kw::kStringName; }
constexpr uint16_t kLastLine = 9999;
}  // namespace

// ---------------------------------------------------------------------------
// The statement table.

const Syntax::StatementEntry* Syntax::statement_table() {
  // Built once, on the first call, and indexed directly by token. With 256 rows a uint8_t token
  // cannot run past the end. Rows not set below stay zeroed, and their null routine is how
  // statement() knows that a token starts no statement.
  static const std::array<StatementEntry, 256> table = [] {
    std::array<StatementEntry, 256> t{};
    auto set = [&](uint8_t token, Routine r, uint8_t marks = 0, uint8_t code = 0, uint8_t code2 = 0) {
      t[token] = {r, marks, code, code2};
    };
    set(kw::kRealName, &Syntax::st_name);
    set(kw::kIntegerName, &Syntax::st_name);
    set(kw::kStringName, &Syntax::st_name);
    set(k::kLet, &Syntax::st_let);
    set(k::kExec, &Syntax::st_exec);
    set(k::kPrint, &Syntax::st_print);
    set(sym::kSemicolon, &Syntax::st_print);
    set(sym::kGreater, &Syntax::st_pass_text);
    set(k::kIf, &Syntax::st_if, kO);
    set(k::kElif, &Syntax::st_elif, kS);
    set(k::kElse, &Syntax::st_code_link, kS, code::kElse);
    set(k::kEndIf, &Syntax::st_code, kS, code::kEndIf);
    set(k::kCase, &Syntax::st_case, kS);
    set(k::kWhen, &Syntax::st_when, kS);
    set(k::kOtherwise, &Syntax::st_code_link, kS, code::kOtherwise);
    set(k::kEndCase, &Syntax::st_code, kS, code::kEndCase);
    set(k::kWhile, &Syntax::st_while, kO);
    set(k::kEndWhile, &Syntax::st_code_link, kS, code::kEndWhile);
    set(k::kRepeat, &Syntax::st_repeat, kO);
    set(k::kUntil, &Syntax::st_until, kS);
    set(k::kLoop, &Syntax::st_loop, kO);
    set(k::kEndLoop, &Syntax::st_code_link, kS, code::kEndLoop);
    set(k::kExit, &Syntax::st_exit, kC);
    set(k::kFor, &Syntax::st_for, kO);
    set(k::kNext, &Syntax::st_next, kS);
    set(k::kEndFor, &Syntax::st_next, kS);
    set(k::kTrap, &Syntax::st_trap);
    set(k::kHandler, &Syntax::st_code_link, kS, code::kHandler);
    set(k::kEndTrap, &Syntax::st_code, kS, code::kEndTrap);
    set(k::kRetry, &Syntax::st_retry, kC);
    set(k::kGoto, &Syntax::st_goto, kC);
    set(k::kProc, &Syntax::st_proc, kS);
    set(k::kFunc, &Syntax::st_proc, kS);
    set(k::kEndProc, &Syntax::st_endproc, kS);
    set(k::kEndFunc, &Syntax::st_endfunc, kS);
    set(k::kReturn, &Syntax::st_return, kC);
    set(k::kImport, &Syntax::st_import, kS);
    set(k::kInput, &Syntax::st_input);
    set(k::kRead, &Syntax::st_read);
    set(k::kWrite, &Syntax::st_write);
    set(k::kOpen, &Syntax::st_open);
    set(k::kClose, &Syntax::st_close);
    set(k::kSelect, &Syntax::st_select);
    set(k::kData, &Syntax::st_data);
    set(k::kRestore, &Syntax::st_restore);
    set(k::kZone, &Syntax::st_integer, 0, ext::kZone);
    set(k::kCursor, &Syntax::st_cursor);
    set(k::kPage, &Syntax::st_extended, 0, ext::kPage);
    set(k::kDim, &Syntax::st_dim, kO);
    set(k::kStop, &Syntax::st_optional_string, kC, ext::kStop, ext::kStopMessage);
    set(k::kEnd, &Syntax::st_optional_string, kC, ext::kEnd, ext::kEndMessage);
    set(k::kNull, &Syntax::st_code, 0, code::kNull);
    set(k::kUse, &Syntax::st_use);
    set(k::kChain, &Syntax::st_string, 0, ext::kChain);
    set(k::kPass, &Syntax::st_string, 0, ext::kPass);
    set(k::kDir, &Syntax::st_optional_string, 0, ext::kDir, ext::kCat);
    set(k::kCat, &Syntax::st_optional_string, 0, ext::kDir, ext::kCat);
    set(k::kDelete, &Syntax::st_string, 0, ext::kDelete);
    set(k::kMount, &Syntax::st_optional_string, 0, ext::kMount3A, ext::kMount3B);
    set(k::kCreate, &Syntax::st_create);
    set(k::kCopy, &Syntax::st_two_strings, 0, ext::kCopy);
    set(k::kRename, &Syntax::st_two_strings, 0, ext::kRename);
    set(k::kMkdir, &Syntax::st_string, 0, ext::kMkdir);
    set(k::kRmdir, &Syntax::st_string, 0, ext::kRmdir);
    set(k::kChdir, &Syntax::st_string, 0, ext::kChdir);
    set(k::kRandomize, &Syntax::st_randomize);
    set(k::kTimer, &Syntax::st_real, 0, ext::kTimerSet);
    set(k::kUnit, &Syntax::st_string, 0, ext::kUnit);
    set(k::kDigits, &Syntax::st_integer, 0, ext::kDigits);
    set(k::kReport, &Syntax::st_report);
    set(k::kTrace, &Syntax::st_optional_string, 0, ext::kTrace, ext::kTraceArgument);
    set(k::kNew, &Syntax::st_extended, 0, ext::kNew);
    set(k::kBye, &Syntax::st_extended, 0, ext::kBye);
    set(k::kList, &Syntax::cmd_list, kP | kU);
    set(k::kDisplay, &Syntax::cmd_list, kP | kU);
    set(k::kEdit, &Syntax::cmd_edit, kP | kU);
    set(k::kFind, &Syntax::cmd_find, kP | kU);
    set(k::kChange, &Syntax::cmd_change, kP | kU);
    set(k::kDel, &Syntax::cmd_del, kP | kU);
    set(k::kAuto, &Syntax::cmd_auto, kP | kU);
    set(k::kRenum, &Syntax::cmd_renum, kP | kU);
    set(k::kMerge, &Syntax::cmd_merge, kP | kU);
    set(k::kEnter, &Syntax::cmd_file, kU, ext::kEnter);
    set(k::kLoad, &Syntax::cmd_file, kU, ext::kLoad);
    set(k::kSave, &Syntax::cmd_file, kU, ext::kSave);
    set(k::kLink, &Syntax::cmd_file, kP | kU, ext::kLink);
    set(k::kRun, &Syntax::cmd_run, kU);
    set(k::kCon, &Syntax::st_extended, 0, ext::kCon);
    set(k::kDiscard, &Syntax::st_extended, kP, ext::kDiscard);
    set(k::kMain, &Syntax::st_extended, 0, ext::kMain);
    set(k::kScan, &Syntax::st_extended, 0, ext::kScan);
    set(k::kSize, &Syntax::st_extended, 0, ext::kSize);
    set(k::kSetexec, &Syntax::cmd_setexec);
    set(k::kListPack, &Syntax::cmd_listpack, kP | kU);
    return t;
  }();
  return table.data();
}

// Codes one statement whose first token is current. It finds the row, checks its marks against the
// state of the line, publishes the row in entry_ and calls the routine. The checks depend on
// fail_here not returning, since a null routine would otherwise be called.
void Syntax::statement(bool first_of_line) {
  const StatementEntry& e = statement_table()[token()];
  if (e.routine == nullptr) fail_here(kErrNotStatement);
  // Kept for errors found later, when the scanner has moved on: structure_here() and the label
  // check report at the start of the statement.
  statement_offset_ = token_start();
  // kC and kS both bar an immediate line, kS and kO both bar a one-line structure. So IF, marked
  // kO, passes the first test, while ENDIF, marked kS, can fail either.
  if ((e.marks & (kC | kS)) && (state_ & line_state::kImmediate)) fail_here(kErrCommandOnly);
  if ((e.marks & (kS | kO)) && one_line_open()) fail_here(kErrNotHere);
  if ((e.marks & kP) && ctx_.work.byte(ws::kSourceProtected) != 0) fail_here(kErrProtected);
  if (e.marks & kU) command_.used = true;
  first_statement_ = first_of_line;
  // The shared table routines read their code from here. A nested call, as st_repeat makes,
  // replaces entry_, first_statement_ and statement_offset_, so a routine must take what it needs
  // from them before it calls statement() again.
  entry_ = &e;
  (this->*e.routine)();
}

// The statements that a table row describes whole: the keyword and the code
// of the row, with a string, integer or real operand, or nothing.

void Syntax::st_code() {
  // The row's code is a code:: number sent through emit(). Rows for st_extended and the operand
  // routines hold ext:: numbers, which go through emit_extended(), so routine and code must be
  // paired correctly in the table.
  next();
  emit(entry_->code);
}

// As st_code, for structure words whose code is followed by a link field.
void Syntax::st_code_link() {
  next();
  emit(entry_->code);
  emit_link();
}

void Syntax::st_extended() {
  next();
  emit_extended(entry_->code);
}

// Operands are coded before the operation: the string expression comes first and the row's
// extended code behind it. The integer and real variants below follow the same order.
void Syntax::st_string() {
  const uint8_t c = entry_->code;
  next();
  string_expression();
  emit_extended(c);
}

// Without its string the row's first code, with it the second.
void Syntax::st_optional_string() {
  // STOP alone gives ext::kStop. STOP with a message gives the code of the string and then
  // ext::kStopMessage.
  const uint8_t without = entry_->code;
  const uint8_t with = entry_->code2;
  next();
  if (statement_end()) {
    emit_extended(without);
    return;
  }
  string_expression();
  emit_extended(with);
}

void Syntax::st_integer() {
  const uint8_t c = entry_->code;
  next();
  integer_expression();
  emit_extended(c);
}

void Syntax::st_real() {
  const uint8_t c = entry_->code;
  next();
  real_expression();
  emit_extended(c);
}

// COPY and RENAME: two names, "," or TO between them.
void Syntax::st_two_strings() {
  // Both strings are coded ahead of the operation, the first name first.
  const uint8_t c = entry_->code;
  next();
  string_expression();
  comma_or_to();
  string_expression();
  emit_extended(c);
}

// Also used by CHANGE between its two strings. When neither separator is there, the error names TO
// as the expected word.
void Syntax::comma_or_to() {
  if (token() != sym::kComma && token() != k::kTo) fail_expected(k::kTo);
  next();
}

// UNTIL ends a statement only while a one-line REPEAT is open. That lets the PRINT in REPEAT PRINT
// UNTIL x see an empty list and stop, whereas elsewhere UNTIL is an ordinary unexpected token.
bool Syntax::statement_end() const {
  return token() == kw::kEndOfLine || (token() == k::kUntil && (state_ & line_state::kOneLineRepeat));
}

// The multi-line form of a statement that may also be written on one line.
void Syntax::structure_here() {
  // A statement such as WHILE is accepted by statement() on an immediate line because its one-line
  // form is allowed there. Only the end of the line behind the header shows that the multi-line
  // form was meant, so the refusal comes here and points back at the statement's first token.
  if (state_ & line_state::kImmediate) fail(kErrCommandOnly, statement_offset_);
}

// ---------------------------------------------------------------------------
// Assignments, calls and labels.

void Syntax::st_name() {
  // The name itself is the current token, so nothing is skipped first. Passing first_statement_
  // means that a label is accepted only at the start of a line.
  one_assignment_or_call(first_statement_, false);
  chain_rest();
}

// LET rules out a label and a call: what follows must be an assignment.
void Syntax::st_let() {
  next();
  one_assignment_or_call(false, true);
  chain_rest();
}

void Syntax::st_exec() {
  exec_call();
  chain_rest();
}

// Behind the first assignment or call: more of them, each after a ";".
void Syntax::chain_rest() {
  // In a:=1;b:=2 the second assignment is reached here. LET and EXEC apply to the one item behind
  // them, so a later item without either word may again be an assignment or a bare call. No item
  // here can be a label.
  while (token() == sym::kSemicolon) {
    next();
    if (token() == k::kLet) {
      next();
      one_assignment_or_call(false, true);
    } else if (token() == k::kExec) {
      exec_call();
    } else {
      one_assignment_or_call(false, false);
    }
  }
}

// Procedure names are real names. The name reference is copied before next(), because the scanner
// keeps the values of the last token alone and scanning the arguments may replace them.
void Syntax::exec_call() {
  next();
  if (token() != kw::kRealName) fail_expected(kw::kRealName);
  const uint16_t ref = scanner_.name();
  next();
  call_with(ref, token() == sym::kOpen);
  if (!statement_end() && token() != sym::kSemicolon) fail_expected(sym::kSemicolon);
}

// A procedure call: 8B name, or 8C name, the arguments and 23. The current
// token is "(" when there are arguments.
void Syntax::call_with(uint16_t ref, bool with_arguments) {
  // The byte order must match what one_assignment_or_call() produces when it turns an operand into
  // a call, since both spell the same statement.
  if (!with_arguments) {
    emit(code::kExec);
    emit16(ref);
    return;
  }
  emit(code::kExecWithArguments);
  emit16(ref);
  next();
  Item first = any_expression();
  arguments_after_first(first);
  emit(code::kCloseCall);
}

// The operand is coded before its role is known. The token behind it then decides: an assignment
// sign leads to assignment(), a ":" may make it a label, and the end of the statement may make it
// a call. For labels and calls the bytes already written are patched by set_code() and not coded
// again.
void Syntax::one_assignment_or_call(bool label_allowed, bool let) {
  if (!is_name(token())) fail_expected(piece::kVariableName);
  const uint8_t t = uint8_t(token() - kw::kRealName);
  Item target = name_operand();
  // Types from kArrayReference upward are whole arrays. They take plain assignment only.
  const bool whole = target.type >= type::kArrayReference;
  uint8_t op = 0;
  switch (token()) {
    case sym::kAssign:
    case sym::kEqual:
      next();
      break;
    case sym::kColon: {
      // The scanner delivers ":" alone for ":+" and ":-", so the sign is peeked at as a character
      // directly behind it. For a:+5 the sign sets op to 1, skip_char() steps over it and next()
      // then delivers the 5. Past the end of the text char_at() gives 13, which matches neither
      // sign.
      const uint8_t sign = scanner_.char_at(scanner_.position());
      if (sign == '+' || sign == '-') {
        op = sign == '+' ? 1 : 2;
        // The three refusals: whole arrays have neither compound form, strings have no ":-", and a
        // substring cannot be added to.
        if (whole) fail_expected(sym::kAssign);
        if (t == type::kString && op == 2) fail_expected(piece::kAssignOrAdd);
        if (t == type::kString && target.form == Item::kSubstring) fail_expected(sym::kAssign);
        scanner_.skip_char();
        next();
        break;
      }
      // A label is a plain real name. The operand's first byte becomes kLabel while the name
      // reference behind it stays as coded, then a link is added and the line must end.
      if (label_allowed && target.form == Item::kVariable && t == type::kReal) {
        if (state_ & line_state::kImmediate) fail(kErrCommandOnly, statement_offset_);
        set_code(target.start, code::kLabel);
        emit_link();
        next();
        expect_end();
        return;
      }
      fail_expected(target.form == Item::kVariable ? piece::kAssignOrOpen : sym::kAssign);
    }
    default:
      // A real name standing alone is a procedure call without EXEC. LET suppresses this, so LET p
      // fails with an expected assignment.
      if ((statement_end() || token() == sym::kSemicolon) && !let && t == type::kReal) {
        if (target.form == Item::kVariable) {
          set_code(target.start, code::kExec);
          return;
        }
        // p(1,2) was coded as an array element. Changing its first code to kExecWithArguments and
        // the code at lower_at to kCloseCall gives the form that call_with() writes.
        if (target.form == Item::kElement) {
          set_code(target.start, code::kExecWithArguments);
          set_code(target.lower_at, code::kCloseCall);
          return;
        }
      }
      fail_expected(target.form == Item::kVariable ? piece::kAssignOrOpen : sym::kAssign);
  }
  assignment(target, op);
}

// The current token is the first of the right side. op is 0 for ":=", 1 for ":+" and 2 for ":-".
void Syntax::assignment(Item target, uint8_t op) {
  const bool whole = target.type >= type::kArrayReference;
  const uint8_t t = uint8_t(target.type - (whole ? type::kArrayReference : type::kReference));
  // Type errors show up only after the right side has been scanned, so its start is remembered to
  // place the error there.
  const uint16_t text = token_start();
  if (whole) {
    Item e = any_expression();
    if (e.type >= type::kArrayReference) {
      // Array to array needs the same element type, with no conversion between real and integer,
      // and the source may not have more dimensions than the target.
      if (uint8_t(e.type - type::kArrayReference) != t || e.dims > target.dims) fail(kErrWrongType, text);
      emit_extended(uint8_t(ext::kArrayAssignR + t));
      return;
    }
    // A right side that is no whole array fills the target with one value. Here real and integer
    // do convert to the element type.
    to_value(e);
    if (t == type::kString ? e.type != type::kString : !type::numeric(e.type)) fail(kErrWrongType, text);
    if (t != type::kString && e.type != t) emit(t == type::kReal ? code::kIntToReal : code::kRealToInt);
    emit_extended(uint8_t(ext::kArrayFillR + t));
    return;
  }
  // A plain variable with ":=" gets a shorter form. The operand already written is dropped by
  // moving pos_ back, the value is coded in its place, and one code carrying the name reference
  // follows. The reference must be read out first, because the value's code overwrites it.
  const bool compact = target.form == Item::kVariable && op == 0;
  uint16_t ref = 0;
  if (compact) {
    ref = ctx_.program.word(uint16_t(target.start + 1));
    pos_ = target.start;  // the variable's own code goes
  }
  const uint8_t e = value_expression();
  if (t == type::kString ? e != type::kString : !type::numeric(e)) fail(kErrWrongType, text);
  if (t != type::kString && e != t) emit(t == type::kReal ? code::kIntToReal : code::kRealToInt);
  if (compact) {
    emit(uint8_t(code::kAssignVariableR + t));
    emit16(ref);
  } else {
    // The codes lie in groups of three, one group per operator with real, integer, string inside.
    // ":-" on an integer has op 2 and t 1, giving kAssignR + 7.
    emit(uint8_t(code::kAssignR + 3 * op + t));
  }
}

// ---------------------------------------------------------------------------
// PRINT and the ">" shell escape.

void Syntax::st_print() {
  next();
  print_body();
}

// Coding order is kPrint, then an optional file or AT position (one or the other), then USING or
// the item list. The paths that succeed finish with one of the three print end codes.
void Syntax::print_body() {
  emit(code::kPrint);
  if (token() == k::kFile || token() == sym::kHash) {
    file_designator();
  } else if (token() == k::kAt) {
    at_position(false);
  }
  if (token() == k::kUsing) {
    print_using();
    return;
  }
  if (statement_end()) {
    emit(code::kPrintEnd);
    return;
  }
  for (;;) {
    print_item();
    if (token() == sym::kComma || token() == sym::kSemicolon) {
      // Read before next() replaces the token. The separator's code depends on what follows: PRINT
      // a,b; gives item a, kPrintComma, item b, kPrintEndSemicolon. A trailing separator is thus
      // folded into the end code.
      const bool comma = token() == sym::kComma;
      next();
      if (statement_end()) {
        emit(comma ? code::kPrintEndComma : code::kPrintEndSemicolon);
        return;
      }
      emit(comma ? code::kPrintComma : code::kPrintSemicolon);
      continue;
    }
    if (statement_end()) {
      emit(code::kPrintEnd);
      return;
    }
    fail_expected(piece::kCommaOrSemicolon);
  }
}

// AT row, column ":" of PRINT and INPUT; INPUT may add a field length.
void Syntax::at_position(bool with_length) {
  // The optional length and its code are written before kCursor31, while the row and column stand
  // ahead of both. The final ":" belongs to this clause, so the caller continues with the token
  // behind it.
  next();
  integer_expression();
  expect(sym::kComma);
  integer_expression();
  if (with_length && token() == sym::kComma) {
    next();
    integer_expression();
    emit_extended(0x81);
  }
  expect(sym::kColon);
  emit_extended(ext::kCursor31);
}

// Whole arrays leave before to_value(), because their print codes are counted from the reference
// type. What remains is reduced to a value and sorted into array values and simple values.
void Syntax::print_item() {
  if (token() == k::kTab) {
    next();
    expect(sym::kOpen);
    integer_expression();
    expect(sym::kClose);
    emit_extended(ext::kTab);
    return;
  }
  Item e = any_expression();
  if (e.type >= type::kArrayReference) {
    emit_extended(uint8_t(ext::kPrintArrayR + e.type - type::kArrayReference));
    return;
  }
  to_value(e);
  if (e.type >= type::kArrayValue) {
    emit_extended(uint8_t(ext::kPrintArrayValueR + e.type - type::kArrayValue));
    return;
  }
  emit(uint8_t(code::kPrintItemR + e.type));
}

// The format string is coded once, then the values, which must be numeric. With a format f$ and
// the values a,b the result is f$, kPrintUsing, a, kPrintUsingItem, b, kPrintUsingEnd, kPrintEnd.
void Syntax::print_using() {
  next();
  string_expression();
  emit_extended(ext::kPrintUsing);
  expect(sym::kColon);
  for (;;) {
    real_expression();
    if (token() == sym::kComma) {
      next();
      if (statement_end()) {
        emit_extended(ext::kPrintUsingEnd);
        emit(code::kPrintEndComma);
        return;
      }
      emit_extended(ext::kPrintUsingItem);
      continue;
    }
    // Unlike in plain PRINT, a ";" cannot separate values here: it may only close the list.
    if (token() == sym::kSemicolon) {
      next();
      if (!statement_end()) fail_not_expected();
      emit_extended(ext::kPrintUsingEnd);
      emit(code::kPrintEndSemicolon);
      return;
    }
    if (statement_end()) {
      emit_extended(ext::kPrintUsingEnd);
      emit(code::kPrintEnd);
      return;
    }
    fail_expected(piece::kCommaOrSemicolon);
  }
}

// Called with ">" current and the rest of the line unscanned. next() must not come first, since
// the scanner lower-cases words in place and would change the text. The raw characters up to
// text_end() become a string constant followed by ext::kPass, the code that PASS uses.
void Syntax::st_pass_text() {
  const uint16_t from = scanner_.position();
  const uint16_t length = uint16_t(scanner_.text_end() - from);
  // The length is passed on as a uint8_t, so a longer text has to be refused before the cast.
  if (length > 255) fail_here(kErrTooLong);
  string_constant(scanner_.text() + from, uint8_t(length));
  emit_extended(ext::kPass);
  // Puts the scanner at the end of the text, so that next() delivers the end of the line and none
  // of the passed text is read as tokens.
  scanner_.skip_to_end();
  next();
}

// ---------------------------------------------------------------------------
// Control structures.

void Syntax::one_line_statement(uint8_t bit) { state_ = uint8_t(state_ | line_state::kOneLineOpen | bit); }

// What follows the condition chooses the form; THEN is optional in both. In the one-line form the
// statement is not coded here: the routine sets the state bits and returns with that statement's
// first token current.
void Syntax::st_if() {
  next();
  emit(code::kIf);
  condition();
  if (token() == k::kThen) next();
  if (token() == kw::kEndOfLine) {
    structure_here();
    emit(code::kThenElif);
    emit_link();
    return;
  }
  emit(code::kThenOneLine);
  one_line_statement(line_state::kOneLineIf);
}

// The link behind kElif stands before the condition, and a second one behind kThenElif after it,
// the same ending that a multi-line IF has.
void Syntax::st_elif() {
  next();
  emit(code::kElif);
  emit_link();
  condition();
  if (token() == k::kThen) next();
  emit(code::kThenElif);
  emit_link();
}

void Syntax::st_case() {
  next();
  emit(code::kCase);
  const uint16_t text = token_start();
  const uint8_t t = value_expression();
  // Types above kString, such as whole arrays, cannot be selected on. OF is optional, and the code
  // behind the value records its type.
  if (t > type::kString) fail(kErrWrongType, text);
  if (token() == k::kOf) next();
  emit(uint8_t(code::kOfR + t));
  emit_link();
}

// Each value in the list is followed at once by its own compare code. kWhenNext and a link close
// the list.
void Syntax::st_when() {
  next();
  emit(code::kWhen);
  emit_link();
  bool strings = false;
  for (bool first = true;; first = false) {
    const uint16_t text = token_start();
    const uint8_t t = value_expression();
    if (t > type::kString) fail(kErrWrongType, text);
    // The first value settles whether the list is of strings or numbers. Real and integer may be
    // mixed, so 1, 2.5 passes, while a string behind 1 is refused at that string.
    if (first) strings = t == type::kString;
    if (strings != (t == type::kString)) fail(kErrWrongType, text);
    emit(uint8_t(code::kWhenCompareR + t));
    if (token() != sym::kComma) break;
    next();
  }
  emit(code::kWhenNext);
  emit_link();
}

void Syntax::st_while() {
  next();
  emit(code::kWhile);
  // The position ahead of the condition's code. The one-line form stores it in body_start_, so for
  // WHILE that field covers the condition too; st_for stores the position behind its header.
  const uint16_t body = pos_;
  condition();
  if (token() == k::kDo) next();
  if (token() == kw::kEndOfLine) {
    structure_here();
    emit(code::kDo);
    emit_link();
    return;
  }
  emit(code::kDoOneLine);
  body_start_ = body;
  one_line_statement(line_state::kOneLineWhile);
}

// REPEAT alone opens a loop; REPEAT with a statement codes the statement
// here and leaves UNTIL and its condition to the end of the line.
void Syntax::st_repeat() {
  next();
  if (token() == kw::kEndOfLine) {
    structure_here();
    emit(code::kRepeat);
    return;
  }
  // The bit must be set before statement() runs, because statement_end() consults it to accept
  // UNTIL as the end of the inner statement. The inner call passes false, so no label can stand
  // there. With UNTIL directly behind REPEAT the body is empty.
  one_line_statement(line_state::kOneLineRepeat);
  if (token() != k::kUntil) statement(false);
}

// Serves the multi-line loop. Its kS mark keeps it out of a one-line REPEAT.
void Syntax::st_until() {
  next();
  emit(code::kUntil);
  condition();
  emit(code::kUntilLoop);
  emit_link();
}

void Syntax::st_loop() {
  next();
  if (token() == kw::kEndOfLine) {
    structure_here();
    emit(code::kLoop);
    return;
  }
  // Unlike REPEAT, the one-line LOOP has no closing word to watch for, so its statement is left to
  // the caller as with IF and WHILE.
  one_line_statement(line_state::kOneLineLoop);
}

void Syntax::st_exit() {
  next();
  if (token() == k::kWhen) {
    next();
    emit(code::kExitWhen);
    condition();
    emit(code::kExitWhenJump);
  } else {
    // EXIT and EXIT WHEN end in the same two fields, a count byte of zero and a link. RETRY
    // carries them as well.
    emit(code::kExit);
  }
  emit(0);  // count
  emit_link();
}

// The loop variable must be a simple numeric one. An opening parenthesis behind the name is
// refused, so an array element cannot be used.
void Syntax::st_for() {
  next();
  if (token() != kw::kRealName && token() != kw::kIntegerName) fail_expected(piece::kNumericVariableName);
  const uint8_t t = uint8_t(token() - kw::kRealName);
  const uint16_t ref = scanner_.name();
  next();
  if (token() == sym::kOpen) fail_expected(piece::kNumericVariableName);
  emit(uint8_t(code::kForR + t));
  emit16(ref);
  if (token() == sym::kAssign || token() == sym::kEqual) {
    next();
  } else {
    fail_expected(sym::kAssign);
  }
  // Start, limit and step are coded in the type of the loop variable: for an integer variable they
  // go through integer_expression().
  auto value = [&] {
    if (t == type::kReal) {
      real_expression();
    } else {
      integer_expression();
    }
  };
  value();
  expect(k::kTo);
  value();
  bool step = false;
  if (token() == k::kStep) {
    next();
    value();
    step = true;
  }
  if (token() == k::kDo) next();
  if (token() == kw::kEndOfLine) {
    structure_here();
    emit(uint8_t((step ? code::kForStepR : code::kForToR) + t));
    emit_link();
    return;
  }
  // The code family is picked by form and by the presence of STEP, then the type is added.
  // for_type_ and body_start_ are kept for closing the one-line loop, body_start_ being taken
  // after the header is complete.
  emit(uint8_t((step ? code::kForStepOneLineR : code::kForToOneLineR) + t));
  for_type_ = t;
  body_start_ = pos_;
  one_line_statement(line_state::kOneLineFor);
}

// Shared by NEXT and ENDFOR. The variable is optional: without it the real code is written with
// name reference 0, which therefore marks a missing name and says nothing about the type.
void Syntax::st_next() {
  next();
  if (token() == kw::kRealName || token() == kw::kIntegerName) {
    emit(uint8_t(code::kEndForR + token() - kw::kRealName));
    emit16(scanner_.name());
    next();
  } else if (token() == kw::kStringName) {
    fail_expected(piece::kNumericVariableName);
  } else {
    emit(code::kEndForR);
    emit16(0);
  }
  emit_link();
}

// Its table row has no marks because TRAP ESC+ and TRAP ESC- are allowed in places where the
// structure form is not. The structure form makes the same two checks here that kS would have
// made.
void Syntax::st_trap() {
  next();
  if (token() == k::kEsc) {
    next();
    if (token() != sym::kPlus && token() != sym::kMinus) fail_expected(piece::kPlusOrMinus);
    emit_extended(token() == sym::kPlus ? ext::kTrapEscOn : ext::kTrapEscOff);
    next();
    return;
  }
  if (token() != kw::kEndOfLine) fail_not_expected();
  if (one_line_open()) fail(kErrNotHere, statement_offset_);
  structure_here();
  emit(code::kTrap);
  emit_link();
}

void Syntax::st_retry() {
  next();
  emit(code::kRetry);
  emit(0);  // count
  emit_link();
}

void Syntax::st_goto() {
  next();
  // On a program line this one integer is not a jump target. The routine sets greeting_ and
  // returns with no code written and the constant still the current token.
  if (token() == kw::kIntegerConstant && scanner_.integer_value() == kGreetingConstant &&
      !(state_ & line_state::kImmediate)) {
    greeting_ = true;
    return;
  }
  if (token() != kw::kRealName) fail_expected(piece::kLabel);
  // Layout: code, name reference, count byte of zero. Unlike EXIT and RETRY, no link follows.
  emit(code::kGoto);
  emit16(scanner_.name());
  emit(0);  // count
  next();
}

// ---------------------------------------------------------------------------
// Procedures and functions.

void Syntax::note_name(uint16_t ref, uint16_t offset) {
  // Refuses a name already used in the same header or IMPORT line. The caller starts a fresh list
  // by setting header_name_count_ to 0.
  for (uint8_t i = 0; i < header_name_count_; ++i)
    if (header_names_[i] == ref) fail_piece(piece::kNameAlreadyDefined, offset);
  if (header_name_count_ < sizeof header_names_ / sizeof header_names_[0]) header_names_[header_name_count_++] = ref;
}

// Writes the header as code, name, two links, parameter count, parameters and then the kind of
// header. proc_range() reads this layout back by fixed offsets, so the two must change together.
void Syntax::st_proc() {
  const bool func = token() == k::kFunc;
  next();
  if (func ? !is_name(token()) : token() != kw::kRealName) fail_expected(kw::kRealName);
  const uint8_t header = func ? uint8_t(code::kFuncR + token() - kw::kRealName) : code::kProc;
  const uint16_t ref = scanner_.name();
  header_name_count_ = 0;
  // The routine's own name goes on the list first, so a parameter cannot carry the same name.
  note_name(ref, token_start());
  emit(header);
  emit16(ref);
  emit_link();  // skip-link
  emit_link();  // chain-link
  // The count byte is written as 0 and its position kept, since the number of parameters is known
  // only after they are coded. header_parameters() patches it, and without a parameter list the 0
  // stands.
  const uint16_t count_at = pos_;
  emit(0);
  next();
  header_parameters(count_at);
  if (token() == k::kClosed) {
    next();
    emit(code::kHeaderClosed);
    emit_link();
  } else if (token() == k::kExternal) {
    next();
    emit(code::kHeaderExternal);
    string_expression();
    emit(code::kExternalCall);
  } else if (token() == kw::kEndOfLine) {
    emit(code::kHeaderPlain);
    emit_link();
  } else {
    fail_expected(piece::kClosedOrExternal);
  }
}

// An opening parenthesis needs at least one name behind it. REF applies to the single name that
// follows, as by_reference starts as false again for the next one.
void Syntax::header_parameters(uint16_t count_at) {
  if (token() != sym::kOpen) return;
  next();
  uint8_t count = 0;
  for (;;) {
    bool by_reference = false;
    if (token() == k::kRef) {
      by_reference = true;
      next();
    }
    header_name(by_reference);
    ++count;
    if (token() != sym::kComma) break;
    next();
  }
  expect_one_of(sym::kClose, piece::kCommaOrClose);
  set_code(count_at, count);
}

// One name of a parameter list or an IMPORT line: a variable, or a whole
// array with its commas, a(,).
void Syntax::header_name(bool by_reference) {
  // A simple name takes three bytes, code and reference; an array takes a fourth for its
  // dimensions. header_kind in proc_range() steps over parameters by these sizes.
  if (!is_name(token())) fail_expected(piece::kVariableName);
  const uint8_t t = uint8_t(token() - kw::kRealName);
  const uint16_t ref = scanner_.name();
  note_name(ref, token_start());
  next();
  if (token() == sym::kOpen) {
    next();
    const uint8_t dims = array_dims();
    emit(uint8_t((by_reference ? code::kArrayReferenceR : code::kArrayR) + t));
    emit16(ref);
    emit(dims);
  } else {
    emit(uint8_t((by_reference ? code::kReferenceR : code::kVariableR) + t));
    emit16(ref);
  }
}

// The name is optional and coded as 0 when absent. An integer or string name is refused, because a
// procedure's name is a real one.
void Syntax::st_endproc() {
  next();
  emit(code::kEndProc);
  if (token() == kw::kRealName) {
    emit16(scanner_.name());
    next();
  } else if (is_name(token())) {
    fail_expected(kw::kRealName);
  } else {
    emit16(0);
  }
}

// Any of the three name types may follow. Without a name the real code and reference 0 are
// written, whatever the type of the function.
void Syntax::st_endfunc() {
  next();
  if (is_name(token())) {
    emit(uint8_t(code::kEndFuncR + token() - kw::kRealName));
    emit16(scanner_.name());
    next();
  } else {
    emit(code::kEndFuncR);
    emit16(0);
  }
}

void Syntax::st_return() {
  next();
  if (statement_end()) {
    emit(code::kReturn);
    return;
  }
  // The value is enclosed: kReturnValue ahead of it, and behind it a code that gives its type.
  emit(code::kReturnValue);
  const uint16_t text = token_start();
  const uint8_t t = value_expression();
  if (t > type::kString) fail(kErrWrongType, text);
  emit(uint8_t(code::kReturnR + t));
}

void Syntax::st_import() {
  next();
  emit(code::kImport);
  emit_link();
  // Names are checked for duplicates within this one IMPORT line.
  header_name_count_ = 0;
  for (;;) {
    header_name(false);
    if (token() != sym::kComma) break;
    next();
  }
}

// ---------------------------------------------------------------------------
// Input and output.

// FILE or "#", one to three integers, ":".
void Syntax::file_designator() {
  next();
  integer_expression();
  // Counts the integers to choose the code: two of them give kOpenFile16 + 1. The loop stops at
  // three, so a further comma fails on the expected ":".
  uint8_t n = 1;
  while (n < 3 && token() == sym::kComma) {
    next();
    integer_expression();
    ++n;
  }
  expect(sym::kColon);
  emit_extended(uint8_t(ext::kOpenFile16 + n - 1));
}

// OPEN and CLOSE accept the file number with or without this word, so they ignore the result.
bool Syntax::optional_file_keyword() {
  if (token() != k::kFile && token() != sym::kHash) return false;
  next();
  return true;
}

void Syntax::st_input() {
  next();
  emit_extended(ext::kInputFirst);
  if (token() == k::kFile || token() == sym::kHash) {
    file_designator();
    target_list(0x89);
    emit_extended(0x92);
    return;
  }
  if (token() == k::kAt) at_position(true);
  // Without a file, the first item may be a prompt or the first variable, so it is coded as an
  // expression and the next token decides. A ":" makes it a prompt, converted to a string and
  // closed by 0x82, and the first variable follows. Otherwise it must be a reference; if not,
  // expect() reports the missing ":".
  Item v = any_expression();
  if (token() == sym::kColon) {
    to_string_value(v);
    emit_extended(0x82);
    next();
    v = target();
  } else if (v.type < type::kReference) {
    expect(sym::kColon);
  }
  for (;;) {
    // The code follows its variable: 0x83 for real, 0x84 for integer, 0x85 for string. The list
    // then ends in 0x8F, or in 0x90 after a trailing comma or 0x91 after a trailing semicolon.
    emit_extended(uint8_t(0x83 + v.type - type::kReference));
    if (token() == sym::kComma) {
      next();
      if (statement_end()) {
        emit_extended(0x90);
        return;
      }
      v = target();
      continue;
    }
    if (token() == sym::kSemicolon) {
      next();
      if (!statement_end()) fail_not_expected();
      emit_extended(0x91);
      return;
    }
    break;
  }
  emit_extended(0x8F);
}

// Variables separated by ",", each followed by the extended code of its
// type counted from `first` (real, integer, string).
void Syntax::target_list(uint8_t first) {
  // The caller supplies the first of three consecutive codes. With 0x89, as INPUT from a file
  // passes, a string variable gets 0x8B.
  for (;;) {
    Item v = target();
    emit_extended(uint8_t(first + v.type - type::kReference));
    if (token() != sym::kComma) break;
    next();
  }
}

// The file form may have an empty variable list. The form reading DATA needs at least one
// variable.
void Syntax::st_read() {
  next();
  if (token() == k::kFile || token() == sym::kHash) {
    emit_extended(ext::kReadFile);
    file_designator();
    if (!statement_end()) target_list(ext::kReadFileItemR);
    emit_extended(ext::kReadFileEnd);
    return;
  }
  emit_extended(ext::kRead);
  target_list(ext::kReadR);
  emit_extended(ext::kReadEnd);
}

void Syntax::st_write() {
  next();
  if (token() != k::kFile && token() != sym::kHash) fail_expected(k::kFile);
  emit_extended(ext::kWriteFileFirst);
  file_designator();
  if (!statement_end()) {
    for (;;) {
      Item e = any_expression();
      // The item's type is used as any_expression() leaves it, with no to_value() in between, so
      // references and plain values are written with different codes.
      emit_extended(uint8_t(ext::kWriteFileFirst + 1 + e.type));
      if (token() != sym::kComma) break;
      next();
    }
  }
  emit_extended(ext::kWriteFileLast);
}

// The file number is closed by its own code before the name is coded. The mode follows the name,
// and kFileOpen ends the statement. RANDOM is the one mode that takes an integer of its own.
void Syntax::st_open() {
  next();
  optional_file_keyword();
  integer_expression();
  emit_extended(ext::kFile52);
  expect(sym::kComma);
  string_expression();
  expect(sym::kComma);
  switch (token()) {
    case k::kRead:
      next();
      emit_extended(ext::kModeRead);
      break;
    case k::kWrite:
      next();
      emit_extended(ext::kModeWrite);
      break;
    case k::kAppend:
      next();
      emit_extended(ext::kModeAppend);
      break;
    case k::kRandom:
      next();
      integer_expression();
      emit_extended(ext::kModeRandom);
      break;
    default:
      fail_expected(piece::kMode);
  }
  emit_extended(ext::kFileOpen);
}

// Without an operand one code does the whole job. With a file number a different opening code is
// written, then the number and its closing code.
void Syntax::st_close() {
  next();
  if (statement_end()) {
    emit_extended(ext::kClose4F);
    return;
  }
  emit_extended(ext::kClose50);
  optional_file_keyword();
  integer_expression();
  emit_extended(ext::kFile51);
}

void Syntax::st_select() {
  next();
  emit_extended(ext::kSelect);
  // Output is assumed when neither OUTPUT nor INPUT is given. The choice is coded behind the
  // string.
  uint8_t c = ext::kSelectOutput;
  if (token() == k::kOutput) {
    next();
  } else if (token() == k::kInput) {
    next();
    c = ext::kSelectInput;
  }
  string_expression();
  emit_extended(c);
}

// DATA holds constants, not expressions, so a leading sign is applied here to the value itself and
// no negation is coded.
void Syntax::data_constant() {
  uint8_t sign = 0;
  if (token() == sym::kPlus || token() == sym::kMinus) {
    sign = token();
    next();
  }
  const bool negate = sign == sym::kMinus;
  switch (token()) {
    case kw::kIntegerConstant: {
      // Negating as unsigned avoids signed overflow. For 5 the result is 4294967291, which is -5
      // once cast back to int32_t.
      const uint32_t v = uint32_t(scanner_.integer_value());
      integer_constant(int32_t(negate ? 0u - v : v));
      break;
    }
    case kw::kHexConstant:
    case kw::kBinaryConstant: {
      const uint32_t v = uint32_t(scanner_.integer_value());
      // A negated hexadecimal or binary constant keeps its own code, so the base stays recorded
      // with the new bit pattern.
      emit(token() == kw::kHexConstant ? code::kPushHex : code::kPushBinary);
      emit32(negate ? 0u - v : v);
      break;
    }
    case kw::kRealConstant: {
      // The scanner delivers an overflowed real as a token and merely notes the error number, so
      // it has to be raised here.
      if (scanner_.pending_error() != 0) fail_here(2);
      const double v = scanner_.real_value();
      real_constant(negate ? -v : v);
      break;
    }
    case kw::kStringConstant:
      // A sign is accepted before numbers only. Strings, TRUE, FALSE and PI refuse one.
      if (sign != 0) fail_expected(piece::kConstant);
      string_constant(scanner_.string_bytes(), scanner_.string_length());
      break;
    case 70:  // TRUE
    case 36:  // FALSE
    case 113:  // PI
      if (sign != 0) fail_expected(piece::kConstant);
      emit(token() == 70 ? code::kTrue : token() == 36 ? code::kFalse : code::kPi);
      break;
    default:
      fail_expected(piece::kConstant);
  }
  next();
}

void Syntax::st_data() {
  next();
  emit(code::kData);
  for (;;) {
    data_constant();
    if (token() != sym::kComma) break;
    next();
  }
  emit(code::kEndData);
  emit_link();
}

void Syntax::st_restore() {
  next();
  if (statement_end()) {
    emit_extended(ext::kRestore);
    return;
  }
  if (token() != kw::kRealName) fail_expected(piece::kLabel);
  emit_extended(ext::kRestoreLabel);
  emit16(scanner_.name());
  next();
}

void Syntax::st_cursor() {
  next();
  integer_expression();
  expect(sym::kComma);
  integer_expression();
  emit_extended(ext::kCursor32);
}

// ---------------------------------------------------------------------------
// Other statements.

void Syntax::st_dim() {
  // Bounds and the string length are coded first, and the DIM code with name and dimension count
  // comes last. Type and reference are therefore copied at the start, before the expressions move
  // the scanner on.
  next();
  for (;;) {
    if (!is_name(token())) fail_expected(piece::kVariableName);
    const uint8_t t = uint8_t(token() - kw::kRealName);
    const uint16_t ref = scanner_.name();
    next();
    auto string_length = [&] {
      if (token() != k::kOf && token() != sym::kTimes) fail_expected(k::kOf);
      next();
      integer_expression();
    };
    if (token() == sym::kOpen) {
      next();
      uint8_t dims = 0;
      for (;;) {
        integer_expression();
        // With a 1:5 and a 3 as bounds, the code is 1, 5, kBoundPair, 3, kBoundSingle, then the
        // DIM code with a dimension count of 2.
        if (token() == sym::kColon) {
          next();
          integer_expression();
          emit(code::kBoundPair);
        } else {
          emit(code::kBoundSingle);
        }
        // The count is stored in one byte, so it is tested before the increment could wrap it to
        // 0.
        if (dims == 255) fail_here(kErrTooLong);
        ++dims;
        if (token() != sym::kComma) break;
        next();
      }
      expect_one_of(sym::kClose, piece::kCommaOrClose);
      // A string array needs OF or "*" and a length behind its bounds. A simple string needs the
      // same but has no dimension byte, and a number without bounds is refused.
      if (t == type::kString) string_length();
      emit(uint8_t(code::kDimR + t));
      emit16(ref);
      emit(dims);
    } else if (t == type::kString) {
      string_length();
      emit(code::kDimString);
      emit16(ref);
    } else {
      fail_expected(sym::kOpen);
    }
    if (token() != sym::kComma) break;
    next();
  }
}

void Syntax::st_use() {
  next();
  if (token() != kw::kRealName) fail_expected(kw::kRealName);
  emit_extended(ext::kUse);
  emit16(scanner_.name());
  next();
}

void Syntax::st_create() {
  next();
  string_expression();
  expect(sym::kComma);
  integer_expression();
  expect(sym::kComma);
  integer_expression();
  emit_extended(ext::kCreate);
}

void Syntax::st_randomize() {
  next();
  if (statement_end()) {
    emit_extended(ext::kRandomize);
    return;
  }
  real_expression();
  emit_extended(ext::kRandomizeSeed);
}

// The three forms, no operand, a number, and a number with text, have a code each, written behind
// whatever operands there are.
void Syntax::st_report() {
  next();
  if (statement_end()) {
    emit_extended(ext::kReport33);
    return;
  }
  integer_expression();
  if (token() == sym::kComma) {
    next();
    string_expression();
    emit_extended(ext::kReport35);
    return;
  }
  emit_extended(ext::kReport34);
}

// ---------------------------------------------------------------------------
// Commands.

bool Syntax::range_start() const {
  const uint8_t t = token();
  return t == kw::kIntegerConstant || t == sym::kMinus || t == sym::kColon || is_name(t);
}

// Fills command_.ranges. With no range present it either fails, as DEL wants, or takes the whole
// program.
void Syntax::range_list(bool required) {
  command_.range_count = 0;
  if (!range_start()) {
    if (required) fail_expected(piece::kLineNumber);
    whole_program_range();
    return;
  }
  for (;;) {
    // Tested before range_item(), because add_range() stores without checking the room left.
    if (command_.range_count == ws::kMaxRanges) fail_here(kErrTooLong);
    range_item();
    if (token() != sym::kComma) break;
    next();
    if (!range_start()) fail_expected(piece::kLineNumber);
  }
}

uint16_t Syntax::range_bound() { return line_number_value(piece::kLineNumber); }

// Used for line numbers and also for the step of AUTO, RENUM and MERGE, so a step too must lie in
// 1 to 9999.
uint16_t Syntax::line_number_value(uint8_t description) {
  if (token() != kw::kIntegerConstant) fail_expected(description);
  const int32_t v = scanner_.integer_value();
  if (v < 1 || v > kLastLine) fail_here(kErrLineRange);
  next();
  return uint16_t(v);
}

// The forms: 100 gives 100 to 100, -200 gives 1 to 200, 100- gives 100 to 9999, and 100-200 both
// bounds. ":" may stand for "-". A name is handed to proc_range(), which adds the range itself.
void Syntax::range_item() {
  uint16_t first;
  uint16_t last;
  if (is_name(token())) {
    proc_range(token(), scanner_.name(), token_start());
    next();
    return;
  }
  if (token() == sym::kMinus || token() == sym::kColon) {
    next();
    first = 1;
    last = range_bound();
  } else {
    first = range_bound();
    last = first;
    if (token() == sym::kMinus || token() == sym::kColon) {
      next();
      last = token() == kw::kIntegerConstant ? range_bound() : kLastLine;
    }
  }
  add_range(first, last);
}

void Syntax::add_range(uint16_t first, uint16_t last) {
  command_.ranges[command_.range_count][0] = first;
  command_.ranges[command_.range_count][1] = last;
  ++command_.range_count;
}

// No range given: lines 1 to 9999, marked as not given.
void Syntax::whole_program_range() {
  command_.range_count = 0;
  add_range(1, kLastLine);
  // The flag lets the command tell an omitted range from 1-9999 typed out.
  command_.options |= ws::kCommandNoRange;
}

// A range named by a procedure or function: its first header line of that
// name and type through the line that closes its body; an EXTERNAL header
// alone; to 9999 when the body is not closed.
void Syntax::proc_range(uint8_t name_token, uint16_t ref, uint16_t offset) {
  // Walks the program records from the program area up to the name table. A record is a two-byte
  // line number, a length byte that counts the whole record, and the code from offset 3.
  const Segment& p = ctx_.program;
  const uint32_t end = name_table_start(ctx_);
  auto header_kind = [&](uint32_t rec) -> int {  // 0 no header, 1 header, 2 EXTERNAL header
    const uint8_t length = p.byte(uint16_t(rec + 2));
    const uint8_t c = p.byte(uint16_t(rec + 3));
    // A record shorter than 11 bytes cannot reach past the count at offset 10, so it is no header.
    if (length < 11 || c < code::kProc || c > code::kFuncS) return 0;
    uint32_t at = rec + 11;  // behind code, name, two links and the count
    const uint32_t stop = rec + length;
    for (uint8_t n = p.byte(uint16_t(rec + 10)); n > 0 && at < stop; --n) {
      const uint8_t parameter = p.byte(uint16_t(at));
      const bool array = (parameter >= code::kArrayR && parameter <= code::kArrayS) ||
                         (parameter >= code::kArrayReferenceR && parameter <= code::kArrayReferenceS);
      at += array ? 4 : 3;
    }
    return at < stop && p.byte(uint16_t(at)) == code::kHeaderExternal ? 2 : 1;
  };
  // A real name fits a procedure as well as a real function; the other two types fit functions
  // alone.
  auto matches = [&](uint8_t c) {
    if (name_token == kw::kRealName) return c == code::kProc || c == code::kFuncR;
    if (name_token == kw::kIntegerName) return c == code::kFuncI;
    return c == code::kFuncS;
  };
  uint32_t rec = prog::kProgramArea;
  // A length below 3 ends the walk, as it could not cover the record's own head, and a length of 0
  // would keep the loop in place.
  while (rec + 3 <= end && p.byte(uint16_t(rec + 2)) >= 3) {
    const uint8_t length = p.byte(uint16_t(rec + 2));
    const int kind = header_kind(rec);
    if (kind != 0 && matches(p.byte(uint16_t(rec + 3))) && p.word(uint16_t(rec + 4)) == ref) {
      const uint16_t first = p.word(uint16_t(rec));
      uint16_t last = first;
      if (kind == 1) {
        last = kLastLine;
        // Counts open bodies so that nested routines are passed over: a nested header raises depth
        // to 2, its end lowers it to 1, and the end that brings it to 0 closes the wanted body.
        // EXTERNAL headers have no body and are not counted.
        int depth = 1;
        for (uint32_t r = rec + length; r + 3 <= end && p.byte(uint16_t(r + 2)) >= 3; r += p.byte(uint16_t(r + 2))) {
          const uint8_t c = p.byte(uint16_t(r + 3));
          if (header_kind(r) == 1) ++depth;
          // The length test makes sure that the record holds a code at all, and the decrement
          // comes last so that it happens for end codes alone.
          if (p.byte(uint16_t(r + 2)) > 3 && c >= code::kEndProc && c <= code::kEndFuncS && --depth == 0) {
            last = p.word(uint16_t(r));
            break;
          }
        }
      }
      add_range(first, last);
      return;
    }
    rec += length;
  }
  fail(kErrNoProcedure, offset);
}

// Follows the same record walk as proc_range(). An empty program gives 0.
uint16_t Syntax::last_line_number() const {
  const Segment& p = ctx_.program;
  const uint32_t end = name_table_start(ctx_);
  uint16_t last = 0;
  for (uint32_t rec = prog::kProgramArea; rec + 3 <= end && p.byte(uint16_t(rec + 2)) >= 3;
       rec += p.byte(uint16_t(rec + 2)))
    last = p.word(uint16_t(rec));
  return last;
}

// Reads an optional start and, behind a comma, an optional step. The options must not yet hold
// kCommandStartGiven, as that bit decides below whether a start has to be worked out.
void Syntax::start_and_step(bool renum) {
  uint16_t start = 0;
  uint16_t step = 10;
  if (token() == kw::kIntegerConstant) {
    start = line_number_value(piece::kLineNumber);
    command_.options |= ws::kCommandStartGiven;
  }
  if (token() == sym::kComma) {
    next();
    step = line_number_value(piece::kLineNumber);
    command_.options |= ws::kCommandStepGiven;
  }
  // RENUM starts at the step, so ,5 gives 5, 10 and so on. AUTO and MERGE go on behind the
  // program: with a last line of 120 and step 10 they start at 130, and in an empty program at 10.
  if (!(command_.options & ws::kCommandStartGiven)) {
    if (renum) {
      start = step;
    } else {
      start = uint16_t(last_line_number() + step);
    }
  }
  command_.start = start;
  command_.step = step;
}

// Commands take a string constant, not an expression, and keep it in the command fields. It is
// copied before next(), because the scanner holds one string constant at a time. The second text
// is cut to its smaller capacity.
void Syntax::command_string(bool second) {
  if (token() != kw::kStringConstant) fail_expected(kw::kStringConstant);
  const uint8_t n = scanner_.string_length();
  if (second) {
    command_.text2_length = n < ws::kCommandText2Capacity ? n : uint8_t(ws::kCommandText2Capacity);
    for (uint8_t i = 0; i < command_.text2_length; ++i) command_.text2[i] = scanner_.string_bytes()[i];
  } else {
    command_.text_length = n;
    for (uint8_t i = 0; i < n; ++i) command_.text[i] = scanner_.string_bytes()[i];
  }
  next();
}

// The word TO is optional before the file name. Without a name the screen code is written and the
// text field is left alone.
void Syntax::optional_file(uint8_t screen_code, uint8_t file_code) {
  if (token() == k::kTo) {
    next();
    command_string(false);
    emit_extended(file_code);
  } else if (token() == kw::kStringConstant) {
    command_string(false);
    emit_extended(file_code);
  } else {
    emit_extended(screen_code);
  }
}

void Syntax::cmd_list() {
  // Noted before next() moves past the keyword. DISPLAY is LIST with line numbers switched off.
  const bool display = token() == k::kDisplay;
  next();
  range_list(false);
  if (display) command_.options |= ws::kCommandNoLineNumbers;
  optional_file(ext::kList, ext::kListFile);
}

void Syntax::cmd_edit() {
  next();
  range_list(false);
  emit_extended(ext::kEdit);
}

void Syntax::cmd_find() {
  next();
  range_list(false);
  command_string(false);
  emit_extended(ext::kFind);
}

void Syntax::cmd_change() {
  next();
  range_list(false);
  command_string(false);
  comma_or_to();
  command_string(true);
  emit_extended(ext::kChange);
}

void Syntax::cmd_del() {
  next();
  // DEL insists on a range; the other commands here treat a missing one as the whole program.
  range_list(true);
  emit_extended(ext::kDel);
}

void Syntax::cmd_auto() {
  next();
  start_and_step(false);
  emit_extended(ext::kAuto);
}

// RENUM [ranges (TO|;)] [start] [, step]: one look over the rest of the line
// tells whether a range list comes first.
void Syntax::cmd_renum() {
  // RENUM 500,5 and RENUM 100-200 TO 500,5 both begin with a number, so the line is read ahead for
  // TO or ";". Without that, the 500 of the first form could be taken for a range.
  const Scanner::Mark after = scanner_.mark();
  bool ranges = false;
  for (next(); token() != kw::kEndOfLine; next()) {
    if (token() == k::kTo || token() == sym::kSemicolon) {
      ranges = true;
      break;
    }
  }
  // The mark restores the text position but not the token, so next() must follow to make the first
  // token behind RENUM current again.
  scanner_.restore(after);
  next();
  if (ranges) {
    range_list(false);
    if (token() != k::kTo && token() != sym::kSemicolon) fail_expected(k::kTo);
    next();
  } else {
    whole_program_range();
  }
  start_and_step(true);
  emit_extended(ext::kRenum);
}

// Start and step stand ahead of the file name and default as for AUTO.
void Syntax::cmd_merge() {
  next();
  start_and_step(false);
  command_string(false);
  emit_extended(ext::kMerge);
}

void Syntax::cmd_file() {
  const uint8_t c = entry_->code;
  next();
  command_string(false);
  emit_extended(c);
}

void Syntax::cmd_run() {
  next();
  if (token() == kw::kStringConstant) {
    command_string(false);
    emit_extended(ext::kRunFile);
    return;
  }
  emit_extended(ext::kRun);
}

void Syntax::cmd_setexec() {
  next();
  if (token() != sym::kPlus && token() != sym::kMinus) fail_expected(piece::kPlusOrMinus);
  emit_extended(ext::kSetexec);
  // The sign is stored as an operand byte behind the extended code, 1 for "+" and 0 for "-".
  emit(token() == sym::kPlus ? 1 : 0);
  next();
}

// With a real name the reference goes into command_.name and one pair of codes is used, without it
// the other pair, so the field need not be examined to tell the forms apart.
void Syntax::cmd_listpack() {
  next();
  if (token() == kw::kRealName) {
    command_.name = scanner_.name();
    next();
    optional_file(ext::kListPackB7, ext::kListPackB8);
    return;
  }
  optional_file(ext::kListPackB5, ext::kListPackB6);
}

}  // namespace quelm
