// Structured programs on the interpreter: what the structure scan writes
// into the records, and EXTERNAL procedures through a loader that
// tokenizes text lines into the new block.
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "env/dos/dos.h"
#include "exec/procedures.h"
#include "exec/tests/exec_fixture.h"
#include "front/scan.h"
#include "front/tokenizer.h"

namespace quelm::testing {
namespace {

// Tokenizes text lines into the program in ctx.program.
void enter_lines(Context& ctx, const std::vector<std::string>& lines) {
  // A failed ASSERT returns from this helper only, so the calling test goes on with the lines
  // entered up to then.
  for (const std::string& l : lines) {
    std::vector<uint8_t> text(l.begin(), l.end());
    // The carriage return that ends the line is counted in the length passed on.
    text.push_back(13);
    const LineResult r = tokenize_line(ctx, text.data(), text.size());
    ASSERT_EQ(r.kind, LineKind::kProgramLine) << l;
    // Tokenizing and storing share the state in ctx, so each line is stored before the next one is
    // tokenized.
    ASSERT_EQ(store_line(ctx), StoreResult::kDone) << l;
  }
}

class Structured : public ExecFixture {
 protected:
  void program(const std::vector<std::string>& lines) { enter_lines(ctx, lines); }
  // Line numbers end at 9999, so a search for 10000 cannot match and yields the end record. A
  // missing match for another number fails the test, but the record found is still returned.
  uint16_t at(uint16_t number) {
    const FoundLine f = find_line(ctx, number);
    EXPECT_TRUE(f.equal || number == 10000) << number;
    return f.record;
  }
  // Offsets count from the start of the record: the line number at 0, the length byte at 2, the
  // first code at 3. The operand of a statement that opens the line therefore starts at 4.
  uint8_t byte(uint16_t number, uint16_t offset) { return ctx.program.byte(uint16_t(at(number) + offset)); }
  uint16_t word(uint16_t number, uint16_t offset) { return ctx.program.word(uint16_t(at(number) + offset)); }
};

// A byte or link the scan leaves at `offset` of line `line`: a link is the
// address of line `target` (10000: the end record).
struct Written {
  uint16_t line;
  uint16_t offset;
  int byte;        // -1: a link
  // Read only when `byte` is negative; the other rows put 0 here.
  uint16_t target;
};
struct ScanCase {
  const char* what;
  std::vector<std::string> lines;
  std::vector<Written> written;
};

// Each case is scanned but not run, so the programs may use unassigned variables or loop without
// end. Offsets follow from the record layout: in `20 WHEN 1.5, 2` the WHEN code is at 3, its link
// at 4 and 5, the constant's code at 6 and its eight bytes at 7 to 14, which puts the first
// comparison code at 15.
TEST_F(Structured, TheScanWritesLinksCountsNamesAndCodes) {
  const std::vector<ScanCase> cases = {
      {"IF/ELIF/ELSE: THEN codes and end chain",
       {"10 IF x# THEN", "20 ELIF y# THEN", "30 ELSE", "40 ENDIF"},
       {{10, 7, code::kThenElif, 0}, {10, 8, -1, 20}, {20, 4, -1, 10000},
        {20, 9, code::kThenJump, 0}, {20, 10, -1, 40}, {30, 4, -1, 10000}}},
      {"IF without ELSE: THEN becomes D9 to the line after ENDIF",
       {"10 IF x# THEN", "20 PRINT 1", "30 ENDIF", "40 END"},
       {{10, 7, code::kThenJump, 0}, {10, 8, -1, 40}}},
      {"FOR/NEXT: name and type filled, links both ways, EXIT chained",
       {"10 FOR i#:=1 TO 3", "20 EXIT", "30 NEXT", "40 END"},
       // 10: B3 name 09 02 03 F0 link
       {{10, 9, code::kForToI, 0}, {10, 10, -1, 40}, {30, 3, code::kEndForI, 0}, {30, 6, -1, 20},
        {20, 4, 1, 0}, {20, 5, -1, 40}}},
      {"WHILE/REPEAT/LOOP links",
       {"10 WHILE x#", "20 ENDWHILE", "30 REPEAT", "40 UNTIL x#", "50 LOOP", "60 EXIT", "70 ENDLOOP"},
       {{10, 8, -1, 30}, {20, 4, -1, 10}, {40, 8, -1, 40}, {70, 4, -1, 60}, {60, 4, 0, 0}, {60, 5, -1, 10000}}},
      {"CASE: OF into the first WHEN, mixed values adjusted, E3 and E4",
       {"10 CASE n# OF", "20 WHEN 1.5, 2", "30 OTHERWISE", "40 ENDCASE", "50 CASE x OF", "60 WHEN 1",
        "70 ENDCASE"},
       // 10: A5 94 n n DB link; 20: B6 link A3 r64 DD 09 DE E2 link
       {{10, 8, -1, 20}, {20, 15, code::kWhenRealWithInt, 0}, {20, 18, code::kWhenCompareI, 0},
        {20, 19, code::kWhenOtherwise, 0}, {20, 20, -1, 40}, {20, 4, -1, 50}, {30, 4, -1, 50},
        {60, 7, code::kWhenIntWithReal, 0}, {60, 8, code::kWhenNoMatch, 0}}},
      {"GOTO out of two FOR loops discards both; a one-line FOR's frame counts",
       {"10 FOR i#:=1 TO 3", "20 FOR j#:=1 TO 3", "30 GOTO out", "40 NEXT j#", "50 NEXT i#", "60 out:",
        "70 FOR k#:=1 TO 2 DO GOTO out"},
       {{30, 6, 2, 0}, {70, 13, 1, 0}}},
      {"RETURN codes fitted to the function, ENDFUNC completed",
       {"10 FUNC f#", "20 RETURN 1.5", "30 ENDFUNC", "40 FUNC g", "50 RETURN 2", "60 ENDFUNC"},
       {{20, 13, code::kReturnRealAsInt, 0}, {30, 3, code::kEndFuncI, 0}, {50, 6, code::kReturnIntAsReal, 0},
        {10, 6, -1, 40}}},
      {"TRAP, HANDLER and RETRY",
       {"10 TRAP", "20 PRINT 1", "30 HANDLER", "40 FOR i#:=1 TO 2", "50 RETRY", "60 NEXT", "70 ENDTRAP"},
       {{10, 4, -1, 40}, {30, 4, -1, 10000}, {50, 4, 2, 0}, {50, 5, -1, 10}}},
  };
  for (const ScanCase& c : cases) {
    // Lines are added to whatever program is present, so without this the lines of the previous
    // case would stay among the new ones.
    clear_program(ctx);
    program(c.lines);
    runtime_clear(ctx);
    structure_scan(ctx);
    for (const Written& w : c.written) {
      // Expected links are looked up after the scan rather than written as numbers, so the table
      // does not depend on where the records lie. EXPECT lets one case report all its mismatches.
      if (w.byte >= 0) EXPECT_EQ(byte(w.line, w.offset), w.byte) << c.what << ": line " << w.line << " +" << w.offset;
      else EXPECT_EQ(word(w.line, w.offset), at(w.target)) << c.what << ": line " << w.line << " +" << w.offset;
    }
  }
}

TEST_F(Structured, TheScanBindsGlobalDefinitionsAndChainsLocalOnes) {
  program({"10 PROC p CLOSED", "20 IMPORT g", "30 lab:", "40 DATA 1", "50 ENDPROC", "60 top:", "70 DATA 2"});
  runtime_clear(ctx);
  structure_scan(ctx);
  EXPECT_EQ(binding("p").kind, kind::kProcedure);
  // A binding holds the address of a workspace cell, and that cell holds the address of the
  // record, hence the two steps.
  EXPECT_EQ(ctx.work.word(binding("p").address), at(10));
  EXPECT_EQ(binding("top").kind, kind::kLabel);
  // A label is bound to the line after it, here 70 and not 60.
  EXPECT_EQ(ctx.work.word(binding("top").address), at(70));
  // A label inside a CLOSED procedure gets no global binding; it is reached through the header's
  // chain alone.
  EXPECT_EQ(binding("lab").kind, kind::kUnbound);
  // The header's chain: IMPORT, label, then the body's first DATA line.
  EXPECT_EQ(word(10, 12), at(20));
  EXPECT_EQ(word(20, 4), at(30));
  EXPECT_EQ(word(30, 6), at(40));
  // The main DATA chain holds only line 70.
  EXPECT_EQ(ctx.work.word(ws::kDataStart), uint16_t(at(70) + 4));
}

struct ExitCase {
  std::vector<std::string> lines;
  uint8_t exit_code;
};

// An error that a TRAP handles leaves 0, an unhandled one 2. A stray ENDPROC and a call with too
// many arguments also count as errors. STOP leaves 1, but 0 when it carries a text.
TEST_F(Structured, ARunLeavesTheExitCodeOfHowItEnded) {
  const std::vector<ExitCase> cases = {
      {{"10 PRINT 1"}, 0},           {{"10 END"}, 0},
      {{"10 STOP"}, 1},              {{"10 STOP \"why\""}, 0},
      {{"10 PRINT 1/0"}, 2},         {{"10 TRAP", "20 PRINT 1/0", "30 HANDLER", "40 ENDTRAP"}, 0},
      {{"10 ENDPROC"}, 2},           {{"10 PROC p", "20 ENDPROC", "30 p(1)"}, 2},
  };
  for (const ExitCase& c : cases) {
    clear_program(ctx);
    program(c.lines);
    // 9 is none of the expected codes, so a run that leaves the exit code alone fails every case.
    exit_code = 9;
    run();
    EXPECT_EQ(exit_code, c.exit_code) << c.lines.back();
  }
  // A break while the program loops.
  clear_program(ctx);
  // This loop has no end of its own; run() returns only because the other thread sets the break
  // flag.
  program({"10 REPEAT", "20 UNTIL FALSE"});
  std::thread breaker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The interpreter's thread uses the same flag byte, so the bit is added atomically and the
    // other bits are kept.
    std::atomic_ref<uint8_t>(*ctx.work.bytes(ws::kRunFlags)).fetch_or(ws::kRunBreak);
  });
  const std::string out = run();
  breaker.join();
  EXPECT_EQ(exit_code, 1);
  EXPECT_TRUE(out.rfind("\r\nBreak at 00", 0) == 0) << out;
}

TEST_F(Structured, AnEventProcedureRunsAtALineStartAndTheLineGoesOn) {
  program({"10 done#:=0", "20 REPEAT", "30 UNTIL done#", "40 PRINT \"seen\"", "50 PROC p", "60 done#:=1",
           "70 ENDPROC"});
  const uint16_t p = ref("p");
  std::thread requester([this, p] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The procedure is stored before the flag that announces it; in the other order the
    // interpreter could see the request without its procedure.
    ctx.work.set_word(ws::kEventProcedure, p);
    std::atomic_ref<uint8_t>(*ctx.work.bytes(ws::kRunFlags)).fetch_or(ws::kRunEvent);
  });
  const std::string out = run();
  requester.join();
  EXPECT_EQ(out, "seen\r\n\r\nReady\r\n\r\n");
}

// ---------------------------------------------------------------------------
// EXTERNAL procedures.

std::map<std::string, std::vector<std::string>> external_files;

// The loader is a plain function without access to the fixture, so SetUp leaves the simulated DOS
// here for it.
Dos* fixture_dos = nullptr;

// Stands for the program-file reader: the named text lines tokenized into a
// new block as large as the caller's program segment.
ExternalBlock fixture_loader(Context& ctx, std::span<const uint8_t> name) {
  const auto it = external_files.find(std::string(name.begin(), name.end()));
  if (it == external_files.end()) return ExternalBlock{2};  // DOS: file not found
  // The sum is taken in 32 bits because a top of FFF0h plus 16 would wrap to 0 in 16 bits; here it
  // gives 4096 paragraphs. The new top set below, (4096 - 1) * 16, is FFF0h again.
  const uint16_t paragraphs = uint16_t((uint32_t(ctx.work.word(ws::kProgramTop)) + 16) / 16);
  ExternalBlock b;
  uint16_t largest = 0;
  if (fixture_dos->memory().allocate(paragraphs, b.segment, largest) != 0) return ExternalBlock{18};
  const Segment segment = ctx.machine->segment(b.segment);
  // The tokenizer and the line store work on the current program and these three workspace words.
  // They are kept here while the new block takes their place, and put back before returning.
  const Segment caller = ctx.program;
  const uint16_t top = ctx.work.word(ws::kProgramTop), start = ctx.work.word(ws::kNameTableStart),
                 end = ctx.work.word(ws::kNameTableEnd);
  ctx.program = segment;
  for (uint16_t i = 0; i < prog::kEndRecordLength; ++i) segment.set_byte(uint16_t(prog::kProgramArea + i), kEndRecord[i]);
  const uint16_t names = prog::kProgramArea + prog::kEndRecordLength;
  // An empty program is the end record followed by a name table of a single zero byte.
  segment.set_byte(names, 0);
  ctx.work.set_word(ws::kNameTableStart, names);
  ctx.work.set_word(ws::kNameTableEnd, uint16_t(names + 1));
  ctx.work.set_word(ws::kProgramTop, uint16_t((paragraphs - 1) * 16));
  enter_lines(ctx, it->second);
  // Entering lines can move these limits, so they are read after the last line and before the
  // caller's values return.
  b.top = ctx.work.word(ws::kProgramTop);
  b.name_start = ctx.work.word(ws::kNameTableStart);
  b.name_end = ctx.work.word(ws::kNameTableEnd);
  ctx.program = caller;
  ctx.work.set_word(ws::kProgramTop, top);
  ctx.work.set_word(ws::kNameTableStart, start);
  ctx.work.set_word(ws::kNameTableEnd, end);
  return b;
}

class External : public Structured {
 protected:
  void SetUp() override {
    Structured::SetUp();
    // Blocks are handed out from 4000h up, clear of the program, workspace and table segments at
    // 1000h to 3000h.
    dos.memory().reset(0x4000, 0x9000);
    fixture_dos = &dos;
    set_external_loader(fixture_loader);
    // The map is global and would otherwise carry files from one test into the next.
    external_files.clear();
  }
  void TearDown() override {
    set_external_loader(nullptr);
    Structured::TearDown();
  }
};

// The first call adds 4 to s# through the REF parameter, 1 + 4 = 5, and the second adds 10, giving
// 15. Setting n# to 0 changes only the procedure's own copy, so k# still prints 4.
TEST_F(External, AMatchingClosedProcedureRunsWithValueAndRefArgumentsAndItsBlockGoes) {
  external_files["add"] = {"10 // the library", "20 PROC add(REF t#, n#) CLOSED", "30 t#:+n#", "40 n#:=0",
                           "50 ENDPROC"};
  program({"10 PROC add(REF t#, n#) EXTERNAL \"add\"", "20 s#:=1", "30 k#:=4", "40 add(s#, k#)",
           "50 add(s#, 10)", "60 PRINT s#;k#"});
  // Measured before the run, so that the same value afterwards shows the loaded block was given
  // back.
  const uint16_t largest = dos.memory().largest_free();
  EXPECT_EQ(run(), "15 4\r\n\r\nReady\r\n\r\n");
  EXPECT_EQ(dos.memory().largest_free(), largest);
  EXPECT_EQ(ctx.work.word(ws::kExternalChain), 0);
  EXPECT_EQ(ctx.program.number(), kProgramSegment);
}

struct ExternalCase {
  const char* what;
  std::vector<std::string> file;
  const char* output;
};

// STOP leaves the loaded program current, and TRACE starts there. The two lines numbered 0020
// belong to different programs: STOP is in the file, the call in the caller.
TEST_F(External, TraceWalksOutOfTheLoadedProgramIntoTheCallers) {
  external_files["stop"] = {"10 PROC halt CLOSED", "20 STOP", "30 ENDPROC"};
  program({"10 PROC halt EXTERNAL \"stop\"", "20 halt"});
  EXPECT_EQ(run(), "\r\nStop at 0020\r\n\r\n");
  EXPECT_EQ(immediate({x(ext::kTrace)}),
            "  The program stopped at\r\n0020   STOP\r\n  within\r\n0010 PROC halt CLOSED\r\n"
            "  which is called at\r\n0020 halt\r\n");
  // The loaded program is still the one in place.
  EXPECT_NE(ctx.program.number(), kProgramSegment);
}

// The three files fail for a missing CLOSED, a missing REF on t#, and no procedure at all. Each
// refusal must also free the block and make the caller's program current again.
TEST_F(External, AFileThatDoesNotFitIsRefused) {
  const std::vector<ExternalCase> cases = {
      {"not CLOSED", {"10 PROC add(REF t#, n#)", "20 ENDPROC"},
       "\r\nAt 0010: Parameter lists differ or not CLOSED\r\n\r\n"},
      {"other parameters", {"10 PROC add(t#, n#) CLOSED", "20 ENDPROC"},
       "\r\nAt 0010: Parameter lists differ or not CLOSED\r\n\r\n"},
      {"no procedure", {"10 // nothing", "20 PRINT 1"}, "\r\nAt 0010: No CLOSED PROC/FUNC in file\r\n\r\n"},
  };
  for (const ExternalCase& c : cases) {
    clear_program(ctx);
    external_files["add"] = c.file;
    program({"10 PROC add(REF t#, n#) EXTERNAL \"add\"", "20 add(s#, 1)"});
    const uint16_t largest = dos.memory().largest_free();
    EXPECT_EQ(run(), c.output) << c.what;
    EXPECT_EQ(dos.memory().largest_free(), largest) << c.what;
    EXPECT_EQ(ctx.program.number(), kProgramSegment) << c.what;
    EXPECT_EQ(ctx.work.word(ws::kExternalChain), 0) << c.what;
  }
}

TEST_F(External, AFailingLoadInATrapLeavesTheCallersProgramCurrent) {
  program({"10 PROC gone EXTERNAL \"gone\"", "20 TRAP", "30 gone", "40 HANDLER", "50 PRINT ERR", "60 ENDTRAP",
           "70 PRINT \"after\""});
  const uint16_t largest = dos.memory().largest_free();
  EXPECT_EQ(run(), "216\r\nafter\r\n\r\nReady\r\n\r\n");
  EXPECT_EQ(dos.memory().largest_free(), largest);
  EXPECT_EQ(ctx.program.number(), kProgramSegment);
}

TEST_F(External, AnErrorInsideTheLoadedProcedureUnwindsIntoTheCallersTrap) {
  external_files["bad"] = {"10 PROC bad CLOSED", "20 PRINT 1/0", "30 ENDPROC"};
  program({"10 PROC bad EXTERNAL \"bad\"", "20 TRAP", "30 bad", "40 HANDLER", "50 PRINT ERR", "60 ENDTRAP"});
  const uint16_t largest = dos.memory().largest_free();
  EXPECT_EQ(run(), "3\r\n\r\nReady\r\n\r\n");
  EXPECT_EQ(dos.memory().largest_free(), largest);
  EXPECT_EQ(ctx.program.number(), kProgramSegment);
}

}  // namespace
}  // namespace quelm::testing
