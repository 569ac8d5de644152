// RENUM's block exchange and numbering, the splitting of the shell
// escape's text, and SIZE, AUTO, SETEXEC, DEL and BYE as commands.
#include "exec/housekeeping.h"

#include "exec/tests/exec_fixture.h"
#include "io/tests/program_files_fixture.h"

namespace quelm::testing {
namespace {

// Tests the helpers behind RENUM and the shell escape directly, then runs commands through the
// interpreter. The renumbering tests start from a typed three-line program with a cleared status
// byte and look at both listing and status, so that a wrong move and a wrong flag each show up.
// The command tests write operands straight into workspace fields and execute hand-built codes, so
// the commands themselves need no text.
TEST(ExchangeBlocks, TheBlockBehindComesFirst) {
  struct Case {
    std::string bytes;
    uint32_t a;
    std::string result;
  };
  const Case cases[] = {
      {"abcXYZZ", 3, "XYZZabc"}, {"aXYZ", 1, "XYZa"}, {"abcX", 3, "Xabc"}, {"ab", 0, "ab"}, {"ab", 2, "ab"},
  };
  for (const Case& c : cases) {
    std::string s = c.bytes;
    // The second argument is the length of the front block, the third that of the block behind: in
    // abcXYZZ they are 3 and 4, giving XYZZabc. With 0 or the full length one block is empty and
    // the bytes stay.
    exchange_blocks(reinterpret_cast<uint8_t*>(s.data()), c.a, uint32_t(s.size() - c.a));
    EXPECT_EQ(s, c.result) << c.bytes << " at " << c.a;
  }
}

class RenumTest : public ProgramFilesFixture {
 protected:
  void SetUp() override {
    ProgramFilesFixture::SetUp();
    type("10 print 1");
    type("20 print 2");
    type("30 print 3");
    ctx.work.set_byte(ws::kStatus, 0);
  }
  // Turns a thrown failure into its error number, with 0 for success, so that tests compare both
  // outcomes alike.
  uint8_t renum(uint16_t first, uint16_t last, uint32_t start, uint16_t step) {
    try {
      renumber_range(ctx, first, last, start, step);
    } catch (const Failure& f) {
      return f.number;
    }
    return 0;
  }
};

TEST_F(RenumTest, MovesTheRangeToItsNewPlace) {
  struct Case {
    const char* what;
    uint16_t first, last;
    uint32_t start;
    uint16_t step;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"the same numbers", 1, 9999, 10, 10, {"0010 PRINT 1", "0020 PRINT 2", "0030 PRINT 3"}},
      {"from 100", 1, 9999, 100, 10, {"0100 PRINT 1", "0110 PRINT 2", "0120 PRINT 3"}},
      {"last line forward", 30, 30, 15, 10, {"0010 PRINT 1", "0015 PRINT 3", "0020 PRINT 2"}},
      {"first line behind", 10, 10, 25, 10, {"0020 PRINT 2", "0025 PRINT 1", "0030 PRINT 3"}},
      {"two lines to the end", 10, 20, 40, 5, {"0030 PRINT 3", "0040 PRINT 1", "0045 PRINT 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    EXPECT_EQ(renum(c.first, c.last, c.start, c.step), 0);
    EXPECT_EQ(listing(), c.lines);
    // Both flags are expected even where the numbers come out the same as before.
    EXPECT_EQ(ctx.work.byte(ws::kStatus), ws::kStatusModified | ws::kStatusCannotContinue);
  }
}

TEST_F(RenumTest, RefusalsLeaveTheNumbers) {
  const std::vector<std::string> lines = {"0010 PRINT 1", "0020 PRINT 2", "0030 PRINT 3"};
  EXPECT_EQ(renum(10, 10, 20, 10), 107);
  EXPECT_EQ(listing(), lines);
  ctx.work.set_byte(ws::kStatus, 0);
  // Three lines from 9990 in steps of 10 would need 10000 and 10010.
  EXPECT_EQ(renum(1, 9999, 9990, 10), 111);
  EXPECT_EQ(listing(), lines);
  EXPECT_EQ(ctx.work.byte(ws::kStatus), 0);
  // A range without lines changes nothing, not even the flags.
  EXPECT_EQ(renum(40, 50, 100, 10), 0);
  EXPECT_EQ(ctx.work.byte(ws::kStatus), 0);
  // Lines of the range itself do not count against the new numbers.
  EXPECT_EQ(renum(10, 20, 20, 5), 0);
  EXPECT_EQ(listing(), (std::vector<std::string>{"0020 PRINT 1", "0025 PRINT 2", "0030 PRINT 3"}));
}

TEST(PassCommand, TheTwoFormsOfTheText) {
  struct Case {
    std::string text;
    bool direct;
    std::string result;
  };
  const Case cases[] = {
      {"dir", false, "dir"},
      {">PROG.EXE A B", true, "PROG.EXE A B"},
      {">  prog,x", true, "prog,x"},
      {">prog", true, "prog "},
      {std::string(120, 'e'), false, std::string(110, 'e')},
  };
  for (const Case& c : cases) {
    // A leading > selects the direct form and is dropped with the blanks after it. A bare program
    // name gains a blank at its end, while one already followed by a blank or comma does not. The
    // 120 characters of the last case are cut to 110.
    const PassCommand p = pass_command(reinterpret_cast<const uint8_t*>(c.text.data()), uint16_t(c.text.size()));
    EXPECT_EQ(p.direct, c.direct) << c.text;
    EXPECT_EQ(p.text, c.result) << c.text;
  }
}

}  // namespace
}  // namespace quelm::testing

// The commands through the interpreter.
namespace quelm::testing {
namespace {

class HousekeepingCommandTest : public ExecFixture {
 protected:
  void SetUp() override {
    ExecFixture::SetUp();
    dos.memory().reset(0x4000);
    HousekeepingHost h;
    // Read after the reset, so that the memory in use counts from this state and SIZE shows 0 used
    // under Other.
    h.free_at_start = dos.memory().largest_free();
    set_housekeeping_host(h);
    install_housekeeping_handlers();
  }
};

TEST_F(HousekeepingCommandTest, SizeShowsTheThreeLinesInSevenColumns) {
  // DOS counts memory in paragraphs of 16 bytes, hence the factor.
  const uint32_t other_free = (dos.memory().largest_free() - 99u) * 16u;
  char other[32];
  std::snprintf(other, sizeof other, "%7d", int(other_free));
  EXPECT_EQ(immediate({x(ext::kSize)}), std::string("             Used   Free\r\n") +
                                            "Program  :      0  64638\r\n" + "Variables:      0  64182\r\n" +
                                            "Other    :      0" + other + "\r\n");
  line(10, {str("hi"), {code::kPrintItemS, code::kPrintEnd}});
  const std::string second = immediate({x(ext::kSize)});
  // The stored line takes 9 bytes, which move from free to used: 64638 - 9 = 64629.
  EXPECT_NE(second.find("Program  :      9  64629\r\n"), std::string::npos) << second;
}

TEST_F(HousekeepingCommandTest, AutoSetsTheNumbersAndSetexecTheListingOption) {
  ctx.work.set_word(ws::kCommandStart, 100);
  ctx.work.set_word(ws::kCommandStep, 5);
  immediate({x(ext::kAuto)});
  EXPECT_EQ(ctx.work.word(ws::kAutoNext), 100);
  EXPECT_EQ(ctx.work.word(ws::kAutoStep), 5);
  immediate({{code::kExtended, ext::kSetexec, 1}});
  EXPECT_EQ(ctx.work.byte(ws::kSetexec), 1);
  immediate({{code::kExtended, ext::kSetexec, 0}});
  EXPECT_EQ(ctx.work.byte(ws::kSetexec), 0);
}

TEST_F(HousekeepingCommandTest, DelWithoutLinesLeavesTheProgramUnmarked) {
  line(10, {{code::kEmpty}});
  line(20, {{code::kEmpty}});
  ctx.work.set_byte(ws::kStatus, 0);
  ctx.work.set_byte(ws::kCommandOptions, 0);
  ctx.work.set_byte(ws::kRangeCount, 1);
  ctx.work.set_word(ws::kRanges, 30);
  ctx.work.set_word(ws::kRanges + 2, 40);
  immediate({x(ext::kDel)});
  EXPECT_EQ(ctx.work.byte(ws::kStatus), 0);
  ctx.work.set_word(ws::kRanges, 10);
  ctx.work.set_word(ws::kRanges + 2, 10);
  immediate({x(ext::kDel)});
  EXPECT_EQ(ctx.work.byte(ws::kStatus), ws::kStatusModified | ws::kStatusCannotContinue);
  EXPECT_EQ(line_number(ctx.program, prog::kProgramArea), 20);
}

TEST_F(HousekeepingCommandTest, ByeEndsTheSessionWithTheExitCodeAsItStands) {
  reset_session_end();
  // A nonzero code set beforehand would reveal a BYE that overwrote it.
  exit_code = 1;
  immediate({x(ext::kBye)});
  EXPECT_TRUE(session_ended());
  EXPECT_EQ(exit_code, 1);
  // The ended state outlives the command, so it is cleared again for whatever runs next.
  reset_session_end();
}

}  // namespace
}  // namespace quelm::testing
