// Programs as line entry builds them pass the program-area check, before and
// after the structure scan: what SAVE writes must always load again.
#include <gtest/gtest.h>

#include <string>

#include "core/check.h"
#include "core/program.h"
#include "front/scan.h"
#include "front/tests/tokenizer_fixture.h"

namespace quelm::testing {
namespace {

// Every statement form, with the structures closed so that the scan accepts
// the program.
const char* const kProgram[] = {
    "PROC greet(n$, REF k#, a(), REF b$(,)) CLOSED", "IMPORT x, t$(,), c#", "PRINT \"hi \";n$", "IF n$=\"\" THEN",
    "RETURN", "ELIF n$=\"x\" THEN", "PRINT 1", "ELSE", "FOR i:=1 TO 3 STEP 2", "EXIT WHEN i=2", "ENDFOR i",
    "ENDIF", "DATA 1,-2.5,\"x\",TRUE,PI,$10", "ENDPROC greet", "FUNC f#(a) EXTERNAL \"lib\"",
    "PROC e EXTERNAL n$+\".ext\"", "FUNC g$(s$)", "RETURN s$+\"!\"", "ENDFUNC", "lab:", "DATA 3",
    "WHILE x<3", "x:+1", "ENDWHILE", "REPEAT", "UNTIL TRUE", "CASE x OF", "WHEN 1,2", "WHEN 3.5",
    "OTHERWISE", "ENDCASE", "CASE a$", "WHEN \"a\"", "ENDCASE", "GOTO lab", "RESTORE lab", "LOOP",
    "EXIT", "ENDLOOP", "TRAP", "HANDLER", "RETRY", "ENDTRAP", "// a comment line", "PRINT 1 ! and one behind",
    "", "WHILE x<3 DO x:+1", "FOR i#:=1 TO 3 DO PRINT i#", "IF x>0 THEN PRINT x", "REPEAT x:+1 UNTIL x>3",
    "LOOP x:+1", "x#:=a# AND THEN b# OR ELSE c#", "a$:=b$(2:3)+b$(:3)+b$(3:)+b$(:3:)", "a$(1:2):=\"xy\"",
    "DIM a$(10) OF 5, b(2:3, 4), s$ OF 20", "READ q, r#", "READ FILE 1: q, t$()", "WRITE FILE 1: q, 2, t$()",
    "INPUT AT 1,2,3: \"?\": q, r#;", "INPUT FILE 1: a$", "PRINT USING \"##\": 1, 2;", "PRINT FILE 1, 2: q,",
    "OPEN FILE 1, \"f\", RANDOM 64", "CLOSE FILE 1", "SELECT OUTPUT \"x\"", "USE graphics", "CHAIN \"p\"",
    "greet(\"q\", k#, a(), b$(,))", "PRINT f#(1), g$(\"a\")", "x:=MININDEX(a())+MAXINDEX(b$(,), 2)",
    "STOP \"x\"", "END",
};

class EnteredArea : public TokenizerFixture {};

// Each line goes through line entry into the store as if typed, and the whole area is checked
// after every one. Early on, structures such as the first PROC are still open, so the check must
// accept unfinished programs as well.
TEST_F(EnteredArea, StoredAndScannedProgramsPass) {
  uint16_t n = 10;
  for (const char* line : kProgram) {
    const std::string text = std::to_string(n) + " " + line;
    const LineResult r = enter(text);
    // A line number with nothing behind it must also count as a program line, because the list
    // holds an empty text.
    ASSERT_EQ(r.kind, LineKind::kProgramLine) << text << " at " << r.failure.offset;
    // The record is taken from the line record buffer, so this has to follow enter before anything
    // else writes there.
    ASSERT_EQ(store_line(ctx), StoreResult::kDone) << text;
    ASSERT_TRUE(check_program(ctx)) << text;
    n = uint16_t(n + 10);
  }
  // The same order as RUN: names are unbound and the variables cleared before the structure scan.
  runtime_clear(ctx);
  structure_scan(ctx);
  // The scan works on the stored program, so whatever it leaves in the records must pass the check
  // too, or a program saved after a run could not be loaded.
  EXPECT_TRUE(check_program(ctx));
}

}  // namespace
}  // namespace quelm::testing
