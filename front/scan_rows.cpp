/*
 * Checks the nesting of structured statements and writes the resulting jump targets into the
 * program, line by line. scan_begin lays a bottom frame in the work segment, scan_line sends a
 * line to the row function of its first code, and scan_end reports a structure left open. Opening
 * rows push a frame that remembers slots still waiting for a target; middle and closing rows check
 * that frame, fill the slots and finally pop it. ScanState carries the innermost frame, the free
 * space above it and the ends of the local and DATA chains, so the lines have to arrive in program
 * order.
 */
#include "front/scan_rows.h"

#include <array>
#include <initializer_list>

#include "core/codes.h"
#include "core/names.h"
#include "core/program.h"
#include "core/variables.h"
#include "core/workspace.h"
#include "errors/failure.h"
#include "errors/messages.h"

namespace quelm {

namespace {

namespace f = scan_frame;

constexpr uint8_t kSystemError = 51;

// Keyword numbers of the statements the messages name.
namespace kwd {
inline constexpr uint8_t kCase = 16, kElif = 26, kElse = 27, kEndCase = 29, kEndIf = 30, kEndProc = 31;
inline constexpr uint8_t kEndWhile = 32, kFor = 37, kIf = 39, kOtherwise = 51, kProc = 54, kRepeat = 58;
inline constexpr uint8_t kTrap = 69, kUntil = 71, kWhen = 73, kWhile = 74, kImport = 85, kReturn = 90;
inline constexpr uint8_t kFunc = 93, kEndFunc = 94, kLoop = 96, kExit = 97, kEndLoop = 98, kEndFor = 99;
inline constexpr uint8_t kHandler = 100, kEndTrap = 101, kRetry = 153, kData = 21;
}  // namespace kwd

// Section-2 pieces.
namespace piece {
// These numbers start above the keyword numbers, so both kinds can be mixed in one list for
// structure_error, as in {kwd::kEndIf, piece::kWithout, kwd::kIf}.
inline constexpr uint8_t kHandler = 0xC0, kEndTrap = 0xC1, kUnknownLabel = 0xC3, kNameAlreadyDefined = 0xC4;
inline constexpr uint8_t kElifElseEndif = 0xD8, kEndIf = 0xD9, kEndProc = 0xDA, kEndFunc = 0xDB;
inline constexpr uint8_t kEndFor = 0xDC, kUntil = 0xDD, kEndWhile = 0xDE, kWhenOtherwiseEndcase = 0xDF;
inline constexpr uint8_t kEndCase = 0xE1, kMissing = 0xE3, kExpectedNot = 0xE4, kNotAllowed = 0xEB;
inline constexpr uint8_t kWithout = 0xEC, kEndLoop = 0xED, kWhen = 0xEE, kImportClosedOnly = 0xEF;
inline constexpr uint8_t kWrongTypeOf = 0xF0, kWrongNameIn = 0xF1, kIllegalGoto = 0xF4;
}  // namespace piece

// Flags of an embedded statement.
constexpr uint8_t kInOneLineFor = 0x01;

[[noreturn]] void bad_record() { fail(kSystemError, FailureKind::kReportWithClear); }

// A structure error at `at` (a code inside the line being scanned), its
// text composed from the pieces.
[[noreturn]] void structure_error(uint16_t at, std::initializer_list<uint8_t> pieces) {
  clear_message_buffer();
  for (uint8_t c : pieces) compose_syntax_code(c);
  throw Failure{kErrorNameError, FailureKind::kReport, at};
}

// A name error composed here, with the suffix of the code that names it.
enum class NameType : uint8_t { kReal, kInteger, kString };
// Builds the part in front of the fragment by hand, since the name comes from the name table: an
// integer function abc gives "abc#: ". Characters past kMessageCapacity are dropped.
[[noreturn]] void scan_name_error(ScanState& s, uint16_t at, uint16_t ref, NameType type, uint8_t fragment) {
  const Segment& w = s.ctx.work;
  uint16_t n = 0;
  auto put = [&](uint8_t c) {
    if (n < ws::kMessageCapacity) w.set_byte(uint16_t(ws::kMessageText + n++), c);
  };
  for (char c : name_text(s.ctx, ref)) put(uint8_t(c));
  if (type == NameType::kInteger) put('#');
  if (type == NameType::kString) put('$');
  put(':');
  put(' ');
  // The length has to be stored before the fragment is composed, because the fragment goes behind
  // the n characters already there.
  w.set_word(ws::kMessageBuffer, n);
  compose_syntax_code(fragment);
  throw Failure{kErrorNameError, FailureKind::kReport, at};
}

const Segment& P(ScanState& s) { return s.ctx.program; }
const Segment& W(ScanState& s) { return s.ctx.work; }

uint16_t fw(ScanState& s, uint16_t frame, uint16_t field) { return W(s).word(uint16_t(frame + field)); }
void set_fw(ScanState& s, uint16_t frame, uint16_t field, uint16_t v) { W(s).set_word(uint16_t(frame + field), v); }
uint8_t ftype(ScanState& s, uint16_t frame) { return W(s).byte(uint16_t(frame + f::kType)); }
uint8_t fstate(ScanState& s, uint16_t frame) { return W(s).byte(uint16_t(frame + f::kState)); }
void set_fstate(ScanState& s, uint16_t frame, uint8_t v) { W(s).set_byte(uint16_t(frame + f::kState), v); }

// Takes kScanFrameSize bytes at s.top as the new innermost frame. The zero fill matters: state 0
// means that only the opener was seen, and a zero kB is an empty chain of jumps for IF, CASE,
// REPEAT and LOOP.
uint16_t push_frame(ScanState& s, uint8_t type) {
  // The sum is taken in 32 bits so that a top near 0xFFFF cannot wrap and pass the test.
  if (uint32_t(s.top) + kScanFrameSize >= W(s).word(ws::kVariableBottom))
    fail(kErrorOutOfMemory, FailureKind::kReportWithClear);
  const uint16_t frame = s.top;
  W(s).fill(frame, 0, kScanFrameSize);
  set_fw(s, frame, f::kLink, s.frame);
  W(s).set_byte(uint16_t(frame + f::kType), type);
  s.frame = frame;
  s.top = uint16_t(frame + kScanFrameSize);
  return frame;
}

void pop_frame(ScanState& s) {
  s.top = s.frame;
  s.frame = fw(s, s.frame, f::kLink);
}

// The record's bytes [at, at + n) must lie inside it.
void need(uint16_t at, uint32_t n, uint16_t end) {
  if (uint32_t(at) + n > end) bad_record();
}

// From `pos`, over expression codes, to the next structure code.
uint16_t skip_items(ScanState& s, uint16_t pos, uint16_t end) {
  const Segment& p = P(s);
  // Operands are stepped over by code_length, so a byte inside a constant is not taken for a
  // structure code. A record that ends first is an error, so callers may read the code at the
  // returned position at once.
  while (pos < end) {
    if (p.byte(pos) >= code::kFirstStructure) return pos;
    pos = uint16_t(pos + code_length(p, pos));
  }
  bad_record();
}

uint16_t line_end(ScanState& s, uint16_t line) { return uint16_t(line + record_length(P(s), line)); }
uint16_t line_after(ScanState& s, uint16_t line) { return next_record(P(s), line); }

// Chains of link slots.
void chain_add(ScanState& s, uint16_t frame, uint16_t field, uint16_t slot) {
  // The waiting slots form a list through the program's own link words. After adding 0x120 and
  // then 0x140 the frame field holds 0x140, the word at 0x140 holds 0x120 and the word at 0x120
  // holds 0, the end.
  P(s).set_word(slot, fw(s, frame, field));
  set_fw(s, frame, field, slot);
}
// Turns a list built by chain_add into finished jumps. The next slot has to be read before the
// target overwrites it. The guard ends the walk after 65536 links even if the words should form a
// ring.
void chain_resolve(ScanState& s, uint16_t head, uint16_t target) {
  for (uint32_t guard = 0; head != 0 && guard < 0x10000; ++guard) {
    const uint16_t next = P(s).word(head);
    P(s).set_word(head, target);
    head = next;
  }
}

// The local chain of the innermost procedure body.
void local_add(ScanState& s, uint16_t line, uint16_t link_at) {
  // chain_tail is the address of the last link word: the record is appended there and its own link
  // becomes the new zero end. The caller must be inside a procedure body, where chain_tail is not
  // 0.
  P(s).set_word(s.chain_tail, line);
  s.chain_tail = link_at;
  P(s).set_word(link_at, 0);
}

// The closer a frame expects (its section-2 piece) and the one named when
// it is missing.
uint8_t expected_piece(ScanState& s, uint16_t frame) {
  // What may follow depends on the state: an IF before ELSE can take ELIF, ELSE or ENDIF,
  // afterwards ENDIF alone. A CASE is in state 0 before its first WHEN, 1 after it and 2 after
  // OTHERWISE. The default branch serves TRAP; callers deal with the bottom frame first.
  const uint8_t state = fstate(s, frame);
  switch (ftype(s, frame)) {
    case f::kProc: return (state & 0x7F) == kind::kProcedure ? piece::kEndProc : piece::kEndFunc;
    case f::kIf: return state == 0 ? piece::kElifElseEndif : piece::kEndIf;
    case f::kFor: return piece::kEndFor;
    case f::kRepeat: return piece::kUntil;
    case f::kWhile: return piece::kEndWhile;
    case f::kCase: return state == 2 ? piece::kEndCase : piece::kWhenOtherwiseEndcase;
    case f::kLoop: return piece::kEndLoop;
    default: return state == 0 ? piece::kHandler : piece::kEndTrap;
  }
}
// Names the final closer whatever the state: an IF still without ELSE gives the ENDIF piece, where
// expected_piece gives the one for ELIF, ELSE and ENDIF.
uint8_t missing_piece(ScanState& s, uint16_t frame) {
  switch (ftype(s, frame)) {
    case f::kIf: return piece::kEndIf;
    case f::kCase: return piece::kEndCase;
    case f::kTrap: return piece::kEndTrap;
    default: return expected_piece(s, frame);
  }
}

// The statement keyword a closer or middle code is listed with, and the
// opening keyword it belongs to.
struct Closer {
  uint8_t keyword;
  uint8_t opener;
};
Closer closer_of(uint8_t c) {
  switch (c) {
    case code::kElif: return {kwd::kElif, kwd::kIf};
    case code::kElse: return {kwd::kElse, kwd::kIf};
    case code::kWhen: return {kwd::kWhen, kwd::kCase};
    case code::kOtherwise: return {kwd::kOtherwise, kwd::kCase};
    case code::kHandler: return {kwd::kHandler, kwd::kTrap};
    case code::kEndProc: return {kwd::kEndProc, kwd::kProc};
    case code::kEndFuncR: case code::kEndFuncI: case code::kEndFuncS: return {kwd::kEndFunc, kwd::kFunc};
    case code::kEndIf: return {kwd::kEndIf, kwd::kIf};
    case code::kEndCase: return {kwd::kEndCase, kwd::kCase};
    case code::kEndLoop: return {kwd::kEndLoop, kwd::kLoop};
    case code::kUntil: return {kwd::kUntil, kwd::kRepeat};
    case code::kEndWhile: return {kwd::kEndWhile, kwd::kWhile};
    case code::kEndForR: case code::kEndForI: return {kwd::kEndFor, kwd::kFor};
    default: return {kwd::kEndTrap, kwd::kTrap};
  }
}

// "Y without X" at the bottom, "Z expected, not Y" inside any structure.
[[noreturn]] void misplaced(ScanState& s, uint16_t at, uint8_t c) {
  const Closer k = closer_of(c);
  // The bottom frame must be tested first, since expected_piece has no case for it. A lone ENDIF
  // is reported as lacking its IF; inside an open WHILE the same ENDIF is reported as standing
  // where ENDWHILE is expected.
  if (ftype(s, s.frame) == f::kBottom) structure_error(at, {k.keyword, piece::kWithout, k.opener});
  structure_error(at, {expected_piece(s, s.frame), piece::kExpectedNot, k.keyword});
}

// The current frame must be of `type`; returns it.
uint16_t expect(ScanState& s, uint16_t at, uint8_t type, uint8_t c) {
  if (ftype(s, s.frame) != type) misplaced(s, at, c);
  return s.frame;
}

// The innermost procedure frame, or the bottom frame.
uint16_t procedure_frame(ScanState& s) {
  uint16_t frame = s.frame;
  while (ftype(s, frame) != f::kBottom && ftype(s, frame) != f::kProc) frame = fw(s, frame, f::kLink);
  return frame;
}

// PROC, FUNC, IMPORT and DATA stand at the bottom or in a procedure body.
void outside_structures(ScanState& s, uint16_t at, uint8_t keyword) {
  const uint8_t t = ftype(s, s.frame);
  if (t != f::kBottom && t != f::kProc) structure_error(at, {keyword, piece::kNotAllowed});
}

NameType header_type(uint8_t c) {
  if (c == code::kFuncI) return NameType::kInteger;
  if (c == code::kFuncS) return NameType::kString;
  return NameType::kReal;
}

// ---------------------------------------------------------------------------
// Rows.

using Row = void (*)(ScanState&, uint16_t line, uint16_t at, uint16_t end, uint8_t flags);

void scan_statement(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t flags);

// The header holds the name at +1, the link past the body at +3, the link to the next local
// definition at +5, the parameter count at +7, then the parameters and the trailer. The name is
// entered at the surrounding level before the body's frame opens, so a nested procedure belongs to
// the body that holds it.
void proc_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const Segment& p = P(s);
  const uint8_t c = p.byte(at);
  outside_structures(s, at, c == code::kProc ? kwd::kProc : kwd::kFunc);
  need(at, 8, end);
  const uint16_t ref = p.word(uint16_t(at + 1));
  const uint8_t count = p.byte(uint16_t(at + 7));
  uint16_t pos = uint16_t(at + 8);
  for (uint8_t i = 0; i < count; ++i) {
    need(pos, 1, end);
    // Scalars take 3 bytes and arrays 4, so with one of each the trailer is at at + 15.
    const uint8_t pc = p.byte(pos);
    if ((pc >= code::kVariableR && pc <= code::kVariableS) || (pc >= code::kReferenceR && pc <= code::kReferenceS))
      pos = uint16_t(pos + 3);
    else if ((pc >= code::kArrayR && pc <= code::kArrayS) || (pc >= code::kArrayReferenceR && pc <= code::kArrayReferenceS))
      pos = uint16_t(pos + 4);
    else
      bad_record();
  }
  need(pos, 1, end);
  const uint8_t trailer = p.byte(pos);
  const uint8_t k = c == code::kProc ? kind::kProcedure : uint8_t(kind::kFunctionR + (c - code::kFuncR));
  // chain_tail is 0 only outside procedure bodies. There the name is bound to a cell and a second
  // definition is an error; inside a body the header joins the local chain without that check.
  if (s.chain_tail == 0) {
    if (name_kind(s.ctx, ref) != kind::kUnbound) scan_name_error(s, at, ref, header_type(c), piece::kNameAlreadyDefined);
    bind_cell(s.ctx, ref, k, line, s.top);
  } else {
    local_add(s, line, uint16_t(at + 5));
  }
  // An external header has no body here: its link leads straight to the next line, and without a
  // frame no ENDPROC is awaited.
  if (trailer == code::kHeaderExternal) {
    p.set_word(uint16_t(at + 3), line_after(s, line));
    return;
  }
  if (trailer != code::kHeaderPlain && trailer != code::kHeaderClosed) bad_record();
  need(pos, 3, end);
  const bool closed = trailer == code::kHeaderClosed;
  const uint16_t frame = push_frame(s, f::kProc);
  set_fstate(s, frame, uint8_t(k | (closed ? 0x80 : 0)));
  set_fw(s, frame, f::kA, ref);
  set_fw(s, frame, f::kB, uint16_t(at + 3));
  // Saved after local_add has moved the tail, so after ENDPROC the outer chain goes on from this
  // header's link at +5. At the outermost level the saved value is 0. The body's own chain starts
  // in the word behind the trailer.
  set_fw(s, frame, f::kC, s.chain_tail);
  set_fw(s, frame, f::kF, line);
  s.chain_tail = uint16_t(pos + 1);
  p.set_word(s.chain_tail, 0);
  if (closed) {
    set_fw(s, frame, f::kD, s.data_first);
    set_fw(s, frame, f::kE, s.data_tail);
    s.data_first = 0;
    s.data_tail = 0;
  }
}

void endproc_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const Segment& p = P(s);
  const uint8_t c = p.byte(at);
  const uint16_t frame = expect(s, at, f::kProc, c);
  const uint8_t state = fstate(s, frame);
  const uint8_t k = uint8_t(state & 0x7F);
  const bool func = c != code::kEndProc;
  const uint8_t keyword = func ? kwd::kEndFunc : kwd::kEndProc;
  if (func != (k != kind::kProcedure))
    structure_error(at, {func ? piece::kEndProc : piece::kEndFunc, piece::kExpectedNot, keyword});
  need(at, 3, end);
  const uint16_t ref = p.word(uint16_t(at + 1));
  const uint16_t own = fw(s, frame, f::kA);
  // A closer without a name takes the header's name, and ENDFUNC its type too. Once written, the
  // name is compared on the next scan like one that was entered.
  if (ref == 0) {
    p.set_word(uint16_t(at + 1), own);
    if (func) p.set_byte(at, uint8_t(code::kEndFuncR + (k - kind::kFunctionR)));
  } else {
    if (ref != own) structure_error(at, {piece::kWrongNameIn, keyword});
    if (func && c - code::kEndFuncR != k - kind::kFunctionR) structure_error(at, {piece::kWrongTypeOf, keyword});
  }
  p.set_word(fw(s, frame, f::kB), line_after(s, line));
  // The last link of the closed body's local chain, 0 until now, receives the record of the body's
  // first DATA line, or 0 if there is none. This must come before chain_tail and the DATA fields
  // return to their outer values.
  if (state & 0x80) {
    p.set_word(s.chain_tail, s.data_first);
    s.data_first = fw(s, frame, f::kD);
    s.data_tail = fw(s, frame, f::kE);
  }
  s.chain_tail = fw(s, frame, f::kC);
  pop_frame(s);
}

// A one-line IF opens nothing and passes its statement on. For the block form kA keeps the
// position of THEN, because the jump for a false condition is unknown until ELIF, ELSE or ENDIF
// arrives.
void if_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t flags) {
  const uint16_t then = skip_items(s, uint16_t(at + 1), end);
  const uint8_t c = P(s).byte(then);
  if (c == code::kThenOneLine) {
    if (then + 1 < end) scan_statement(s, line, uint16_t(then + 1), end, flags);
    return;
  }
  // Both codes are accepted because the scan itself switches between them, according to what
  // follows the IF.
  if (c != code::kThenElif && c != code::kThenJump) bad_record();
  if (flags != 0 || at != line + 3) return;  // a multi-line form is a line of its own
  need(then, 3, end);
  const uint16_t frame = push_frame(s, f::kIf);
  set_fw(s, frame, f::kA, then);
}

// Two jumps meet here. The false jump of the THEN before leads to this ELIF line, whose condition
// is tested next. The link at +1, taken when the branch above has run, waits in kB for ENDIF. The
// ELIF's own THEN then takes the place in kA.
void elif_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const Segment& p = P(s);
  const uint16_t frame = expect(s, at, f::kIf, code::kElif);
  if (fstate(s, frame) != 0) misplaced(s, at, code::kElif);
  need(at, 3, end);
  const uint16_t then = fw(s, frame, f::kA);
  p.set_byte(then, code::kThenElif);
  p.set_word(uint16_t(then + 1), line);
  chain_add(s, frame, f::kB, uint16_t(at + 1));
  const uint16_t own = skip_items(s, uint16_t(at + 3), end);
  if (p.byte(own) != code::kThenElif && p.byte(own) != code::kThenJump) bad_record();
  need(own, 3, end);
  set_fw(s, frame, f::kA, own);
}

// State 1 bars a second ELSE or a later ELIF and tells ENDIF that the last THEN is already linked.
// The false jump goes to the line after ELSE, because the ELSE line itself carries the jump out of
// the branch above.
void else_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const Segment& p = P(s);
  const uint16_t frame = expect(s, at, f::kIf, code::kElse);
  if (fstate(s, frame) != 0) misplaced(s, at, code::kElse);
  need(at, 3, end);
  set_fstate(s, frame, 1);
  const uint16_t then = fw(s, frame, f::kA);
  p.set_byte(then, code::kThenJump);
  p.set_word(uint16_t(then + 1), line_after(s, line));
  chain_add(s, frame, f::kB, uint16_t(at + 1));
}

// Without an ELSE the last THEN still waits and gets the line after ENDIF. The ends of the earlier
// branches, collected in kB, get the same target; with one ELIF and an ELSE that chain holds two
// links.
void endif_row(ScanState& s, uint16_t line, uint16_t at, uint16_t, uint8_t) {
  const Segment& p = P(s);
  const uint16_t frame = expect(s, at, f::kIf, code::kEndIf);
  const uint16_t after = line_after(s, line);
  if (fstate(s, frame) == 0) {
    const uint16_t then = fw(s, frame, f::kA);
    p.set_byte(then, code::kThenJump);
    p.set_word(uint16_t(then + 1), after);
  }
  chain_resolve(s, fw(s, frame, f::kB), after);
  pop_frame(s);
}

void for_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t flags) {
  const Segment& p = P(s);
  need(at, 3, end);
  const uint16_t tail = skip_items(s, uint16_t(at + 3), end);
  const uint8_t c = p.byte(tail);
  if (c >= code::kForStepOneLineR && c <= code::kForToOneLineI && c != code::kForToR && c != code::kForToI) {
    // The flag tells RETRY and GOTO that one more FOR is open although it has no frame. It is
    // added to the flags passed in, so it survives nested one-line statements.
    if (tail + 1 < end) scan_statement(s, line, uint16_t(tail + 1), end, uint8_t(flags | kInOneLineFor));
    return;
  }
  if (c != code::kForStepR && c != code::kForStepI && c != code::kForToR && c != code::kForToI) bad_record();
  if (flags != 0 || at != line + 3) return;
  need(tail, 3, end);
  const uint16_t frame = push_frame(s, f::kFor);
  set_fstate(s, frame, uint8_t(p.byte(at) - code::kForR));
  set_fw(s, frame, f::kA, p.word(uint16_t(at + 1)));
  set_fw(s, frame, f::kB, uint16_t(tail + 1));
  // This link is the first slot of the exit chain; EXIT adds others in front, and ENDFOR gives
  // them one target, the line after the loop. It has to be zeroed, since a link from an earlier
  // scan would be taken for a further slot.
  p.set_word(uint16_t(tail + 1), 0);
  set_fw(s, frame, f::kC, line_after(s, line));
  ++s.for_frames;
}

// Fills in the variable and type of a bare ENDFOR from the frame, or checks the ones given. The
// link at +3 goes back to the line after FOR, not to the FOR line, so the start value is not
// assigned again.
void next_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const Segment& p = P(s);
  const uint8_t c = p.byte(at);
  const uint16_t frame = expect(s, at, f::kFor, c);
  need(at, 5, end);
  const uint16_t ref = p.word(uint16_t(at + 1));
  const uint8_t type = fstate(s, frame);
  if (ref == 0) {
    p.set_word(uint16_t(at + 1), fw(s, frame, f::kA));
    p.set_byte(at, uint8_t(code::kEndForR + type));
  } else {
    if (ref != fw(s, frame, f::kA)) structure_error(at, {piece::kWrongNameIn, kwd::kEndFor});
    if (c - code::kEndForR != type) structure_error(at, {piece::kWrongTypeOf, kwd::kEndFor});
  }
  p.set_word(uint16_t(at + 3), fw(s, frame, f::kC));
  chain_resolve(s, fw(s, frame, f::kB), line_after(s, line));
  pop_frame(s);
  --s.for_frames;
}

void repeat_row(ScanState& s, uint16_t line, uint16_t, uint16_t, uint8_t) {
  const uint16_t frame = push_frame(s, f::kRepeat);
  set_fw(s, frame, f::kA, line_after(s, line));
}

// The backward link sits behind the condition, in the operand of kUntilLoop, and leads to the line
// after REPEAT.
void until_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const uint16_t frame = expect(s, at, f::kRepeat, code::kUntil);
  const uint16_t e6 = skip_items(s, uint16_t(at + 1), end);
  if (P(s).byte(e6) != code::kUntilLoop) bad_record();
  need(e6, 3, end);
  P(s).set_word(uint16_t(e6 + 1), fw(s, frame, f::kA));
  chain_resolve(s, fw(s, frame, f::kB), line_after(s, line));
  pop_frame(s);
}

// Unlike REPEAT and LOOP, the frame keeps the opening line itself, because the condition must be
// tested again on each pass. The link behind DO starts the exit chain, as in for_row.
void while_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t flags) {
  const uint16_t d = skip_items(s, uint16_t(at + 1), end);
  const uint8_t c = P(s).byte(d);
  if (c == code::kDoOneLine) {
    if (d + 1 < end) scan_statement(s, line, uint16_t(d + 1), end, flags);
    return;
  }
  if (c != code::kDo) bad_record();
  if (flags != 0 || at != line + 3) return;
  need(d, 3, end);
  const uint16_t frame = push_frame(s, f::kWhile);
  set_fw(s, frame, f::kA, line);
  set_fw(s, frame, f::kB, uint16_t(d + 1));
  P(s).set_word(uint16_t(d + 1), 0);
}

void endwhile_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const uint16_t frame = expect(s, at, f::kWhile, code::kEndWhile);
  need(at, 3, end);
  P(s).set_word(uint16_t(at + 1), fw(s, frame, f::kA));
  chain_resolve(s, fw(s, frame, f::kB), line_after(s, line));
  pop_frame(s);
}

void loop_row(ScanState& s, uint16_t line, uint16_t, uint16_t, uint8_t) {
  const uint16_t frame = push_frame(s, f::kLoop);
  set_fw(s, frame, f::kA, line_after(s, line));
}

void endloop_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const uint16_t frame = expect(s, at, f::kLoop, code::kEndLoop);
  need(at, 3, end);
  P(s).set_word(uint16_t(at + 1), fw(s, frame, f::kA));
  chain_resolve(s, fw(s, frame, f::kB), line_after(s, line));
  pop_frame(s);
}

// kA holds the position of the code whose link must lead to the next WHEN: first the OF code,
// later the end of the latest WHEN list. kC keeps the selector type: 0 real, 1 integer, 2 string.
void case_row(ScanState& s, uint16_t, uint16_t at, uint16_t end, uint8_t) {
  const uint16_t of = skip_items(s, uint16_t(at + 1), end);
  const uint8_t c = P(s).byte(of);
  if (c < code::kOfR || c > code::kOfS) bad_record();
  need(of, 3, end);
  const uint16_t frame = push_frame(s, f::kCase);
  set_fw(s, frame, f::kA, of);
  set_fw(s, frame, f::kC, uint8_t(c - code::kOfR));
}

void when_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const Segment& p = P(s);
  const uint16_t frame = expect(s, at, f::kCase, code::kWhen);
  if (fstate(s, frame) == 2) misplaced(s, at, code::kWhen);
  need(at, 3, end);
  set_fstate(s, frame, 1);
  // The link at +1 is the way out for the branch above, so it waits for ENDCASE.
  chain_add(s, frame, f::kB, uint16_t(at + 1));
  const uint8_t selector = uint8_t(fw(s, frame, f::kC));
  uint16_t pos = uint16_t(at + 3);
  for (;;) {
    pos = skip_items(s, pos, end);
    const uint8_t c = p.byte(pos);
    if (c >= code::kWhenNext && c <= code::kWhenNoMatch) break;
    if (c < code::kWhenCompareR || c > code::kWhenIntWithReal) bad_record();
    // The value's own type is recovered from whichever comparison code is there, even one fitted
    // by an earlier scan: kWhenRealWithInt stands for a real value, kWhenIntWithReal for an
    // integer one. An integer selector with a real value thus gets kWhenRealWithInt every time.
    const uint8_t value = c == code::kWhenCompareS ? 2
                          : (c == code::kWhenCompareR || c == code::kWhenRealWithInt) ? 0
                                                                                        : 1;
    if ((value == 2) != (selector == 2)) structure_error(at, {piece::kWrongTypeOf, kwd::kWhen});
    uint8_t fitted = code::kWhenCompareS;
    if (selector == 0) fitted = value == 0 ? code::kWhenCompareR : code::kWhenIntWithReal;
    if (selector == 1) fitted = value == 0 ? code::kWhenRealWithInt : code::kWhenCompareI;
    p.set_byte(pos, fitted);
    pos = uint16_t(pos + 1);
  }
  need(pos, 3, end);
  p.set_byte(pos, code::kWhenNext);
  p.set_word(uint16_t(fw(s, frame, f::kA) + 1), line);
  set_fw(s, frame, f::kA, pos);
}

// Leads the failing end of the last WHEN list to the line after OTHERWISE. State 0 means that no
// WHEN came before, which is an error; setting state 2 keeps out a second OTHERWISE and any later
// WHEN.
void otherwise_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const Segment& p = P(s);
  const uint16_t frame = expect(s, at, f::kCase, code::kOtherwise);
  const uint8_t state = fstate(s, frame);
  if (state == 0) structure_error(at, {piece::kWhen, piece::kExpectedNot, kwd::kOtherwise});
  if (state == 2) misplaced(s, at, code::kOtherwise);
  need(at, 3, end);
  set_fstate(s, frame, 2);
  const uint16_t no_match = fw(s, frame, f::kA);
  p.set_byte(no_match, code::kWhenOtherwise);
  p.set_word(uint16_t(no_match + 1), line_after(s, line));
  chain_add(s, frame, f::kB, uint16_t(at + 1));
}

// Without OTHERWISE the last WHEN list ends in kWhenNoMatch with link 0, as there is no line to go
// to. In state 2 that code is already settled and must stay. The branch ends in kB get the line
// after ENDCASE.
void endcase_row(ScanState& s, uint16_t line, uint16_t at, uint16_t, uint8_t) {
  const Segment& p = P(s);
  const uint16_t frame = expect(s, at, f::kCase, code::kEndCase);
  const uint8_t state = fstate(s, frame);
  if (state == 0) structure_error(at, {piece::kWhen, piece::kExpectedNot, kwd::kEndCase});
  if (state == 1) {
    const uint16_t no_match = fw(s, frame, f::kA);
    p.set_byte(no_match, code::kWhenNoMatch);
    p.set_word(uint16_t(no_match + 1), 0);
  }
  chain_resolve(s, fw(s, frame, f::kB), line_after(s, line));
  pop_frame(s);
}

// The frame keeps the slot at +1, which waits for the start of the handler, and the TRAP line
// itself, which RETRY needs as its target.
void trap_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t flags) {
  if (flags != 0 || at != line + 3) return;
  need(at, 3, end);
  const uint16_t frame = push_frame(s, f::kTrap);
  set_fw(s, frame, f::kA, uint16_t(at + 1));
  set_fw(s, frame, f::kB, line);
  ++s.for_frames;
}

// kA changes its meaning here: the TRAP's slot is filled with the first line of the handler, then
// the HANDLER's own slot takes its place and waits for the line after ENDTRAP.
void handler_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const uint16_t frame = expect(s, at, f::kTrap, code::kHandler);
  if (fstate(s, frame) != 0) misplaced(s, at, code::kHandler);
  need(at, 3, end);
  set_fstate(s, frame, 1);
  P(s).set_word(fw(s, frame, f::kA), line_after(s, line));
  set_fw(s, frame, f::kA, uint16_t(at + 1));
}

// State 1 is required, so a TRAP closed without a HANDLER is reported as still expecting one.
void endtrap_row(ScanState& s, uint16_t line, uint16_t at, uint16_t, uint8_t) {
  const uint16_t frame = expect(s, at, f::kTrap, code::kEndTrap);
  if (fstate(s, frame) != 1) misplaced(s, at, code::kEndTrap);
  P(s).set_word(fw(s, frame, f::kA), line_after(s, line));
  pop_frame(s);
  --s.for_frames;
}

// A procedure takes the bare RETURN, a function the one with a value. In the main program k is
// kUnbound and both are refused.
void return_row(ScanState& s, uint16_t, uint16_t at, uint16_t end, uint8_t) {
  const Segment& p = P(s);
  const uint16_t frame = procedure_frame(s);
  const uint8_t k = ftype(s, frame) == f::kProc ? uint8_t(fstate(s, frame) & 0x7F) : kind::kUnbound;
  if (p.byte(at) == code::kReturn) {
    if (k != kind::kProcedure) structure_error(at, {kwd::kReturn, piece::kWithout, kwd::kProc});
    return;
  }
  if (k < kind::kFunctionR || k > kind::kFunctionS) structure_error(at, {kwd::kReturn, piece::kWithout, kwd::kFunc});
  const uint16_t result = skip_items(s, uint16_t(at + 1), end);
  const uint8_t c = p.byte(result);
  uint8_t value;
  if (c == code::kReturnR || c == code::kReturnRealAsInt) value = 0;
  else if (c == code::kReturnI || c == code::kReturnIntAsReal) value = 1;
  else if (c == code::kReturnS) value = 2;
  else bad_record();
  const uint8_t fk = uint8_t(k - kind::kFunctionR);
  if ((value == 2) != (fk == 2)) structure_error(at, {piece::kWrongTypeOf, kwd::kReturn});
  uint8_t fitted = code::kReturnS;
  // A real function with an integer value gets kReturnIntAsReal, an integer function with a real
  // value kReturnRealAsInt. The value type was read from any of these codes, so scanning again
  // gives the same result.
  if (fk == 0) fitted = value == 0 ? code::kReturnR : code::kReturnIntAsReal;
  if (fk == 1) fitted = value == 0 ? code::kReturnRealAsInt : code::kReturnI;
  p.set_byte(result, fitted);
}

void import_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  outside_structures(s, at, kwd::kImport);
  const uint16_t frame = procedure_frame(s);
  if (ftype(s, frame) != f::kProc || !(fstate(s, frame) & 0x80)) structure_error(at, {piece::kImportClosedOnly});
  need(at, 3, end);
  // The checks above guarantee a procedure body, so chain_tail is not 0 as local_add requires.
  local_add(s, line, uint16_t(at + 1));
}

// Inside a body the label joins the local chain; the duplicate check covers global labels only. A
// global label is bound to the line after it, where execution goes on.
void label_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  need(at, 5, end);
  if (s.chain_tail != 0) {
    local_add(s, line, uint16_t(at + 3));
    return;
  }
  const uint16_t ref = P(s).word(uint16_t(at + 1));
  if (name_kind(s.ctx, ref) != kind::kUnbound) scan_name_error(s, at, ref, NameType::kReal, piece::kNameAlreadyDefined);
  bind_cell(s.ctx, ref, kind::kLabel, line_after(s, line), s.top);
}

// Items are stepped over up to kEndData, whose link joins this line to the next DATA line. A line
// without items stays out of the chain.
void data_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  outside_structures(s, at, kwd::kData);
  const Segment& p = P(s);
  CodeCursor c{uint32_t(at + 1), end, false};
  const uint16_t first = uint16_t(c.pos);
  while (c.pos < c.end && p.byte(uint16_t(c.pos)) != code::kEndData) next_code(p, c);
  if (c.pos + 3 > c.end) bad_record();  // no FC and link
  if (c.pos == first) return;            // no items
  // The two forms differ: a link between lines leads to the first item, while data_first holds the
  // record, the form endproc_row stores at the end of a local chain.
  if (s.data_tail != 0) p.set_word(s.data_tail, first);
  else s.data_first = line;
  s.data_tail = uint16_t(c.pos + 1);
  p.set_word(s.data_tail, 0);
}

// EXIT and EXIT WHEN.
void exit_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t) {
  const Segment& p = P(s);
  uint16_t operands = uint16_t(at + 1);
  if (p.byte(at) == code::kExitWhen) {
    operands = skip_items(s, operands, end);
    if (p.byte(operands) != code::kExitWhenJump) bad_record();
    operands = uint16_t(operands + 1);
  }
  need(operands, 3, end);
  const uint16_t after = uint16_t(operands + 3);
  if (after < end && p.byte(after) != code::kComment) {
    // The statement of a one-line loop.
    const uint8_t next = p.byte(after);
    // A one-line loop has no frame: the count is 1 for a FOR and 0 otherwise, and the target, the
    // next line, is already known.
    p.set_byte(operands, next == code::kEndForOneLineR || next == code::kEndForOneLineI ? 1 : 0);
    p.set_word(uint16_t(operands + 1), line_after(s, line));
    return;
  }
  // Counts the FOR and TRAP frames the jump leaves, including the loop itself if it is a FOR. An
  // EXIT in a TRAP inside a FOR gets 2, one in an IF inside a WHILE gets 0. The loop's closer is
  // still to come, so the link waits in kB.
  uint8_t count = 0;
  for (uint16_t frame = s.frame;; frame = fw(s, frame, f::kLink)) {
    const uint8_t t = ftype(s, frame);
    if (t == f::kBottom || t == f::kProc) structure_error(at, {kwd::kExit, piece::kWithout, kwd::kLoop});
    if (t == f::kFor || t == f::kTrap) ++count;
    if (t == f::kFor || t == f::kLoop || t == f::kWhile || t == f::kRepeat) {
      p.set_byte(operands, count);
      chain_add(s, frame, f::kB, uint16_t(operands + 1));
      return;
    }
  }
}

void retry_row(ScanState& s, uint16_t, uint16_t at, uint16_t end, uint8_t flags) {
  need(at, 4, end);
  // The count starts at 1 and grows with each FOR open inside the handler, so a RETRY in a FOR
  // there gets 2. A TRAP in state 0 means that RETRY stands before its HANDLER; that is refused
  // even if an outer handler surrounds it.
  uint8_t count = 1;
  for (uint16_t frame = s.frame;; frame = fw(s, frame, f::kLink)) {
    const uint8_t t = ftype(s, frame);
    if (t == f::kBottom || t == f::kProc || (t == f::kTrap && fstate(s, frame) == 0))
      structure_error(at, {kwd::kRetry, piece::kWithout, kwd::kHandler});
    if (t == f::kFor) ++count;
    if (t == f::kTrap) {
      if (flags & kInOneLineFor) ++count;
      P(s).set_byte(uint16_t(at + 1), count);
      P(s).set_word(uint16_t(at + 2), fw(s, frame, f::kB));
      return;
    }
  }
}

// How a line moves the depth of the GOTO walk.
enum class Shape : uint8_t { kNone, kOpener, kHeader, kCloser, kMiddle, kLabel };
struct LineShape {
  Shape shape = Shape::kNone;
  bool for_or_trap = false;
};

// Classifies lines the scan may not have reached yet, so it decides from the codes alone, without
// frames. One-line IF, WHILE and FOR and external headers count as kNone, since no closer follows
// them.
LineShape shape_of(ScanState& s, uint16_t line) {
  const Segment& p = P(s);
  const uint16_t at = uint16_t(line + 3);
  const uint16_t end = line_end(s, line);
  if (at >= end) return {};
  const uint8_t c = p.byte(at);
  switch (c) {
    case code::kCase: case code::kLoop: case code::kRepeat: return {Shape::kOpener, false};
    case code::kTrap: return {Shape::kOpener, true};
    case code::kIf: {
      const uint8_t t = p.byte(skip_items(s, uint16_t(at + 1), end));
      return {t == code::kThenOneLine ? Shape::kNone : Shape::kOpener, false};
    }
    case code::kWhile:
      return {p.byte(skip_items(s, uint16_t(at + 1), end)) == code::kDo ? Shape::kOpener : Shape::kNone, false};
    case code::kForR: case code::kForI: {
      const uint8_t t = p.byte(skip_items(s, uint16_t(at + 3), end));
      const bool multi = t == code::kForStepR || t == code::kForStepI || t == code::kForToR || t == code::kForToI;
      return {multi ? Shape::kOpener : Shape::kNone, multi};
    }
    case code::kProc: case code::kFuncR: case code::kFuncI: case code::kFuncS: {
      // Not an EXTERNAL declaration: the trailer behind the parameters.
      uint16_t pos = uint16_t(at + 8);
      need(at, 8, end);
      for (uint8_t i = p.byte(uint16_t(at + 7)); i > 0 && pos < end; --i) {
        const uint8_t pc = p.byte(pos);
        pos = uint16_t(pos + ((pc >= code::kArrayR && pc <= code::kArrayS) ||
                                      (pc >= code::kArrayReferenceR && pc <= code::kArrayReferenceS)
                                  ? 4
                                  : 3));
      }
      need(pos, 1, end);
      return {p.byte(pos) == code::kHeaderExternal ? Shape::kNone : Shape::kHeader, false};
    }
    case code::kEndProc: case code::kEndFuncR: case code::kEndFuncI: case code::kEndFuncS: case code::kEndIf:
    case code::kEndCase: case code::kEndLoop: case code::kUntil: case code::kEndWhile:
      return {Shape::kCloser, false};
    case code::kEndForR: case code::kEndForI: case code::kEndTrap: return {Shape::kCloser, true};
    case code::kElif: case code::kElse: case code::kWhen: case code::kOtherwise: case code::kHandler:
      return {Shape::kMiddle, false};
    case code::kLabel: return {Shape::kLabel, false};
    default: return {};
  }
}

// Walks the surrounding body, or the main program, from its top and looks for the label on either
// side of the GOTO. A jump may leave structures but not enter one: the label's depth must be the
// lowest depth met between the two lines.
void goto_row(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t flags) {
  const Segment& p = P(s);
  need(at, 4, end);
  const uint16_t ref = p.word(uint16_t(at + 1));
  const uint16_t body = procedure_frame(s);
  uint16_t walk = ftype(s, body) == f::kProc ? line_after(s, fw(s, body, f::kF)) : prog::kProgramArea;
  int depth = 0;
  int ft = 0;
  int skip_base = -1;  // depth before a nested header whose body is skipped
  bool passed = false, label_before = false;
  int goto_depth = 0, goto_ft = 0, label_depth = 0, label_ft = 0, lowest = 0;
  auto illegal = [&] { structure_error(at, {piece::kIllegalGoto}); };
  auto found = [&](int from_ft) {
    // A GOTO in a FOR inside a TRAP, with its label outside both, gets 2 - 0 = 2; a one-line FOR
    // around the GOTO makes that 3.
    p.set_byte(uint16_t(at + 3), uint8_t(goto_ft - from_ft + ((flags & kInOneLineFor) ? 1 : 0)));
  };
  for (; record_length(p, walk) != 0; walk = line_after(s, walk)) {
    if (walk == line) {
      passed = true;
      goto_depth = depth;
      goto_ft = ft;
      if (label_before) {
        // lowest was reset at the label, so a smaller value shows that the structure around the
        // label was closed before the GOTO.
        if (lowest < label_depth) illegal();
        found(label_ft);
        return;
      }
      lowest = depth;
      continue;
    }
    const LineShape sh = shape_of(s, walk);
    const bool skipping = skip_base >= 0;
    switch (sh.shape) {
      case Shape::kNone: break;
      case Shape::kOpener:
      case Shape::kHeader:
        // Labels in a nested body do not count. Depth is still tracked there, and skipping ends
        // when it is back at skip_base; a header inside the skipped body must not move that mark.
        if (sh.shape == Shape::kHeader && !skipping) skip_base = depth;
        ++depth;
        if (sh.for_or_trap) ++ft;
        break;
      case Shape::kCloser:
        --depth;
        if (sh.for_or_trap) --ft;
        if (skipping) {
          if (depth <= skip_base) skip_base = -1;
          break;
        }
        // Below depth 0 the walk has left the surrounding body, so a label not found by then is
        // unknown.
        if (depth < 0) {
          if (!passed) bad_record();
          scan_name_error(s, at, ref, NameType::kReal, piece::kUnknownLabel);
        }
        if (depth < lowest) lowest = depth;
        break;
      case Shape::kMiddle:
        // A middle line ends one branch and starts another at the same depth, which depth - 1
        // records. With a GOTO in the THEN part at depth 1 and its label in the ELSE part, lowest
        // becomes 0, the label is at 1, and the jump is illegal.
        if (!skipping && depth - 1 < lowest) lowest = depth - 1;
        break;
      case Shape::kLabel:
        if (skipping || p.word(uint16_t(walk + 4)) != ref) break;
        if (!passed) {
          if (!label_before) {
            label_before = true;
            label_depth = depth;
            label_ft = ft;
            lowest = depth;
          }
          break;
        }
        // lowest started at the GOTO's depth; a label above it stands in a structure opened since,
        // or in another branch.
        if (depth != lowest) illegal();
        found(ft);
        return;
    }
    (void)goto_depth;
  }
  scan_name_error(s, at, ref, NameType::kReal, piece::kUnknownLabel);
}

// Codes not named here stay nullptr, which scan_line takes as nothing to check.
constexpr std::array<Row, 256> make_rows() {
  std::array<Row, 256> rows{};
  rows[code::kCase] = case_row;
  rows[code::kLoop] = loop_row;
  rows[code::kRepeat] = repeat_row;
  rows[code::kTrap] = trap_row;
  rows[code::kProc] = proc_row;
  rows[code::kFuncR] = proc_row;
  rows[code::kFuncI] = proc_row;
  rows[code::kFuncS] = proc_row;
  rows[code::kIf] = if_row;
  rows[code::kWhile] = while_row;
  rows[code::kForR] = for_row;
  rows[code::kForI] = for_row;
  rows[code::kElif] = elif_row;
  rows[code::kElse] = else_row;
  rows[code::kWhen] = when_row;
  rows[code::kOtherwise] = otherwise_row;
  rows[code::kHandler] = handler_row;
  rows[code::kEndProc] = endproc_row;
  rows[code::kEndFuncR] = endproc_row;
  rows[code::kEndFuncI] = endproc_row;
  rows[code::kEndFuncS] = endproc_row;
  rows[code::kEndIf] = endif_row;
  rows[code::kEndCase] = endcase_row;
  rows[code::kEndLoop] = endloop_row;
  rows[code::kUntil] = until_row;
  rows[code::kEndWhile] = endwhile_row;
  rows[code::kEndForR] = next_row;
  rows[code::kEndForI] = next_row;
  rows[code::kEndTrap] = endtrap_row;
  rows[code::kReturn] = return_row;
  rows[code::kReturnValue] = return_row;
  rows[code::kImport] = import_row;
  rows[code::kExit] = exit_row;
  rows[code::kExitWhen] = exit_row;
  rows[code::kRetry] = retry_row;
  rows[code::kLabel] = label_row;
  rows[code::kGoto] = goto_row;
  rows[code::kData] = data_row;
  return rows;
}
constexpr std::array<Row, 256> kRows = make_rows();

// The statement of a one-line IF, WHILE or FOR: the statements that jump
// or leave are checked as if they stood alone.
void scan_statement(ScanState& s, uint16_t line, uint16_t at, uint16_t end, uint8_t flags) {
  // An embedded IF comes back here through if_row, each time further on in the record, so the
  // recursion ends with the record.
  switch (P(s).byte(at)) {
    case code::kIf: case code::kReturn: case code::kReturnValue: case code::kExit: case code::kExitWhen:
    case code::kRetry: case code::kGoto:
      kRows[P(s).byte(at)](s, line, at, end, flags);
      break;
    default: break;
  }
}

}  // namespace

// `at` is the first free offset for frames. No row expects the bottom type, so this frame is never
// popped and the walks along the links end at it.
void scan_begin(ScanState& s, uint16_t at) {
  s.frame = 0;
  s.top = at;
  push_frame(s, f::kBottom);
}

// The codes start behind a 3-byte record head; a record that ends there is empty and passes. The
// flags start at 0 and are set only by for_row.
void scan_line(ScanState& s, uint16_t line) {
  const uint16_t at = uint16_t(line + 3);
  const uint16_t end = line_end(s, line);
  if (at >= end) return;
  const uint8_t first = P(s).byte(at);
  if (first < code::kFirstStructure || kRows[first] == nullptr) return;
  kRows[first](s, line, at, end, 0);
}

// If several structures are open, the innermost is reported, at the last line, since the missing
// closer has no line of its own.
void scan_end(ScanState& s, uint16_t last_line) {
  if (ftype(s, s.frame) == f::kBottom) return;
  structure_error(uint16_t(last_line + 3), {missing_piece(s, s.frame), piece::kMissing});
}

}  // namespace quelm
