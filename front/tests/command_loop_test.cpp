// The command loop in stream mode, the stream line reader, AUTO numbering
// and text-entry numbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/names.h"
#include "core/program.h"
#include "core/workspace.h"
#include "front/command_loop.h"
#include "front/line_input.h"
#include "front/tests/table_fixture.h"
#include "front/tokenizer.h"

namespace quelm {
namespace {

// A byte source over a string, handing out at most `chunk` bytes per read
// so that line ends fall across reads.
struct StringSource {
  std::string bytes;
  size_t at = 0;
  uint16_t chunk = 3;
  // Hands over the smallest of the space offered, the chunk and what is left, and returns 0 once
  // the string is used up. With chunk 3, "a\rb\nc\r\nd" arrives as "a\rb", "\nc\r" and "\nd", so
  // the CR LF pair is split between two reads.
  static uint16_t read(void* self, uint8_t* out, uint16_t n) {
    auto* s = static_cast<StringSource*>(self);
    size_t take = std::min<size_t>({n, s->chunk, s->bytes.size() - s->at});
    std::copy_n(s->bytes.data() + s->at, take, out);
    s->at += take;
    return uint16_t(take);
  }
  // The source keeps a pointer to this object, so the object must stay in place for as long as the
  // reader is in use.
  ByteSource source() { return ByteSource{this, read}; }
};

// Gathers lines until kEnd. The result is pushed before the test for the end, so `results` holds
// one entry more than the returned lines.
std::vector<std::string> read_all(StreamLineInput& in, std::vector<LineInput::Result>* results = nullptr) {
  std::vector<std::string> lines;
  for (;;) {
    LineInput::Result r = in.read_line();
    if (results) results->push_back(r);
    if (r == LineInput::Result::kEnd) break;
    // A CR stands just past the text and is not counted in its length, the same form that
    // tokenize_line is handed further down.
    EXPECT_EQ(in.text()[in.length()], 13);
    lines.emplace_back(reinterpret_cast<const char*>(in.text()), in.length());
  }
  return lines;
}

TEST(StreamLineInput, LineEndsAndTheEndOfInput) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  // CR, LF and CR LF each end one line, but LF CR ends two. Trailing spaces go, while leading
  // spaces and tabs stay. A last line needs no line end, and a final line end adds no empty line.
  const Case cases[] = {
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a\r\n\r\nb\n", {"a", "", "b"}},
      {"\n\r", {"", ""}},
      {"x  \r\n  y \n", {"x", "  y"}},
      {"one\x1atwo\n", {"one"}},
      {"\x1a", {}},
      {"", {}},
      {"tab\t\n", {"tab\t"}},
  };
  for (const Case& c : cases) {
    StringSource s{c.input};
    StreamLineInput in(s.source());
    EXPECT_EQ(read_all(in), c.lines) << c.input;
    // The end is lasting: after "one\x1atwo\n" another read must not bring up the text behind the
    // Ctrl-Z.
    EXPECT_EQ(in.read_line(), LineInput::Result::kEnd);
  }
}

TEST(StreamLineInput, LongLinesAreTakenUpToTheLimit) {
  StringSource s{std::string(LineInput::kMaxLine, 'x') + "\n" + std::string(LineInput::kMaxLine + 1, 'y') + "\nz\n"};
  s.chunk = 4096;
  StreamLineInput in(s.source());
  std::vector<LineInput::Result> results;
  std::vector<std::string> lines = read_all(in, &results);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), LineInput::kMaxLine);
  EXPECT_EQ(results[0], LineInput::Result::kLine);
  // A line one byte over the limit still counts as a single line. Its surplus is dropped up to the
  // line end, so the next line read is "z" and not a leftover y.
  EXPECT_EQ(results[1], LineInput::Result::kTooLong);
  EXPECT_EQ(lines[2], "z");
}

TEST(StreamLineInput, OfferedTextStartsTheNextLine) {
  StringSource s{"print\nx\n"};
  StreamLineInput in(s.source());
  const uint8_t prefix[] = {'0', '1', '0', '0', ' '};
  // The offered bytes go in front of one line only; the read after it gives a plain "x".
  in.offer(prefix, sizeof prefix);
  EXPECT_EQ(in.read_line(), LineInput::Result::kLine);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.text()), in.length()), "0100 print");
  EXPECT_EQ(in.read_line(), LineInput::Result::kLine);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.text()), in.length()), "x");
}

// ---------------------------------------------------------------------------

class LoopTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The context is set up once per test, so a second session in the same test carries on with
    // the program and workspace the first one left.
    ctx = tables.line_context(machine);
  }
  static void capture(void* self, const uint8_t* b, size_t n) {
    static_cast<LoopTest*>(self)->out.append(reinterpret_cast<const char*>(b), n);
  }
  // Runs a session through the loop; returns what it wrote.
  std::string session(const std::string& input, bool bell = true) {
    StringSource s{input};
    StreamLineInput in(s.source());
    CommandLoopHost host;
    host.output = this;
    host.write = capture;
    host.exit_code = &exit_code;
    host.bell = bell;
    // Cleared for each call, so the result holds this session's output alone.
    out.clear();
    CommandLoop loop(ctx, host, in);
    loop.run();
    return out;
  }

  testing::Tables tables;
  Machine machine;
  Context ctx;
  std::string out;
  // Starts away from 0, so that a test expecting 0 shows the loop has written it.
  uint8_t exit_code = 2;
};

TEST_F(LoopTest, StoredLinesListedAndRefusedLinesWithTheirMessage) {
  const std::string rows = "0010 PROC greet(n$) \r\n0020   PRINT \"hi \";n$\r\n0030 ENDPROC greet\r\n";
  EXPECT_EQ(session("10 proc greet(n$)\n20 print \"hi \";n$\n30 endproc greet\n40 print (1\nlist\nLIST greet\n"),
            rows + "40 print (1\r\n\")\" missing\a\r\nlist\r\n" + rows + "LIST greet\r\n" + rows);
  EXPECT_EQ(exit_code, 0);
}

TEST_F(LoopTest, NoBellUnderTheSwitch) {
  EXPECT_EQ(session("10 x:=1 2\r\n", false), "10 x:=1 2\r\ninteger constant not expected\r\n");
}

TEST_F(LoopTest, ImmediateLinesAreShownAsRead) {
  // The bare CR LF after "PRINT 1" is the empty line being shown. The lone 10 is stored, so it
  // appears in listed form and again under LIST.
  EXPECT_EQ(session("PRINT 1\n\n10\nLIST\n"), "PRINT 1\r\n\r\n0010 \r\nLIST\r\n0010 \r\n");
}

TEST_F(LoopTest, ALineNumberAloneKeepsTheLine) {
  // A bare number empties the stored line but does not delete it: the listing still has 0010.
  EXPECT_EQ(session("10 print\n10\nlist\n"), "0010 PRINT \r\n0010 \r\nlist\r\n0010 \r\n");
}

TEST_F(LoopTest, LinesTooLongAreRefused) {
  // The line is kMaxLine + 11 characters long, ten before the x's and one quote after them; only
  // the first kMaxLine are shown ahead of the message.
  std::string line = "10 print \"" + std::string(LineInput::kMaxLine, 'x') + "\"";
  EXPECT_EQ(session(line + "\n"), line.substr(0, LineInput::kMaxLine) +
                                      "\r\nStatement too long or too complicated\a\r\n");
}

TEST_F(LoopTest, GreetingIsOneScreenful) {
  std::string row;
  while (row.size() < 80) row += "Tarnovik  ";
  // Eight copies of the ten-character text make a row of 80 columns, and 25 rows fill the screen.
  // The line that brings this up is not stored, so the list that follows is empty.
  std::string screen;
  for (int i = 0; i < 25; ++i) screen += row + "\r\n";
  std::string line = "10 goto " + std::to_string(kGreetingConstant);
  EXPECT_EQ(session(line + "\nlist\n"), line + "\r\n" + screen + "list\r\n");
}

TEST_F(LoopTest, GreetingOnTheConsoleEndsAtTheBreakKey) {
  // The break key arrives while the fourth row is written.
  struct Breaker {
    LoopTest* t;
    int rows = 0;
    static void write(void* self, const uint8_t* b, size_t n) {
      auto* k = static_cast<Breaker*>(self);
      k->t->out.append(reinterpret_cast<const char*>(b), n);
      // Counts only writes that are a bare line end. The end of the typed line is the first, so
      // the fifth is the end of the fourth row. This relies on each line end being written by a
      // call of its own.
      if (n == 2 && b[0] == '\r' && ++k->rows == 5) k->t->ctx.work.set_byte(ws::kRunFlags, ws::kRunBreak);
    }
  } breaker{this};
  StringSource s{"10 goto " + std::to_string(kGreetingConstant) + "\nlist\n"};
  StreamLineInput in(s.source());
  CommandLoopHost host;
  host.output = &breaker;
  host.write = Breaker::write;
  host.stream_output = false;
  CommandLoop loop(ctx, host, in);
  loop.run();
  // The typed line, four rows, "list" and nothing listed.
  EXPECT_EQ(breaker.rows, 6);
  // The loop has taken the break flag down again, and "list" was still read, so the break ends the
  // greeting and not the session.
  EXPECT_EQ(ctx.work.byte(ws::kRunFlags) & ws::kRunBreak, 0);
  EXPECT_TRUE(is_end_record(ctx.program, prog::kProgramArea));
}

TEST_F(LoopTest, ProgramTooBigIsReported) {
  // A program segment with room for almost nothing.
  initialize_workspace(ctx, 60, 4096);
  ctx.work.set_word(ws::kKeywordTable, testing::Tables::kBuiltinKeywords);
  std::string input;
  // Forty lines of over 200 characters come to more than 8,000. How many fit is left open, so the
  // message is searched for and the whole output is not compared.
  for (int n = 1; n <= 40; ++n) input += std::to_string(n) + " print \"" + std::string(200, 'x') + "\"\n";
  std::string shown = session(input);
  EXPECT_NE(shown.find("Program too big\a\r\n\r\n"), std::string::npos);
  EXPECT_EQ(exit_code, 0);  // every pass resets it
  // A name that does not fit either.
  std::string name(200, 'n');
  EXPECT_EQ(session(name + ":=1\n"), name + ":=1\r\nProgram too big\a\r\n\r\n");
}

TEST(AutoNumbers, StepsAndTheLimit) {
  testing::Tables tables;
  Machine machine;
  Context ctx{&machine, machine.segment(0x1000), tables.work()};
  initialize_workspace(ctx, 4096, 4096);
  struct Case {
    uint16_t next, step;
    uint16_t offered;
    bool exceeded;
    uint16_t next_after;
  };
  // A next number of 0 means AUTO is off. The limit is checked when a number is offered, not when
  // it is stepped: 9995 is offered and 10005 stored, then the following call offers 0, reports the
  // excess and resets the next number to 0.
  const Case cases[] = {
      {0, 10, 0, false, 0},
      {100, 10, 100, false, 110},
      {9995, 10, 9995, false, 10005},
      {10005, 10, 0, true, 0},
      {9999, 1, 9999, false, 10000},
  };
  for (const Case& c : cases) {
    ctx.work.set_word(ws::kAutoNext, c.next);
    ctx.work.set_word(ws::kAutoStep, c.step);
    bool exceeded = false;
    EXPECT_EQ(next_auto_number(ctx, exceeded), c.offered);
    EXPECT_EQ(exceeded, c.exceeded);
    EXPECT_EQ(ctx.work.word(ws::kAutoNext), c.next_after);
  }
}

TEST_F(LoopTest, AutoOffersTheNextNumber) {
  ctx.work.set_word(ws::kAutoNext, 100);
  ctx.work.set_word(ws::kAutoStep, 10);
  // The typed lines have no numbers and would be immediate without AUTO; the offered number makes
  // them program lines.
  EXPECT_EQ(session("print 1\nprint 2\n"), "0100 PRINT 1\r\n0110 PRINT 2\r\n");
  // The pass that meets the end of the input has offered 0120 already.
  EXPECT_EQ(ctx.work.word(ws::kAutoNext), 130);
}

// ---------------------------------------------------------------------------
// Text-entry numbering: a line without a number is a program line under the
// number the caller placed in the record; command words are names then.

TEST_F(LoopTest, TextEntryNumbering) {
  struct Case {
    const char* text;
    uint8_t numbering;
    LineKind kind;
    uint16_t number;
  };
  // A number in the text wins over the one in the record, and an empty text still makes a program
  // line. With numbering 0 the same text is immediate and its number is 0.
  const Case cases[] = {
      {"print 1", 2, LineKind::kProgramLine, 100},
      {"print 1", 1, LineKind::kProgramLine, 100},
      {"20 print 1", 2, LineKind::kProgramLine, 20},
      {"", 2, LineKind::kProgramLine, 100},
      {"list", 1, LineKind::kProgramLine, 100},
      {"print 1", 0, LineKind::kImmediate, 0},
      {"list", 0, LineKind::kImmediate, 0},
  };
  for (const Case& c : cases) {
    // Set anew for each case, because tokenize_line leaves its own result there, such as 20 or 0.
    ctx.program.set_word(prog::kLineRecordBuffer, 100);
    std::string text = std::string(c.text) + "\r";
    // The text is passed through a writable pointer, hence the string copy, and the length leaves
    // out the closing CR.
    LineResult r = tokenize_line(ctx, reinterpret_cast<uint8_t*>(text.data()), text.size() - 1, c.numbering);
    EXPECT_EQ(r.kind, c.kind) << c.text << " " << int(c.numbering);
    EXPECT_EQ(r.line_number, c.number) << c.text;
    EXPECT_EQ(ctx.program.word(prog::kLineRecordBuffer), c.number) << c.text;
  }
  // "list" while entering text is a procedure call.
  ctx.program.set_word(prog::kLineRecordBuffer, 100);
  std::string text = "list\r";
  tokenize_line(ctx, reinterpret_cast<uint8_t*>(text.data()), 4, 2);
  EXPECT_EQ(ctx.program.byte(prog::kLineRecordBuffer + 3), 0x8B);
}

}  // namespace
}  // namespace quelm
