// Tokenize, list, tokenize again: the same record (the name table is the
// same) and the same listing, over every statement form, every operator and
// operand form, constants at their limits, strings with quotes and control
// characters, and names with suffixes and national letters.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "core/codes.h"
#include "front/lister.h"
#include "front/scan.h"
#include "front/tests/tokenizer_fixture.h"

namespace quelm::testing {
namespace {

// Checks that a listed line tokenizes back to the record it came from. Text goes through enter()
// into the line record buffer, through Lister back to text and through enter() once more; records
// are compared as bytes, listings as strings. The single-line corpus needs no stored program. The
// second program is stored and scanned first, so its records hold filled-in links and changed
// codes, which masked() levels out. The last test pins exact listing text, since a round trip
// alone would accept anything that reads back alike.
const char* const kCorpus[] = {
    // Lines, comments, the empty statement.
    "", "// note", "PRINT 1 ! note", "PRINT \"hi\"", "p // call",
    // Assignments, calls, labels, chains.
    "a:=b+1", "a = 5", "LET A:=1", "x#:-y", "a$:+\"x\"", "a(i#,2):=0", "a$(2:3):=\"ab\"", "a$(:2):=\"\"",
    "a():=0", "a#(,):=b#()", "a$():=\"x\"", "p", "p(x,1)", "EXEC p(a(),b#(,),c$)", "a:=1; b:=2; p; q(1)",
    "lab:", "p(a(1),b$(2:),c$(3)(1:2))",
    // Operators and operands at every level.
    "x:=2*-3", "x:=-2^2", "x:=2^-y^2", "x:=(a+b)*c", "x:=a+(b*c)", "x:=i#+1.5", "x:=1.5-i#", "x:=i#/2",
    "x#:=a# MOD 3 DIV b#", "x:=a MOD b DIV c", "x#:=$FF+%101", "x#:=-200", "x#:=+7", "x:=-(a)",
    "x#:=a AND THEN b OR ELSE c", "x#:=NOT a=b AND c<>d OR e<=f", "x#:=a<b OR a>b OR a>=b",
    "x#:=\"a\" IN b$", "x#:=a$<>b$+c$", "x#:=a BITAND 3 BITOR b BITXOR c#", "a$:=\"ab\"*3+2*b$",
    "a$:=2.5*\"ab\"", "a$:=b$(2:3)+b$(:3)+b$(3:)+b$(:3:)+b$(3)+b$(1)(2:)", "a$:=chr$(65)(:1:)+STR$(x#)",
    "n#:=LEN(a$)+LEN(\"ab\")+LEN(a$(1:2))+LEN(s$(1))", "x:=SIN(1)+COS(2)+TAN(3)+ATN(4)+EXP(5)+LOG(6)+SQR(7)+INT(y)",
    "x#:=ROUND(y)+SGN(y)+ORD(a$)+ABS(i#)", "x:=FLOAT(2)+VAL(\"1\")+PI+ABS(y)", "x#:=RND(1,6)+EOF(1)+EOD",
    "x:=RND+TIMER", "a$:=GET$(1,2)+KEY$+INKEY$+UNIT$+ERRTEXT$+DIR$+TIME$+DATE$+SPC$(3)",
    "x#:=ERR+ERRFILE+ZONE+ESC+DIGITS+FREEFILE+CURROW+CURCOL", "x#:=MININDEX(a(),2)+MAXINDEX(a#())",
    "x#:=TRUE+FALSE", "x:=((((1))))", "PRINT (a())", "p((r()))", "x:=f((r#()))+a(1,(r$()))",
    // Constants at their limits.
    "x#:=2147483647", "x:=2147483648", "x:=-2147483648", "x#:=-32768", "x#:=32767", "x#:=-128", "x#:=127",
    "x#:=128", "x#:=0+1", "x:=0.0+1.0", "x:=3.", "x:=3e0", "x:=1e308", "x:=1.7976931348623157e308",
    "x:=4.9e-324", "x:=2.2250738585072014e-308", "x:=0.30000000000000004", "x:=0.1", "x:=1e15", "x:=1e14",
    "x:=1e-5", "x:=0.0001", "x:=123456789012345678", "x:=1/3", "x#:=$7FFFFFFF", "x#:=$FFFFFFFF", "x#:=$0ff",
    "x#:=%11111111111111111111111111111111", "x#:=%0",
    // Strings with quotes and control characters.
    "a$:=\"ab\"\"c\"", "a$:=\"x\"7", "a$:=\"A\"13\"B\"", "a$:=\"\"\"\"", "a$:=\"tab\"9\"\"", "a$:=\"\"0",
    "a$:=\"x\"255\"y\"", "a$:=\"\x01\"", "PRINT \"a",
    // Names with suffixes and national letters.
    "\x92rlig#:=1", "s\x9Bster$:=\"\x86\"", "b\x91r(1):=2", "x_1'a:=2", "x\xCF:=\"a\"",
    // Control structures.
    "WHILE x<3 DO x:+1", "FOR i#:=1 TO 3 DO PRINT i#", "IF x>0 THEN PRINT x", "IF x THEN a:=1; b:=2",
    "REPEAT x:+1 UNTIL x>3", "REPEAT UNTIL TRUE", "LOOP x:+1", "for i=1 to 3 step 2 do a:=1; b:=2 // c",
    "if a=5 then", "ELIF x THEN", "ELSE", "ENDIF", "CASE x$ OF", "CASE i#", "WHEN 1, 2.5", "WHEN \"a\",\"b\"",
    "OTHERWISE", "ENDCASE", "WHILE x", "ENDWHILE", "REPEAT", "UNTIL x#", "LOOP", "ENDLOOP", "EXIT",
    "EXIT WHEN x", "FOR i:=1 TO 10 STEP 2", "FOR i#=1 TO n", "NEXT", "next i#", "ENDFOR i", "TRAP",
    "TRAP ESC+", "TRAP ESC-", "HANDLER", "ENDTRAP", "RETRY", "GOTO l", "IF x THEN EXIT", "IF x THEN GOTO l",
    "IF x THEN RETURN",
    // Procedures and functions.
    "PROC greet(n$) CLOSED", "proc p", "FUNC f#(REF a, b()) EXTERNAL \"x\"", "FUNC s$(REF t$(,,), u, v#)",
    "PROC q(a) EXTERNAL n$+\".ext\"", "ENDPROC greet", "ENDPROC", "ENDFUNC f$", "ENDFUNC", "RETURN",
    "RETURN x#*2", "IMPORT a, b$(,), c#",
    // Input and output.
    "print a;b , c", "print 1;", "PRINT", ";1", "PRINT a(), TAB(5)", "PRINT FILE 1,2: x$,", "PRINT #1,2,3: 1",
    "PRINT AT 1,2: 3", "PRINT USING \"##\":1,2", "PRINT USING f$: x;", "PRINT FILE 1: USING \"#\": 1,",
    "INPUT \"n\": n$", "INPUT a, b#;", "INPUT AT 1,2,3: a,", "INPUT AT 1,2: \"x\": a", "INPUT FILE 1: a$(1)",
    "READ a,b#", "READ #1: a()", "READ FILE 1,2: a, b$", "READ FILE 1:", "WRITE FILE 1: a, 2", "WRITE #1:",
    "OPEN FILE 1, \"f\", RANDOM 64", "OPEN 2, n$, READ", "OPEN FILE 3, \"g\", WRITE", "OPEN 4, \"h\", APPEND",
    "CLOSE", "CLOSE FILE 2", "SELECT INPUT \"kb:\"", "SELECT \"lp\"", "SELECT OUTPUT \"x\"",
    "DATA 1,-2.5,\"x\",TRUE", "DATA -0.0, +1.0, -1, -$10, PI, \"\", FALSE, %11, 1e300, -7",
    "RESTORE", "RESTORE l", "ZONE 10", "CURSOR 1, 2", "PAGE",
    // Other statements.
    "DIM a$(10) OF 5, b(2:3, 4)", "DIM s$ OF 20, t$*2", "DIM c#(-5:5, 3)", "STOP", "STOP \"x\"", "END",
    "END \"bye\"", "NULL", "USE graphics", "CHAIN \"p\"", "> dir", ">", "PASS \"dir\"", "cat", "DIR",
    "DIR \"a\"", "DELETE \"a\"", "MOUNT", "MOUNT \"b:\"", "CREATE \"f\", 10, 64", "COPY \"a\" TO \"b\"",
    "RENAME \"a\", \"b\"", "MKDIR \"d\"", "RMDIR \"d\"", "CHDIR \"d\"", "RANDOMIZE", "RANDOMIZE 5",
    "TIMER 0", "UNIT \"a:\"", "DIGITS 10", "REPORT", "REPORT 5", "REPORT 5, \"x\"", "TRACE", "TRACE \"t\"",
    "NEW", "BYE",
};

class RoundTrip : public TokenizerFixture {
 protected:
  std::vector<uint8_t> record_bytes() const {
    const uint16_t at = prog::kLineRecordBuffer;
    // Two pointers in the braces select the vector's range constructor, since pointers do not
    // convert to uint8_t elements.
    return {ctx.program.bytes(at), ctx.program.bytes(at) + ctx.program.byte(uint16_t(at + 2))};
  }
};

TEST_F(RoundTrip, ListedLinesReenterAsTheSameRecord) {
  Lister lister(ctx);
  for (const char* line : kCorpus) {
    // The number makes each text a program line. Without it the line would be immediate, and forms
    // such as an open FOR or a GOTO would be refused.
    LineResult r = enter(std::string("10 ") + line);
    ASSERT_EQ(r.kind, LineKind::kProgramLine) << line << ": " << message(r) << " at " << r.failure.offset;
    const std::vector<uint8_t> first = record_bytes();
    std::span<const uint8_t> listed;
    try {
      listed = lister.list_line(prog::kLineRecordBuffer);
    } catch (const Failure& f) {
      // The failure is reported with the record in hex and the loop goes on, so one bad form does
      // not hide those after it.
      ADD_FAILURE() << line << ": the lister gives " << int(f.number) << " for " << record();
      continue;
    }
    const std::string text1(listed.begin(), listed.end());
    // The lister leaves the line number out, so the same 10 is put back; another number would
    // change the first two bytes of the record.
    r = enter("10 " + text1);
    ASSERT_EQ(r.kind, LineKind::kProgramLine) << line << " listed as " << text1 << ": " << message(r);
    // The first pass has entered the names and this pass finds them again, so name references
    // match as well as codes.
    EXPECT_EQ(record_bytes(), first) << line << " listed as " << text1;
    // A second listing must equal the first, so text that has been listed once no longer changes.
    listed = lister.list_line(prog::kLineRecordBuffer);
    EXPECT_EQ(std::string(listed.begin(), listed.end()), text1) << line;
  }
}

// A whole program stored and scanned: every line listed and entered again
// gives its record, once the links and counts the scan filled in (and the
// codes it adjusts) are masked on both sides.
const char* const kProgram[] = {
    "10 PROC greet(n$) CLOSED", "20 PRINT \"hi \";n$", "30 IF n$=\"\" THEN", "40 RETURN",
    "50 ELIF n$=\"x\" THEN", "60 PRINT 1", "70 ELSE", "80 FOR i:=1 TO 3", "90 EXIT WHEN i=2",
    "100 ENDFOR i", "110 ENDIF", "120 ENDPROC greet", "130 DATA 1,2,\"x\"", "140 lab:", "150 DATA 3",
    "160 WHILE x<3", "170 x:+1", "180 ENDWHILE", "190 REPEAT", "200 UNTIL TRUE", "210 CASE x OF",
    "220 WHEN 1,2", "230 OTHERWISE", "240 ENDCASE", "250 GOTO lab", "260 RESTORE lab", "270 LOOP",
    "280 EXIT", "290 ENDLOOP", "300 TRAP", "310 HANDLER", "320 ENDTRAP", "330 FUNC f#(a)", "340 RETURN 2",
    "350 ENDFUNC f#", "360 greet(\"q\")", "370 PRINT f#(1)",
};

// The record at `at` with link, count and chain-head bytes set to 0 and the
// codes the scan may adjust brought back to the ones the tokenizer writes.
std::vector<uint8_t> masked(const Segment& p, uint16_t at) {
  // The masking is done on this copy; the program stays as the scan left it.
  std::vector<uint8_t> r(p.bytes(at), p.bytes(at) + p.byte(uint16_t(at + 2)));
  // The cursor walks the codes in the segment and not in the copy, so zeroed bytes and replaced
  // codes cannot disturb the steps that follow. Its positions count from the start of the segment,
  // hence the minus at wherever r is indexed.
  CodeCursor c = record_codes(p, at);
  while (c.pos < c.end) {
    const uint32_t here = c.pos;
    const uint8_t b = p.byte(uint16_t(here));
    // The same byte can end a procedure header or stand for THEN: the tokenizer writes D8 and two
    // placeholder bytes for both CLOSED and a multi-line THEN. in_header tells the two apart.
    const bool header_trailer = c.in_header && (b == code::kHeaderPlain || b == code::kHeaderClosed);
    const uint32_t size = code_size(p, c);
    auto zero = [&](uint32_t from, uint32_t n) {
      // from is a segment position; the comparison with r.size() keeps the writes inside the
      // record.
      for (uint32_t i = from; i < from + n && i - at < r.size(); ++i) r[i - at] = 0;
    };
    if (header_trailer) {
      zero(here + 1, 2);
    } else if (b != code::kExtended) {
      // Operands follow the code byte back to back, so the offset moves over each one, cleared or
      // not. In 10 ENDFOR i, coded C2 01 00 00 00, the name reference 01 00 stays and is still
      // compared.
      uint32_t off = here + 1;
      for (Operand op : kPrimaryCodes[b].operands) {
        if (op == Operand::kLink || op == Operand::kCount) zero(off, operand_size(op));
        off += operand_size(op);
      }
      // A reference into the copy, so the assignments below change the result only. None of the
      // replacement codes is tested for again further down.
      uint8_t& code = r[here - at];
      if (code == code::kWhenOtherwise || code == code::kWhenNoMatch) code = code::kWhenNext;
      // A line is tokenized by itself, so a WHEN is coded without the type of its CASE, and a
      // RETURN without that of its FUNC. The variants that mix integer and real appear with the
      // scan.
      if (code == code::kWhenRealWithInt) code = code::kWhenCompareR;
      if (code == code::kWhenIntWithReal) code = code::kWhenCompareI;
      if (code == code::kReturnRealAsInt) code = code::kReturnR;
      if (code == code::kReturnIntAsReal) code = code::kReturnI;
      if (code == code::kThenJump) code = code::kThenElif;
    }
    c.pos += size;
  }
  return r;
}

TEST_F(RoundTrip, ScannedProgramReentersWithLinksMasked) {
  for (const char* line : kProgram) store(line);
  runtime_clear(ctx);
  // The scan needs the complete program, because links join separate lines such as FOR and ENDFOR.
  structure_scan(ctx);
  Lister lister(ctx);
  // enter() writes to the line record buffer and nothing is stored inside the loop, so the
  // position stays valid while lines are entered again.
  for (uint16_t at = prog::kProgramArea; !is_end_record(ctx.program, at); at = next_record(ctx.program, at)) {
    const std::vector<uint8_t> scanned = masked(ctx.program, at);
    std::span<const uint8_t> listed = lister.list_line(at);
    const std::string text1 = std::to_string(line_number(ctx.program, at)) + " " + std::string(listed.begin(), listed.end());
    LineResult r = enter(text1);
    ASSERT_EQ(r.kind, LineKind::kProgramLine) << text1 << ": " << message(r);
    // The fresh record is masked as well, which puts both sides under the same rule.
    EXPECT_EQ(masked(ctx.program, prog::kLineRecordBuffer), scanned) << text1;
  }
}

// The listing is the normalised text.
TEST_F(RoundTrip, ListingsAreNormalised) {
  Lister lister(ctx);
  // The pairs show what a record does not keep: LET, letter case, blanks, cat against DIR, and !
  // against //. x:=2*-3 gains parentheses because its record has 7E behind the negation, the code
  // also written for typed parentheses. A multi-line THEN is listed with a blank after it, and a
  // bare number gives empty text.
  const struct {
    const char* line;
    const char* listed;
  } cases[] = {
      {"10 LET A:=1", "a:=1"},         {"10 print a;b , c", "PRINT a;b,c"}, {"10 x:=3.", "x:=3.0"},
      {"10 print \"a", "PRINT \"a\""}, {"10 ;1", "PRINT 1"},               {"10 if a=5 then", "IF a=5 THEN "},
      {"10 // note", "// note"},       {"20 PRINT 1 ! note", "PRINT 1 // note"},
      {"10 WHILE x<3 DO x:+1", "WHILE x<3 DO x:+1"}, {"10 FOR i#:=1 TO 3 DO PRINT i#", "FOR i#:=1 TO 3 DO PRINT i#"},
      {"10 DATA 1,-2.5,\"x\",TRUE", "DATA 1,-2.5,\"x\",TRUE"}, {"10 x:=2*-3", "x:=2*(-3)"},
      {"10 next i", "ENDFOR i"},      {"10 cat", "DIR"},                   {"10", ""},
  };
  for (const auto& c : cases) {
    LineResult r = enter(c.line);
    ASSERT_EQ(r.kind, LineKind::kProgramLine) << c.line;
    std::span<const uint8_t> listed = lister.list_line(prog::kLineRecordBuffer);
    EXPECT_EQ(std::string(listed.begin(), listed.end()), c.listed) << c.line;
  }
}

}  // namespace
}  // namespace quelm::testing
