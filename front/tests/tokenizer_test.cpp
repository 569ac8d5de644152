// Line records and messages of the tokenizer, each case on a fresh name
// table (the first name gets reference 01 00, a one-letter name's record is
// 5 bytes, so the names of a line are 01 00, 06 00, 0B 00, ... in order of
// appearance).
#include <gtest/gtest.h>

#include <string>

#include "front/tests/tokenizer_fixture.h"

namespace quelm::testing {
namespace {

// Checks the tokenizer from typed text to record bytes, messages and workspace fields. Two tables
// carry most cases: one compares whole records in hex, the other the message and offset of refused
// lines, and each entry runs on its own fixture, so name references start again at 01 00. The
// single tests after them build long lines for the size and nesting limits, set workspace bytes or
// the numbering argument beforehand, or enter several lines in a row where state must carry over.
// The last group reads the ranges, numbers, strings and name that a command leaves in the
// workspace.
struct RecordCase {
  // A line typed without a number is immediate, and its record carries the number 0.
  const char* line;
  const char* record;  // hex; immediate lines include the return record
};

// SetUp runs anew for each parameter, so no case sees names entered by another and the references
// in the expected bytes can be fixed.
class Records : public TokenizerFixture, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(Records, AreBuiltAsCoded) {
  const RecordCase& c = GetParam();
  LineResult r = enter(c.line);
  // Both accepted kinds may occur in the table; the kind then decides how much of the buffer is
  // compared.
  ASSERT_NE(r.kind, LineKind::kRefused) << c.line << ": " << message(r) << " at " << r.failure.offset;
  // A record is shown for the length in its byte 2. An immediate record does not count the 5-byte
  // return record behind it, so that part is asked for separately: the empty line gives 00 00 04
  // 88 followed by 00 00 05 01 00.
  EXPECT_EQ(record(r.kind == LineKind::kImmediate), c.record) << c.line;
}

// 1.5 and -2.5 as the 8 bytes of their doubles.
#define R15 "00 00 00 00 00 00 F8 3F"
// Doubles are stored low byte first, so the sign sits in the last byte: C0 here against 40 in R25.
// The table relies on the compiler joining neighbouring string literals, so the blanks around a
// macro's bytes must stay in the literals beside it.
#define RM25 "00 00 00 00 00 00 04 C0"
#define R25 "00 00 00 00 00 00 04 40"
// The value of the constant 3. in the table. The point makes it real although it is whole, so its
// record has the 8 bytes and no conversion code 2C.
#define R30 "00 00 00 00 00 00 08 40"

// Operands come before their operator. In 10 a = 5, 02 05 is the constant, 2C makes it real and 8D
// 01 00 assigns it to the first name. Integer constants grow with their value: 127 is 02 7F, 200
// is 8A C8 00, 100000 is A0 A0 86 01 00. A one-line loop ends with a distance counted back from
// its own byte: in 10 REPEAT x:+1 UNTIL x>3 that byte is at 17 and holds 0E, and 17 - 14 = 3 is
// where the body begins. Links of multi-line structures stay 00.
INSTANTIATE_TEST_SUITE_P(
    Lines, Records,
    ::testing::Values(
        // Lines, comments and the empty statement.
        RecordCase{"10 print \"hi\"", "0A 00 0A 7F A4 02 68 69 82 87"},
        RecordCase{"10", "0A 00 04 88"},
        RecordCase{"10 // note", "0A 00 09 00 20 6E 6F 74 65"},
        RecordCase{"20 PRINT 1 ! note", "14 00 0D 7F 09 81 87 00 20 6E 6F 74 65"},
        RecordCase{"10PRINT 1", "0A 00 07 7F 09 81 87"},
        RecordCase{"", "00 00 04 88 00 00 05 01 00"},
        RecordCase{"print1", "00 00 06 8B 01 00 00 00 05 01 00"},
        // One-line structures and their back distances.
        RecordCase{"10 WHILE x<3 DO x:+1", "0A 00 14 B1 93 01 00 02 03 2C 56 E9 99 01 00 09 2C 27 EA 0F"},
        RecordCase{"10 FOR i#:=1 TO 3 DO PRINT i#", "0A 00 12 B3 01 00 09 02 03 F2 7F 94 01 00 81 87 F4 07"},
        RecordCase{"20 IF x>0 THEN PRINT x", "14 00 11 B0 93 01 00 07 2C 5F D7 7F 93 01 00 80 87"},
        RecordCase{"10 REPEAT x:+1 UNTIL x>3", "0A 00 12 99 01 00 09 2C 27 93 01 00 02 03 2C 5F E7 0E"},
        RecordCase{"10 REPEAT UNTIL TRUE", "0A 00 06 6B E7 02"},
        RecordCase{"10 LOOP x:+1", "0A 00 0B 99 01 00 09 2C 27 F5 07"},
        RecordCase{"10 for i=1 to 3 do a:=1; b:=2 // c",
                   "0A 00 1C B2 01 00 09 2C 02 03 2C F1 09 2C 8D 06 00 02 02 2C 8D 0B 00 F3 0C 00 20 63"},
        RecordCase{"FOR i:=1 TO 3 DO PRINT i",
                   "00 00 14 B2 01 00 09 2C 02 03 2C F1 7F 93 01 00 80 87 F3 07 00 00 05 01 00"},
        // Multi-line structures: placeholders 00 for links and counts.
        RecordCase{"10 if a=5 then", "0A 00 0E B0 93 01 00 02 05 2C 59 D8 00 00"},
        RecordCase{"10 ELIF x THEN", "0A 00 0D B4 00 00 93 01 00 30 D8 00 00"},
        RecordCase{"10 ELSE", "0A 00 06 B5 00 00"},
        RecordCase{"10 ENDIF", "0A 00 04 BD"},
        RecordCase{"10 CASE x$ OF", "0A 00 0A A5 95 01 00 DC 00 00"},
        RecordCase{"10 WHEN 1, 2.5", "0A 00 15 B6 00 00 09 DE A3 " R25 " DD E2 00 00"},
        RecordCase{"10 OTHERWISE", "0A 00 06 B7 00 00"},
        RecordCase{"10 WHILE x", "0A 00 0B B1 93 01 00 30 E8 00 00"},
        RecordCase{"10 ENDWHILE", "0A 00 06 C1 00 00"},
        RecordCase{"10 REPEAT", "0A 00 04 A7"},
        RecordCase{"10 UNTIL x#", "0A 00 0A C0 94 01 00 E6 00 00"},
        RecordCase{"10 LOOP", "0A 00 04 A6"},
        RecordCase{"10 ENDLOOP", "0A 00 06 BF 00 00"},
        RecordCase{"10 EXIT", "0A 00 07 C8 00 00 00"},
        RecordCase{"10 EXIT WHEN x", "0A 00 0C C9 93 01 00 30 E5 00 00 00"},
        RecordCase{"10 FOR i:=1 TO 10 STEP 2", "0A 00 11 B2 01 00 09 2C 02 0A 2C 02 02 2C EB 00 00"},
        RecordCase{"10 FOR i#=1 TO n", "0A 00 0E B3 01 00 09 93 06 00 2D F0 00 00"},
        RecordCase{"10 NEXT", "0A 00 08 C2 00 00 00 00"},
        RecordCase{"10 next i#", "0A 00 08 C3 01 00 00 00"},
        RecordCase{"10 ENDFOR i", "0A 00 08 C2 01 00 00 00"},
        RecordCase{"10 TRAP", "0A 00 06 A8 00 00"},
        RecordCase{"10 TRAP ESC+", "0A 00 05 01 97"},
        RecordCase{"TRAP ESC-", "00 00 05 01 98 00 00 05 01 00"},
        RecordCase{"10 HANDLER", "0A 00 06 B8 00 00"},
        RecordCase{"10 ENDTRAP", "0A 00 04 C4"},
        RecordCase{"10 RETRY", "0A 00 07 CA 00 00 00"},
        RecordCase{"10 GOTO l", "0A 00 07 CC 01 00 00"},
        RecordCase{"10 lab:", "0A 00 08 CB 01 00 00 00"},
        // Procedures and functions.
        RecordCase{"10 PROC greet(n$) CLOSED", "0A 00 11 A9 01 00 00 00 00 00 01 95 0A 00 D8 00 00"},
        RecordCase{"10 proc p", "0A 00 0E A9 01 00 00 00 00 00 00 D7 00 00"},
        RecordCase{"10 FUNC f#(REF a, b()) EXTERNAL \"x\"",
                   "0A 00 16 AB 01 00 00 00 00 00 02 99 06 00 96 0B 00 01 D9 03 78 CE"},
        RecordCase{"10 FUNC s$(REF t$(,,))", "0A 00 12 AC 01 00 00 00 00 00 01 9E 06 00 03 D7 00 00"},
        RecordCase{"10 ENDPROC greet", "0A 00 06 B9 01 00"},
        RecordCase{"10 ENDPROC", "0A 00 06 B9 00 00"},
        RecordCase{"10 ENDFUNC f$", "0A 00 06 BC 01 00"},
        RecordCase{"10 ENDFUNC", "0A 00 06 BA 00 00"},
        RecordCase{"10 RETURN", "0A 00 04 C5"},
        RecordCase{"10 RETURN x#*2", "0A 00 0B C6 94 01 00 02 02 3A D0"},
        RecordCase{"10 IMPORT a, b$(,)", "0A 00 0D C7 00 00 93 01 00 98 06 00 02"},
        // Assignments, calls and labels.
        RecordCase{"10 a:=b+1", "0A 00 0C 93 06 00 09 2C 34 8D 01 00"},
        RecordCase{"10 a = 5", "0A 00 09 02 05 2C 8D 01 00"},
        RecordCase{"10 LET A:=1", "0A 00 08 09 2C 8D 01 00"},
        RecordCase{"10 x#:-y", "0A 00 0B 9A 01 00 93 06 00 2D 2B"},
        RecordCase{"10 a$:+\"x\"", "0A 00 09 9B 01 00 03 78 29"},
        RecordCase{"10 a(i#,2):=0", "0A 00 11 90 01 00 9A 06 00 12 02 02 0C 1D 07 2C 24"},
        RecordCase{"10 a$(2:3):=\"ab\"", "0A 00 10 9B 01 00 02 02 02 03 79 A4 02 61 62 26"},
        RecordCase{"10 a():=0", "0A 00 0B 9C 01 00 01 07 2C 01 1C"},
        RecordCase{"10 a#(,):=b#()", "0A 00 0D 9D 01 00 02 9D 06 00 01 01 1A"},
        RecordCase{"10 p", "0A 00 06 8B 01 00"},
        RecordCase{"10 p(x,1)", "0A 00 0D 8C 01 00 99 06 00 11 09 0C 23"},
        RecordCase{"10 EXEC p(a())", "0A 00 0C 8C 01 00 9C 06 00 01 14 23"},
        RecordCase{"10 a:=1; b:=2; p", "0A 00 11 09 2C 8D 01 00 02 02 2C 8D 06 00 8B 0B 00"},
        // Expressions: levels, types, conversions, forms.
        RecordCase{"10 x:=2*-3", "0A 00 0E 02 02 02 03 33 7E 3A 2C 8D 01 00"},
        RecordCase{"10 x:=-2^2", "0A 00 0D 02 02 2C 02 02 41 32 8D 01 00"},
        RecordCase{"10 x:=2^-y", "0A 00 0F 02 02 2C 93 06 00 32 7E 40 8D 01 00"},
        RecordCase{"10 x:=(a+b)*c", "0A 00 12 93 06 00 93 0B 00 34 7E 93 10 00 39 8D 01 00"},
        RecordCase{"10 x:=i#+1.5", "0A 00 14 94 06 00 2C A3 " R15 " 34 8D 01 00"},
        RecordCase{"10 x:=1.5-i#", "0A 00 14 A3 " R15 " 94 06 00 2C 37 8D 01 00"},
        RecordCase{"10 x:=i#/2", "0A 00 0E 94 06 00 2C 02 02 2C 3B 8D 01 00"},
        RecordCase{"10 x#:=a# MOD 3 DIV b#", "0A 00 10 94 06 00 02 03 3D 94 0B 00 3F 8E 01 00"},
        RecordCase{"10 x#:=$ff+%101", "0A 00 11 A1 FF 00 00 00 A2 05 00 00 00 35 8E 01 00"},
        RecordCase{"10 x#:=-200", "0A 00 0A 8A C8 00 33 8E 01 00"},
        RecordCase{"10 x#:=100000", "0A 00 0B A0 A0 86 01 00 8E 01 00"},
        RecordCase{"10 x#:=127", "0A 00 08 02 7F 8E 01 00"},
        RecordCase{"10 x:=3.", "0A 00 0F A3 " R30 " 8D 01 00"},
        RecordCase{"10 x:=1.0+0.0", "0A 00 09 08 06 34 8D 01 00"},
        RecordCase{"10 x:=3000000000", "0A 00 0F A3 00 00 00 C0 0B 5A E6 41 8D 01 00"},
        RecordCase{"10 a$:=\"\"+\"ab\"\"c\"", "0A 00 0E 0A A4 04 61 62 22 63 36 8F 01 00"},
        RecordCase{"10 a$:=\"x\"7", "0A 00 0A A4 02 78 07 8F 01 00"},
        RecordCase{"10 a$:=\"ab\"*3", "0A 00 0E A4 02 61 62 02 03 01 24 8F 01 00"},
        RecordCase{"10 a$:=2.5*\"ab\"", "0A 00 16 A3 " R25 " 2D A4 02 61 62 01 23 8F 01 00"},
        RecordCase{"10 x#:=a AND THEN b", "0A 00 11 93 06 00 30 04 06 93 0B 00 30 75 8E 01 00"},
        RecordCase{"10 x#:=a# OR ELSE b# OR c#", "0A 00 13 94 06 00 05 05 94 0B 00 76 94 10 00 70 8E 01 00"},
        RecordCase{"10 x#:=NOT a=b", "0A 00 0E 93 06 00 93 0B 00 59 6E 8E 01 00"},
        RecordCase{"10 x#:=\"a\" IN b$", "0A 00 0C 03 61 95 06 00 68 8E 01 00"},
        RecordCase{"10 x#:=a$<>b$", "0A 00 0D 95 06 00 95 0B 00 64 8E 01 00"},
        RecordCase{"10 x#:=a=<b", "0A 00 0D 93 06 00 93 0B 00 5C 8E 01 00"},
        RecordCase{"10 x#:=a#=>b", "0A 00 0E 94 06 00 2C 93 0B 00 65 8E 01 00"},
        RecordCase{"10 x#:=a BITAND 3", "0A 00 0D 93 06 00 2D 02 03 7B 8E 01 00"},
        RecordCase{"10 a$:=b$(2:3)", "0A 00 0E 9B 06 00 02 02 02 03 73 8F 01 00"},
        RecordCase{"10 a$:=b$(:3)", "0A 00 0C 9B 06 00 02 03 71 8F 01 00"},
        RecordCase{"10 a$:=b$(3:)", "0A 00 0C 9B 06 00 02 03 72 8F 01 00"},
        RecordCase{"10 a$:=b$(:3:)", "0A 00 0C 9B 06 00 02 03 74 8F 01 00"},
        RecordCase{"10 a$:=b$(3)", "0A 00 0D 92 06 00 02 03 0C 19 8F 01 00"},
        RecordCase{"10 a$:=b$(1)(2:)", "0A 00 0F 92 06 00 09 0C 1F 02 02 72 8F 01 00"},
        RecordCase{"10 a$:=chr$(65)(:1:)", "0A 00 0C 02 41 54 09 01 22 8F 01 00"},
        RecordCase{"10 a$:=CHR(65)+STR$(x#)", "0A 00 0E 02 41 54 94 06 00 53 36 8F 01 00"},
        RecordCase{"10 n#:=LEN(a$)+LEN(\"ab\")", "0A 00 10 9B 06 00 50 A4 02 61 62 4F 35 8E 01 00"},
        RecordCase{"10 n#:=LEN(a$(1:2))", "0A 00 0E 9B 06 00 09 02 02 73 4F 8E 01 00"},
        RecordCase{"10 x:=SIN(1)+ABS(i#)+INT(y)",
                   "0A 00 14 09 2C 46 94 06 00 43 2C 34 93 0B 00 4D 34 8D 01 00"},
        RecordCase{"10 x#:=ROUND(y)+SGN(y)+ORD(a$)", "0A 00 14 93 06 00 2E 93 06 00 44 35 95 0B 00 4E 35 8E 01 00"},
        RecordCase{"10 x:=FLOAT(2)+VAL(\"1\")+PI", "0A 00 0F 02 02 2F 03 31 51 34 6D 34 8D 01 00"},
        RecordCase{"10 x#:=RND(1,6)+EOF(1)+EOD", "0A 00 10 09 02 06 01 30 09 6C 35 69 35 8E 01 00"},
        RecordCase{"10 x:=RND+TIMER", "0A 00 0B 01 2F 01 9C 34 8D 01 00"},
        RecordCase{"10 a$:=GET$(1,2)+KEY$+INKEY$",
                   "0A 00 11 09 02 02 01 04 01 06 36 01 9F 36 8F 01 00"},
        RecordCase{"10 x#:=ERR+ZONE+MININDEX(a(),2)+MAXINDEX(a#())",
                   "0A 00 1B 01 07 01 41 35 9C 06 00 01 02 02 01 0D 35 9D 06 00 01 01 10 35 8E 01 00"},
        RecordCase{"10 x#:=TRUE+FALSE", "0A 00 09 6B 6A 35 8E 01 00"},
        // Input and output.
        RecordCase{"10 print a;b , c", "0A 00 13 7F 93 01 00 80 83 93 06 00 80 84 93 0B 00 80 87"},
        RecordCase{"10 print 1;", "0A 00 07 7F 09 81 85"},
        RecordCase{"10 PRINT", "0A 00 05 7F 87"},
        RecordCase{"10 ;1", "0A 00 07 7F 09 81 87"},
        RecordCase{"10 PRINT a(), TAB(5)", "0A 00 10 7F 9C 01 00 01 01 6E 84 02 05 01 71 87"},
        RecordCase{"10 PRINT (a())", "0A 00 0C 7F 96 01 00 01 7E 01 6B 87"},
        RecordCase{"10 PRINT FILE 1,2: x$,", "0A 00 0E 7F 09 02 02 01 17 95 01 00 82 86"},
        RecordCase{"10 PRINT AT 1,2: 3", "0A 00 0D 7F 09 02 02 01 31 02 03 81 87"},
        RecordCase{"10 PRINT USING \"##\":1,2", "0A 00 14 7F A4 02 23 23 01 49 09 2C 01 4A 02 02 2C 01 4B 87"},
        RecordCase{"10 INPUT \"n\": n$", "0A 00 10 01 80 03 6E 01 82 9B 01 00 01 85 01 8F"},
        RecordCase{"10 INPUT a, b#;", "0A 00 11 01 80 99 01 00 01 83 9A 06 00 01 84 01 91"},
        RecordCase{"10 INPUT AT 1,2,3: a,", "0A 00 15 01 80 09 02 02 02 03 01 81 01 31 99 01 00 01 83 01 90"},
        RecordCase{"10 INPUT FILE 1: a$(1)", "0A 00 12 01 80 09 01 16 92 01 00 09 0C 1F 01 8B 01 92"},
        RecordCase{"10 READ a,b#", "0A 00 11 01 63 99 01 00 01 64 9A 06 00 01 65 01 6A"},
        RecordCase{"10 READ #1: a()", "0A 00 10 01 5B 09 01 16 9C 01 00 01 01 5F 01 62"},
        RecordCase{"10 WRITE FILE 1: a, 2", "0A 00 13 01 72 09 01 16 99 01 00 01 79 02 02 01 74 01 7F"},
        RecordCase{"10 OPEN FILE 1, \"f\", RANDOM 64", "0A 00 0E 09 01 52 03 66 02 40 01 57 01 53"},
        RecordCase{"10 OPEN 2, n$, READ", "0A 00 0E 02 02 01 52 95 01 00 01 54 01 53"},
        RecordCase{"10 CLOSE", "0A 00 05 01 4F"},
        RecordCase{"10 CLOSE FILE 2", "0A 00 09 01 50 02 02 01 51"},
        RecordCase{"10 SELECT INPUT \"kb:\"", "0A 00 0C 01 4C A4 03 6B 62 3A 01 4D"},
        RecordCase{"10 SELECT \"lp\"", "0A 00 0B 01 4C A4 02 6C 70 01 4E"},
        RecordCase{"10 DATA 1,-2.5,\"x\",TRUE", "0A 00 14 CD 09 A3 " RM25 " 03 78 6B FC 00 00"},
        RecordCase{"10 DATA -0.0, +1.0, -1, -$10, PI, \"\"", "0A 00 12 CD 06 08 02 FF A1 F0 FF FF FF 6D 0A FC 00 00"},
        RecordCase{"10 RESTORE", "0A 00 05 01 44"},
        RecordCase{"10 RESTORE l", "0A 00 07 01 45 01 00"},
        RecordCase{"10 ZONE 10", "0A 00 07 02 0A 01 40"},
        RecordCase{"10 CURSOR 1, 2", "0A 00 08 09 02 02 01 32"},
        RecordCase{"10 PAGE", "0A 00 05 01 43"},
        // Other statements.
        RecordCase{"10 DIM a$(10) OF 5, b(2:3, 4)",
                   "0A 00 18 02 0A F9 02 05 F8 01 00 01 02 02 02 03 FA 02 04 F9 F6 06 00 02"},
        RecordCase{"10 DIM s$ OF 20, t$*2", "0A 00 0D 02 14 FB 01 00 02 02 FB 06 00"},
        RecordCase{"10 STOP", "0A 00 05 01 46"},
        RecordCase{"10 STOP \"x\"", "0A 00 07 03 78 01 47"},
        RecordCase{"10 END", "0A 00 05 01 02"},
        RecordCase{"10 NULL", "0A 00 04 89"},
        RecordCase{"10 USE graphics", "0A 00 07 01 48 01 00"},
        RecordCase{"10 CHAIN \"p\"", "0A 00 07 03 70 01 42"},
        RecordCase{"10 > dir", "0A 00 0B A4 04 20 64 69 72 01 5A"},
        RecordCase{"10 PASS \"dir\"", "0A 00 0A A4 03 64 69 72 01 5A"},
        RecordCase{"10 cat", "0A 00 05 01 3C"},
        RecordCase{"10 DIR \"a\"", "0A 00 07 03 61 01 3D"},
        RecordCase{"10 DELETE \"a\"", "0A 00 07 03 61 01 39"},
        RecordCase{"10 MOUNT", "0A 00 05 01 3A"},
        RecordCase{"10 CREATE \"f\", 10, 64", "0A 00 0B 03 66 02 0A 02 40 01 36"},
        RecordCase{"10 COPY \"a\" TO \"b\"", "0A 00 09 03 61 03 62 01 37"},
        RecordCase{"10 RENAME \"a\", \"b\"", "0A 00 09 03 61 03 62 01 38"},
        RecordCase{"10 MKDIR \"d\"", "0A 00 07 03 64 01 12"},
        RecordCase{"10 RANDOMIZE", "0A 00 05 01 3E"},
        RecordCase{"10 RANDOMIZE 5", "0A 00 08 02 05 2C 01 3F"},
        RecordCase{"10 TIMER 0", "0A 00 07 07 2C 01 58"},
        RecordCase{"10 UNIT \"a:\"", "0A 00 09 A4 02 61 3A 01 59"},
        RecordCase{"10 DIGITS 10", "0A 00 07 02 0A 01 93"},
        RecordCase{"10 REPORT 5, \"x\"", "0A 00 09 02 05 03 78 01 35"},
        RecordCase{"10 TRACE", "0A 00 05 01 25"},
        RecordCase{"10 NEW", "0A 00 05 01 96"},
        RecordCase{"10 BYE", "0A 00 05 01 01"},
        // Commands: only the code, parameters go to the workspace.
        RecordCase{"LIST 10-", "00 00 05 01 A9 00 00 05 01 00"},
        RecordCase{"list \"f\"", "00 00 05 01 AA 00 00 05 01 00"},
        RecordCase{"DISPLAY 10 TO \"f\"", "00 00 05 01 AA 00 00 05 01 00"},
        RecordCase{"SETEXEC +", "00 00 06 01 B3 01 00 00 05 01 00"},
        RecordCase{"SETEXEC -", "00 00 06 01 B3 00 00 00 05 01 00"},
        RecordCase{"RUN", "00 00 05 01 AF 00 00 05 01 00"},
        RecordCase{"RUN \"p\"", "00 00 05 01 B0 00 00 05 01 00"},
        RecordCase{"LISTPACK", "00 00 05 01 B5 00 00 05 01 00"},
        RecordCase{"LISTPACK g TO \"x\"", "00 00 05 01 B8 00 00 05 01 00"},
        RecordCase{"SIZE", "00 00 05 01 B4 00 00 05 01 00"}));

// ---------------------------------------------------------------------------
// Messages: text and the offset where the offending item begins.

struct MessageCase {
  const char* line;
  // The complete text as composed, with the expected and the found item filled in.
  const char* message;
  // Counted from 0 at the start of the typed line, number included: in 10 x$:=5 the constant 5 is
  // at 7.
  uint16_t offset;
};

class Messages : public TokenizerFixture, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, NameTheOffendingItem) {
  const MessageCase& c = GetParam();
  LineResult r = enter(c.line);
  // If the line is accepted after all, the record it produced is printed, since there is no
  // message to show.
  ASSERT_EQ(r.kind, LineKind::kRefused) << c.line << " gave " << record(true);
  EXPECT_EQ(message(r), c.message) << c.line;
  EXPECT_EQ(r.failure.offset, c.offset) << c.line;
  // The length of a composed text depends on the items it names, so the bound of 80 bytes is
  // checked in each case.
  EXPECT_LE(message(r).size(), 80u);
}

// An absent item is reported as missing at the end of the text: 10 print (1 is 11 characters long,
// so the offset is 11. If something else stands in its place, the message names that and the
// offset is where it begins, as for the 2 at 11 in 10 print 1 2. A type error points at the
// operand that does not fit: the string at 6 in 10 x:="a"+1, but at 9 in 10 x#:=1<"a". A line
// number out of range is reported at the number itself.
INSTANTIATE_TEST_SUITE_P(
    Lines, Messages,
    ::testing::Values(
        MessageCase{"10 print (1", "\")\" missing", 11},
        MessageCase{"10 x:=1 2", "integer constant not expected", 8},
        MessageCase{"10 print 1 @", "Illegal character", 11},
        MessageCase{"10 PROC p$", "name expected, not string name", 8},
        MessageCase{"10 x:=len(5)", "string expression expected, not numeric expression", 10},
        MessageCase{"10 x:=sin(\"a\")", "numeric expression expected, not string expression", 10},
        MessageCase{"LOAD", "string constant missing", 4},
        MessageCase{"10 WHILE x DO IF y THEN PRINT 1", "Structured statement not allowed here", 14},
        MessageCase{"10 IF x THEN FOR i:=1 TO 2 DO PRINT", "Structured statement not allowed here", 13},
        MessageCase{"10 LOOP DIM a(2)", "Structured statement not allowed here", 8},
        MessageCase{"0 print", "Line number range: 1 to 9999", 0},
        MessageCase{"10000 print", "Line number range: 1 to 9999", 0},
        MessageCase{"99999999999 print", "Line number range: 1 to 9999", 0},
        MessageCase{".5", "Not a statement", 0},
        MessageCase{"10 IF x THEN IF y THEN PRINT 1", "Structured statement not allowed here", 13},
        MessageCase{"FOR i:=1 TO 3", "Statement only, not command", 0},
        MessageCase{"IF x THEN", "Statement only, not command", 0},
        MessageCase{"x: ", "Statement only, not command", 0},
        MessageCase{"PROC p", "Statement only, not command", 0},
        MessageCase{"GOTO l", "Statement only, not command", 0},
        MessageCase{"10 x$:=5", "Wrong type", 7},
        MessageCase{"10 x:=\"a\"+1", "Wrong type", 6},
        MessageCase{"10 x#:=1<\"a\"", "Wrong type", 9},
        MessageCase{"10 x:=FLOAT(1.5)", "Wrong type", 12},
        MessageCase{"10 a():=b$()", "Wrong type", 8},
        MessageCase{"DEL x", "Procedure/function does not exist", 4},
        MessageCase{"DEL", "line number missing", 3},
        MessageCase{"LIST 0", "Line number range: 1 to 9999", 5},
        MessageCase{"LIST 10-10000", "Line number range: 1 to 9999", 8},
        MessageCase{"LIST 1,2,3,4,5,6,7,8,9,10,11", "Statement too long or too complicated", 26},
        MessageCase{"LIST 1,", "line number missing", 7},
        MessageCase{"SETEXEC", "\"+\" or \"-\" missing", 7},
        MessageCase{"SETEXEC x", "\"+\" or \"-\" expected, not name", 8},
        MessageCase{"10 DIM a$(10)", "OF missing", 13},
        MessageCase{"10 DIM a", "\"(\" missing", 8},
        MessageCase{"10 PROC p(a, a)", "Name already defined", 13},
        MessageCase{"10 PROC p(p)", "Name already defined", 10},
        MessageCase{"10 IMPORT a, b, a#", "Name already defined", 16},
        MessageCase{"10 PROC p(a) b", "CLOSED or EXTERNAL expected, not name", 13},
        MessageCase{"10 x : +1", "\"+\" not expected", 7},
        MessageCase{"10 a:=1; PRINT a", "variable name expected, not PRINT", 9},
        MessageCase{"10 x:=1; lab:", "\":=\" or \"(\" expected, not \":\"", 12},
        MessageCase{"10 prnt x", "\":=\" or \"(\" expected, not name", 8},
        MessageCase{"10 x#", "\":=\" or \"(\" missing", 5},
        MessageCase{"10 a#(1)", "\":=\" missing", 8},
        MessageCase{"10 a$:-\"x\"", "\":=\" or \":+\" expected, not \":\"", 5},
        MessageCase{"10 a$(1:2):+\"x\"", "\":=\" expected, not \":\"", 10},
        MessageCase{"10 a():+1", "\":=\" expected, not \":\"", 6},
        MessageCase{"10 EXEC p$", "name expected, not string name", 8},
        MessageCase{"10 EXEC p x", "\";\" expected, not name", 10},
        MessageCase{"10 print$", "Error in constant", 8},
        MessageCase{"10 x:=$123456789", "Error in constant", 6},
        MessageCase{"10 x:=%", "Error in constant", 6},
        MessageCase{"10 x:=.", "Error in constant", 6},
        MessageCase{"10 x$:=\"a\"256", "Error in constant", 10},
        MessageCase{"10 x:=1e", "Error in exponent", 6},
        MessageCase{"10 x:=1e309", "Overflow", 6},
        MessageCase{"10 x:=1e6553", "Overflow", 6},
        MessageCase{"10 print 1\x01", "Illegal character", 10},
        MessageCase{"10 3", "Not a statement", 3},
        MessageCase{"10 sin(1)", "Not a statement", 3},
        MessageCase{"10 + x", "Not a statement", 3},
        MessageCase{"10 FOR x$:=1 TO 2", "num. variable name expected, not string name", 7},
        MessageCase{"10 FOR a(1):=1 TO 2", "num. variable name expected, not \"(\"", 8},
        MessageCase{"10 FOR i 1 TO 2", "\":=\" expected, not integer constant", 9},
        MessageCase{"10 FOR i:=1 2", "TO expected, not integer constant", 12},
        MessageCase{"10 REPEAT x:=1", "UNTIL missing", 14},
        MessageCase{"10 GOTO 5", "label expected, not integer constant", 8},
        MessageCase{"10 print 1 2", "\",\" or \";\" expected, not integer constant", 11},
        MessageCase{"10 x:=a(1", "\",\" or \")\" missing", 9},
        MessageCase{"10 x:=", "expression missing", 6},
        MessageCase{"10 x:=)", "expression expected, not \")\"", 6},
        MessageCase{"10 x:=1+", "operand missing", 8},
        MessageCase{"10 x:=1*+2", "operand expected, not \"+\"", 8},
        MessageCase{"10 x:=NOT NOT y", "operand expected, not NOT", 10},
        MessageCase{"10 OPEN 1, \"f\", x", "mode expected, not name", 16},
        MessageCase{"10 DATA x", "constant expected, not name", 8},
        MessageCase{"10 DATA -\"a\"", "constant expected, not string constant", 9},
        MessageCase{"10 WRITE 1", "FILE expected, not integer constant", 9},
        MessageCase{"10 INPUT \"x\", a", "\":\" expected, not \",\"", 12},
        MessageCase{"10 ELSE x", "name not expected", 8},
        MessageCase{"10 TRAP x", "name not expected", 8},
        MessageCase{"10 NEXT a$", "num. variable name expected, not string name", 8},
        MessageCase{"LIST x", "Procedure/function does not exist", 5},
        MessageCase{"FIND 10", "string constant missing", 7},
        MessageCase{"CHANGE \"a\" \"b\"", "TO expected, not string constant", 11},
        MessageCase{"RENUM 10-20 TO x", "name not expected", 15}));

// ---------------------------------------------------------------------------
// Limits of the record and of nesting.

TEST_F(TokenizerFixture, ProgramRecordHoldsAtMost255Bytes) {
  // 10 print "..." is 8 bytes around n characters.
  const std::string fits = "10 print \"" + std::string(247, 'a') + "\"";
  LineResult r = enter(fits);
  ASSERT_EQ(r.kind, LineKind::kProgramLine) << message(r);
  // 8 + 247 = 255, the largest value the length byte can hold.
  EXPECT_EQ(ctx.program.byte(prog::kLineRecordBuffer + 2), 255);
  // One more character would need the length 256, which does not fit in a byte, so the line is
  // refused and not cut.
  r = enter("10 print \"" + std::string(248, 'a') + "\"");
  ASSERT_EQ(r.kind, LineKind::kRefused);
  EXPECT_EQ(r.failure.number, 103);
}

TEST_F(TokenizerFixture, ImmediateRecordHoldsAtMost251Bytes) {
  LineResult r = enter("print \"" + std::string(243, 'a') + "\"");
  ASSERT_EQ(r.kind, LineKind::kImmediate) << message(r);
  // 8 + 243 = 251. With the 5 bytes of the return record the buffer then holds 256 bytes, which is
  // why the limit is 4 lower than for a program line.
  EXPECT_EQ(ctx.program.byte(prog::kLineRecordBuffer + 2), 251);
  // The return record begins where the first record ends: number 0, length 5, codes 01 00.
  EXPECT_EQ(hex(prog::kLineRecordBuffer + 251, 5), "00 00 05 01 00");
  // This record would be 252 bytes long, which a program line may have but an immediate line may
  // not.
  r = enter("print \"" + std::string(244, 'a') + "\"");
  ASSERT_EQ(r.kind, LineKind::kRefused);
  EXPECT_EQ(r.failure.number, 103);
}

TEST_F(TokenizerFixture, LongTextsAreRefusedWith103) {
  struct Case {
    std::string line;
    uint16_t offset;
  };
  // The offset is where the long item begins and not where the room ran out: the opening quote of
  // 10 x$:=" is at 7, while the name, the comment marker and the > are at 3.
  const Case cases[] = {
      {"10 x$:=\"" + std::string(256, 'a') + "\"", 7},       // a string constant over 255
      {"10 " + std::string(252, 'n') + ":=1", 3},              // a name over 251 characters
      {"10 // " + std::string(260, 'c'), 3},                   // the comment does not fit
      {"10 > " + std::string(256, 'd'), 3},                    // the ">" text over 255
  };
  for (const Case& c : cases) {
    LineResult r = enter(c.line);
    ASSERT_EQ(r.kind, LineKind::kRefused) << c.line.size();
    // The size identifies the case in the output, as the lines themselves are over 250 characters
    // long.
    EXPECT_EQ(r.failure.number, 103) << c.line.size();
    EXPECT_EQ(r.failure.offset, c.offset) << c.line.size();
  }
}

TEST_F(TokenizerFixture, NestingHasAFixedLimit) {
  // nested(2) gives 10 x:=((1)). The parentheses are balanced, so a refusal comes from the depth
  // and not from a missing one.
  auto nested = [](int n) { return "10 x:=" + std::string(size_t(n), '(') + "1" + std::string(size_t(n), ')'); };
  // The last depth accepted. The sign checks below are measured from it, so they fit whichever
  // limit the loop finds.
  int deepest = 0;
  for (int n = 1; n < 60; ++n) {
    LineResult r = enter(nested(n));
    if (r.kind == LineKind::kRefused) {
      // The limit shows as error 103, the same number as for a record that is too long.
      EXPECT_EQ(r.failure.number, 103);
      break;
    }
    deepest = n;
  }
  EXPECT_GE(deepest, 15);
  // The exact limit is left open between the two bounds. If no depth were refused, the loop would
  // end with deepest at 59 and this check would fail.
  EXPECT_LT(deepest, 59);
  // A sign behind an operator nests like a parenthesis.
  std::string signs = "10 x:=1";
  // In 1*-1*-1 a sign is finished with its operand before the next operator comes, so deepest + 1
  // of them in a row add no depth to one another.
  for (int i = 0; i < deepest + 1; ++i) signs += "*-1";
  EXPECT_EQ(enter(signs).kind, LineKind::kProgramLine);
  // Here the signs stand directly behind each other, and each waits for the result of the next.
  // The depth grows with every sign, so deepest + 1 of them go past the limit.
  std::string deep_signs = "10 x:=1*" + std::string(size_t(deepest + 1), '-') + "1";
  LineResult r = enter(deep_signs);
  ASSERT_EQ(r.kind, LineKind::kRefused);
  EXPECT_EQ(r.failure.number, 103);
}

// ---------------------------------------------------------------------------
// Line entry around the statement.

TEST_F(TokenizerFixture, TextEntryKeepsTheCallersNumberAndTakesNoCommands) {
  // Numbering 2 takes the line number from the first word of the line record buffer, so it has to
  // be there before enter() is called.
  ctx.program.set_word(prog::kLineRecordBuffer, 500);
  LineResult r = enter("list", 2);
  ASSERT_EQ(r.kind, LineKind::kProgramLine) << message(r);
  EXPECT_EQ(r.line_number, 500);
  // F4 01 is 500, low byte first. In this mode list is a plain name and becomes the call 8B 01 00,
  // where an immediate line would give the command code 01 A9.
  EXPECT_EQ(record(), "F4 01 06 8B 01 00");
  r = enter("20 x:=1", 1);
  ASSERT_EQ(r.kind, LineKind::kProgramLine);
  // With numbering 1 the number typed in the text counts, and it replaces the 500 left in the
  // buffer.
  EXPECT_EQ(r.line_number, 20);
  ctx.program.set_word(prog::kLineRecordBuffer, 30);
  r = enter("", 2);
  // Empty text still gives a complete record: 1E 00 is the 30 set above and 88 the empty
  // statement.
  EXPECT_EQ(record(), "1E 00 04 88");
  // The text has no number of its own, yet the line must not count as immediate, or it would be
  // run and not kept as a program line.
  EXPECT_FALSE(r.line_state & line_state::kImmediate);
}

TEST_F(TokenizerFixture, CommandKeywordsOnlyAsFirstWordOfAnImmediateLine) {
  EXPECT_EQ(enter("list").kind, LineKind::kImmediate);
  // record() stops at the length of the first record, so the return record behind it is not part
  // of the comparison.
  EXPECT_EQ(record(), "00 00 05 01 A9");
  EXPECT_EQ(enter("10 list").kind, LineKind::kProgramLine);
  // Behind a line number list is no command but a call, and its name becomes the first in the name
  // table.
  EXPECT_EQ(record(), "0A 00 06 8B 01 00");
  EXPECT_EQ(enter("x:=1; list").kind, LineKind::kImmediate);
  // A one-letter name takes 5 bytes in the table, so the four letters of list take 8 and x gets
  // the reference 1 + 8 = 9. list is no longer the first word here, so it is found as a name at 01
  // 00.
  EXPECT_EQ(hex(prog::kLineRecordBuffer + 3, 8), "09 2C 8D 09 00 8B 01 00");  // list is the name of line 10
}

TEST_F(TokenizerFixture, LettersAreLowerCasedInPlaceOutsideStringsAndComments) {
  enter("10 PRINT \"AbC\";X ! KEEP");
  // text is the buffer the tokenizer worked on, so the change shows there; the byte left out is
  // the 13 that enter() added. Both PRINT and X changed, while the string and the comment kept
  // their capitals.
  EXPECT_EQ(std::string(text.begin(), text.end() - 1), "10 print \"AbC\";x ! KEEP");
}

TEST_F(TokenizerFixture, NamesEnteredBeforeAnErrorStay) {
  // The bad character comes after both names, so they are in the name table by the time the line
  // fails, and the refusal does not take them out again.
  LineResult r = enter("10 alpha:=beta+ @");
  ASSERT_EQ(r.kind, LineKind::kRefused);
  EXPECT_NE(name_ref("alpha"), 0);
  EXPECT_NE(name_ref("beta"), 0);
}

TEST_F(TokenizerFixture, ProtectedProgramRefusesLinesNamesAndTextCommands) {
  // The flag alone decides: no line has been stored at this point, and the commands are refused
  // all the same.
  ctx.work.set_byte(ws::kSourceProtected, 1);
  // Three kinds of line stand here: a numbered one, commands that show or change program text, and
  // x:=1, whose name is not in the table yet.
  const char* refused[] = {"10 print", "LIST", "DISPLAY", "EDIT", "DEL 10", "AUTO", "RENUM", "DISCARD",
                           "LISTPACK", "x:=1", "MERGE \"f\"", "LINK \"f\""};
  for (const char* line : refused) {
    LineResult r = enter(line);
    ASSERT_EQ(r.kind, LineKind::kRefused) << line;
    EXPECT_EQ(r.failure.number, 112) << line;
  }
  // Text entry is refused as well, although the line carries no typed number.
  EXPECT_EQ(enter("PRINT 1", 2).failure.number, 112);
  EXPECT_EQ(enter("RUN").kind, LineKind::kImmediate);
  // An immediate statement that uses no name is still accepted.
  EXPECT_EQ(enter("print 1").kind, LineKind::kImmediate);
}

TEST_F(TokenizerFixture, FullNameTableGives14) {
  initialize_workspace(ctx, 64, 4096);  // a 1 KB program segment
  // Set again after initialize_workspace, in the same order as in SetUp, so that the word names
  // the built-in table whatever the initialisation wrote there.
  ctx.work.set_word(ws::kKeywordTable, kBuiltinKeywords);
  LineResult r;
  // A start value other than kRefused, so that the loop runs at least once.
  r.kind = LineKind::kImmediate;
  // The names have 22 or 23 characters and take at least 26 bytes each. A hundred of them would
  // need over 2500 bytes, so a 1 KB segment is full well before the bound is reached.
  for (int i = 0; i < 100 && r.kind != LineKind::kRefused; ++i) {
    // The number inside the name makes each one new; a repeated name would be found again and take
    // no space. The lines are not stored, so the names alone use up the room.
    r = enter("x" + std::to_string(i) + std::string(20, 'a') + ":=1");
  }
  ASSERT_EQ(r.kind, LineKind::kRefused);
  EXPECT_EQ(r.failure.number, 14) << message(r);
  // The name that no longer fits is the first item of its line.
  EXPECT_EQ(r.failure.offset, 0);
}

TEST_F(TokenizerFixture, GreetingConstantIsNotCoded) {
  // A number behind GOTO is otherwise an error. This one value gives a result kind of its own,
  // neither a program line nor a refusal.
  LineResult r = enter("10 GOTO " + std::to_string(kGreetingConstant));
  EXPECT_EQ(r.kind, LineKind::kGreeting);
  // A different number in the same place is refused, just as 10 GOTO 5 is in the message table.
  r = enter("10 GOTO 1969072015");
  EXPECT_EQ(r.kind, LineKind::kRefused);
}

TEST_F(TokenizerFixture, OneLineStructuresSetTheirLineStateBits) {
  struct Case {
    const char* line;
    uint8_t bits;
  };
  const Case cases[] = {
      {"10 IF x THEN y:=1", line_state::kOneLineIf},
      {"10 WHILE x DO y:=1", line_state::kOneLineWhile},
      {"10 FOR i:=1 TO 2 DO y:=1", line_state::kOneLineFor},
      {"10 LOOP y:=1", line_state::kOneLineLoop},
      {"10 REPEAT y:=1 UNTIL x", line_state::kOneLineRepeat},
      {"10 y:=1 // c", line_state::kComment},
      {"y:=1", line_state::kImmediate},
  };
  for (const Case& c : cases) {
    LineResult r = enter(c.line);
    ASSERT_NE(r.kind, LineKind::kRefused) << c.line << ": " << message(r);
    // 0xFB drops the bit with the value 4 from the comparison. The other seven must equal the
    // expected byte, so a stray bit fails the case just as a missing one does.
    EXPECT_EQ(r.line_state & 0xFB, c.bits) << c.line;
  }
}

// ---------------------------------------------------------------------------
// Command parameters in the workspace.

class CommandFields : public TokenizerFixture {
 protected:
  // Turns the range table into text. A count byte tells how many entries are in use, and each
  // entry takes 4 bytes, the first and the last line as words. Entry 1 is therefore at kRanges + 4
  // with its last line at kRanges + 6, and DEL 10-20, 40 reads as 10-20,40-40.
  std::string ranges() const {
    std::string s;
    for (unsigned i = 0; i < ctx.work.byte(ws::kRangeCount); ++i) {
      if (!s.empty()) s += ',';
      s += std::to_string(ctx.work.word(uint16_t(ws::kRanges + 4 * i))) + "-" +
           std::to_string(ctx.work.word(uint16_t(ws::kRanges + 4 * i + 2)));
    }
    return s;
  }
  // The strings have a length byte in front, so the characters begin at at + 1 and are taken by
  // count, not up to a zero byte.
  std::string field_text(uint16_t at) const {
    return std::string(reinterpret_cast<const char*>(ctx.work.bytes(uint16_t(at + 1))), ctx.work.byte(at));
  }
  uint8_t options() const { return ctx.work.byte(ws::kCommandOptions); }
  // A failed ASSERT leaves only this helper. The calling test goes on and then reads whatever the
  // fields held before, so later failures in the same test may follow from the first.
  void command(const char* line) {
    LineResult r = enter(line);
    ASSERT_EQ(r.kind, LineKind::kImmediate) << line << ": " << message(r);
  }
};

TEST_F(CommandFields, RangesInTheOrderWritten) {
  struct Case {
    const char* line;
    const char* ranges;
    uint8_t options;
  };
  // A single number is a range of one line, an open end becomes 9999 and an open start 1; the
  // colon works like the minus sign. LIST with no range also gives 1-9999, and kCommandNoRange
  // keeps that apart from a range that was written. EDIT shows that ten ranges fit, while the
  // message table has an eleventh refused.
  const Case cases[] = {
      {"LIST 10-", "10-9999", 0},
      {"LIST", "1-9999", ws::kCommandNoRange},
      {"LIST 40:, 10, 20-30, -5, :7", "40-9999,10-10,20-30,1-5,1-7", 0},
      {"DISPLAY 10", "10-10", ws::kCommandNoLineNumbers},
      {"EDIT 1,2,3,4,5,6,7,8,9,10", "1-1,2-2,3-3,4-4,5-5,6-6,7-7,8-8,9-9,10-10", 0},
      {"DEL 10-20, 40", "10-20,40-40", 0},
  };
  for (const Case& c : cases) {
    command(c.line);
    EXPECT_EQ(ranges(), c.ranges) << c.line;
    // Other option bits are masked out, so the expected values name just these two.
    EXPECT_EQ(options() & (ws::kCommandNoRange | ws::kCommandNoLineNumbers), c.options) << c.line;
  }
}

TEST_F(CommandFields, ProcedureNamesGiveTheirBody) {
  // The procedure inner lies inside f#, ext is a header without a body, and opened$ has no
  // ENDFUNC.
  const char* program[] = {"10 PROC greet(n$)", "20 PRINT n$", "30 ENDPROC greet", "40 FUNC f#",
                           "50 PROC inner", "60 ENDPROC", "70 RETURN 1", "80 ENDFUNC f#",
                           "90 PROC ext EXTERNAL \"e\"", "100 FUNC opened$"};
  // The lines have to be in the program, since a name in a range stands for the stored lines of
  // its procedure or function.
  for (const char* line : program) store(line);
  const struct {
    const char* line;
    const char* ranges;
  } cases[] = {
      {"LIST greet", "10-30"}, {"LIST f#", "40-80"}, {"LIST ext", "90-90"},
      {"LIST opened$", "100-9999"}, {"LIST inner, 5", "50-60,5-5"},
  };
  for (const auto& c : cases) {
    command(c.line);
    EXPECT_EQ(ranges(), c.ranges) << c.line;
  }
  // A name with another suffix is another function.
  LineResult r = enter("LIST f");
  ASSERT_EQ(r.kind, LineKind::kRefused);
  EXPECT_EQ(r.failure.number, 108);
  // greet exists only without a suffix, so greet$ is unknown in the same way as f is beside f#.
  EXPECT_EQ(enter("LIST greet$").failure.number, 108);
}

TEST_F(CommandFields, StartAndStepWithTheirDefaults) {
  store("10 x:=1");
  // The highest line number, 30, is what the default starts of AUTO and MERGE are reckoned from.
  store("30 x:=2");
  // AUTO and MERGE start one step behind the last line: 30 + 10 = 40, and AUTO ,5 gives 30 + 5 =
  // 35. RENUM starts at the step itself, so RENUM ,5 gives 5 and 5. A start given alone leaves the
  // step at 10, as in RENUM 30;15, where 30 is the range and 15 the new start.
  const struct {
    const char* line;
    uint16_t start;
    uint16_t step;
    const char* ranges;
  } cases[] = {
      {"AUTO", 40, 10, ""},          {"AUTO 100", 100, 10, ""},   {"AUTO ,5", 35, 5, ""},
      {"AUTO 7,3", 7, 3, ""},        {"RENUM", 10, 10, "1-9999"}, {"RENUM 100,5", 100, 5, "1-9999"},
      {"RENUM ,5", 5, 5, "1-9999"},  {"RENUM 10-20 TO 100", 100, 10, "10-20"},
      {"RENUM 30;15", 15, 10, "30-30"}, {"MERGE \"f\"", 40, 10, ""},
      {"MERGE 200, 20 \"f\"", 200, 20, ""},
  };
  for (const auto& c : cases) {
    command(c.line);
    EXPECT_EQ(ctx.work.word(ws::kCommandStart), c.start) << c.line;
    EXPECT_EQ(ctx.work.word(ws::kCommandStep), c.step) << c.line;
    // An empty string means that the ranges are not looked at. AUTO and MERGE take none, and the
    // table may still hold those of an earlier command.
    if (*c.ranges) {
      EXPECT_EQ(ranges(), c.ranges) << c.line;
    }
  }
}

TEST_F(CommandFields, StringsAndNames) {
  // One command can fill the range table and both string fields, so none of the three may
  // overwrite another.
  command("CHANGE 10 \"old\" TO \"new\"");
  EXPECT_EQ(field_text(ws::kCommandText), "old");
  EXPECT_EQ(field_text(ws::kCommandText2), "new");
  EXPECT_EQ(ranges(), "10-10");
  command("SAVE \"prog\"");
  EXPECT_EQ(field_text(ws::kCommandText), "prog");
  command("LISTPACK graphics");
  // The name is left as its reference in the name table and not as text.
  EXPECT_EQ(ctx.work.word(ws::kCommandName), name_ref("graphics"));
  command(("FIND \"" + std::string(200, 'z') + "\"").c_str());
  EXPECT_EQ(field_text(ws::kCommandText).size(), 200u);
  command(("CHANGE \"a\", \"" + std::string(200, 'z') + "\"").c_str());
  // The second field holds less than the first: of 200 characters 122 are kept, and the command is
  // still accepted. The comma is taken in place of TO.
  EXPECT_EQ(field_text(ws::kCommandText2).size(), 122u);
}

TEST_F(CommandFields, ARefusedCommandChangesNoField) {
  command("LIST 10-20");
  // 30-40 is valid and comes before the 0 that refuses the line. It would show in the workspace if
  // ranges were written there as they are read, so 10-20 must still stand.
  ASSERT_EQ(enter("LIST 30-40, 0").kind, LineKind::kRefused);
  EXPECT_EQ(ranges(), "10-20");
}

}  // namespace
}  // namespace quelm::testing
