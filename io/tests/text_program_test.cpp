// Text program files: line cutting (also across the 40-byte blocks),
// ENTER's and MERGE's numbering, and LIST to a file read back by ENTER.
#include "io/text_program.h"

#include "core/workspace.h"
#include "front/lister.h"
#include "io/safe_replace.h"
#include "io/tests/program_files_fixture.h"

namespace quelm::testing {
namespace {

// Runs the reader alone through cut(), or the whole entry through enter(), which counts the host's
// calls in refused and exceeded. The counts add up over several enter() calls within one test.
class TextProgramTest : public ProgramFilesFixture {
 protected:
  // Collects lines until next() returns false. The buffer has one byte more than the longest line,
  // because the CR is stored behind the text even when all 254 characters are used.
  std::vector<std::string> cut(const std::string& text) {
    write_file("CUT.LST", text);
    uint16_t handle = 0;
    EXPECT_EQ(dos().open("CUT.LST", 0, handle), 0);
    TextLineReader reader(dos(), handle);
    std::vector<std::string> lines;
    uint8_t line[kMaxTextLine + 1];
    uint16_t n = 0;
    while (reader.next(line, n)) {
      EXPECT_EQ(line[n], 13);
      lines.emplace_back(reinterpret_cast<char*>(line), n);
    }
    dos().close(handle);
    return lines;
  }

  int refused = 0;
  int exceeded = 0;
  void enter(const std::string& name, uint8_t numbering, uint16_t start, uint16_t step) {
    uint16_t handle = 0;
    ASSERT_EQ(dos().open(name, 0, handle), 0);
    TextLineReader reader(dos(), handle);
    TextEntryHost host;
    host.self = this;
    // The host takes plain function pointers, so the lambda captures nothing and reaches the
    // fixture through self.
    host.correct = [](void* self, uint8_t* text, uint16_t& length, const Failure&) {
      ++static_cast<TextProgramTest*>(self)->refused;
      // Answered with a comment line, so that the reading goes on.
      const char fix[] = "// fixed";
      std::copy(fix, fix + 8, text);
      // The length leaves out the terminating zero of the literal; enter_text itself puts the CR
      // behind the corrected text.
      length = 8;
      return TextEntryHost::Correction::kCorrected;
    };
    host.numbers_exceeded = [](void* self) { ++static_cast<TextProgramTest*>(self)->exceeded; };
    enter_text(ctx, reader, numbering, start, step, host);
    dos().close(handle);
  }
  std::vector<uint16_t> numbers() {
    std::vector<uint16_t> n;
    // Walks the stored records in program order up to the end record, so the result shows where
    // lines were inserted as well as their numbers.
    for (uint16_t r = prog::kProgramArea; !is_end_record(ctx.program, r); r = next_record(ctx.program, r))
      n.push_back(line_number(ctx.program, r));
    return n;
  }
};

struct CutCase {
  const char* what;
  std::string text;
  std::vector<std::string> lines;
};

TEST_F(TextProgramTest, LinesAreCutAtCrAtLoneLfAndAtCtrlZ) {
  const std::string long_line(300, 'x');
  const std::string padding(39, 'a');  // the CR is byte 40, its LF the first of the next block
  // In the fourth case the last LF follows another LF, not a CR, and so makes an empty line of its
  // own. After a Ctrl-Z inside a line the next call goes on behind it, which gives cd as a second
  // line.
  const CutCase cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF only", "a\nb\n", {"a", "b"}},
      {"CR only", "a\rb\r", {"a", "b"}},
      {"empty lines count", "a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
      {"no final line end", "a\r\nb", {"a", "b"}},
      {"Ctrl-Z ends its line", "ab\x1A" "cd\r\n", {"ab", "cd"}},
      {"Ctrl-Z at a line start stops", "a\r\n\x1A" "b\r\n", {"a"}},
      {"past 254 dropped", long_line + "\r\nb\r\n", {std::string(254, 'x'), "b"}},
      {"CR LF across blocks", padding + "\r\nb\r\n", {padding, "b"}},
      {"nothing", "", {}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cut(c.text), c.lines);
  }
}

TEST_F(TextProgramTest, MergeNumbersFromTheEndOrFromTheStartGiven) {
  type("100 print 0");
  write_file("TWO.LST", "print 1\r\n0005 print 2\r\n");
  // Numbering 1 overrides written numbers: the line written as 0005 is stored as 120, the start
  // 110 plus one step.
  enter("TWO.LST", 1, 110, 10);
  EXPECT_EQ(numbers(), (std::vector<uint16_t>{100, 110, 120}));

  write_file("THREE.LST", "print 1\r\nprint 2\r\nprint 3\r\n");
  // The first two lines take 9990 and 9995. The third would be 10000, so it is read but not
  // stored, and the message is given once.
  enter("THREE.LST", 1, 9990, 5);
  EXPECT_EQ(numbers(), (std::vector<uint16_t>{100, 110, 120, 9990, 9995}));
  EXPECT_EQ(exceeded, 1);

  // A file that ends at 9999 ends without the message.
  exceeded = 0;
  write_file("ONE.LST", "print 9\r\n");
  // After 9999 the next number is 10009, but it is tested after a further line has been read, and
  // here there is none.
  enter("ONE.LST", 1, 9999, 10);
  EXPECT_EQ(exceeded, 0);
}

TEST_F(TextProgramTest, EnterKeepsWrittenNumbersAndNumbersTheRest) {
  write_file("D.DSP", "// demo\r\nx:=1\r\n0050 print x\r\nprint y\r\n");
  // Lines without a number count on from the last stored one: 1, 2, then the written 50, then 51.
  enter("D.DSP", 2, 1, 1);
  EXPECT_EQ(numbers(), (std::vector<uint16_t>{1, 2, 50, 51}));
}

TEST_F(TextProgramTest, ARefusedLineIsCorrectedAndTheReadingGoesOn) {
  write_file("BAD.LST", "0010 print 1\r\n0020 prnt (\r\n0030 print 3\r\n");
  // The refused line loses its 0020 with its text. The correction has no number, so it takes the
  // one after the stored 10, which is 11.
  enter("BAD.LST", 2, 1, 1);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(listing(), (std::vector<std::string>{"0010 PRINT 1", "0011 // fixed", "0030 PRINT 3"}));
}

TEST_F(TextProgramTest, ListToAFileReadsBackByteForByte) {
  const std::string in =
      "0010 // demo\r\n0020 FOR i:=1 TO 3 DO \r\n0030   PRINT i;\r\n0040 ENDFOR i\r\n0050 \r\n";
  write_file("IN.LST", in);
  enter("IN.LST", 2, 1, 1);
  SafeReplace file;
  uint16_t handle = 0;
  ASSERT_EQ(file.create(dos(), "R.LST", handle), 0);
  // Without a range the whole program is listed, as the comparison with the full input needs.
  ctx.work.set_byte(ws::kCommandOptions, ws::kCommandNoRange);
  Lister lister(ctx);
  list_to_handle(ctx, lister, dos(), handle);
  ASSERT_EQ(file.commit(dos()), 0);
  const std::vector<uint8_t> out = read_file("R.LST");
  EXPECT_EQ(std::string(out.begin(), out.end()), in);

  // Line 30 alone keeps the depth of the FOR body.
  ctx.work.set_byte(ws::kCommandOptions, 0);
  // One range with 30 as both its ends. The row has three blanks behind the number, 1 + 2 x 1,
  // although the FOR line itself is not listed.
  ctx.work.set_byte(ws::kRangeCount, 1);
  ctx.work.set_word(ws::kRanges, 30);
  ctx.work.set_word(ws::kRanges + 2, 30);
  ASSERT_EQ(file.create(dos(), "Y.LST", handle), 0);
  list_to_handle(ctx, lister, dos(), handle);
  ASSERT_EQ(file.commit(dos()), 0);
  const std::vector<uint8_t> y = read_file("Y.LST");
  EXPECT_EQ(std::string(y.begin(), y.end()), "0030   PRINT i;\r\n");
}

TEST_F(TextProgramTest, ABreakEndsTheListingAndKeepsWhatWasWritten) {
  type("10 print 1");
  type("20 print 2");
  write_file("B.LST", std::string("old"));
  ctx.work.set_byte(ws::kCommandOptions, ws::kCommandNoRange);
  ctx.work.set_byte(ws::kRunFlags, ws::kRunBreak);
  SafeReplace file;
  uint16_t handle = 0;
  ASSERT_EQ(file.create(dos(), "B.LST", handle), 0);
  Lister lister(ctx);
  list_to_handle(ctx, lister, dos(), handle);
  ASSERT_EQ(file.commit(dos()), 0);
  const std::vector<uint8_t> out = read_file("B.LST");
  EXPECT_EQ(std::string(out.begin(), out.end()), "0010 PRINT 1\r\n");
  EXPECT_EQ(ctx.work.byte(ws::kRunFlags) & ws::kRunBreak, 0);
}

}  // namespace
}  // namespace quelm::testing
