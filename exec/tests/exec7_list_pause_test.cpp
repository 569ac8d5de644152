// LIST on the screen applies the listing pause after every row: the keys
// that wait in the BIOS key buffer decide how far the listing goes.
#include "exec/attach.h"
#include "exec/tests/exec_fixture.h"

namespace quelm::testing {
namespace {

constexpr int kPrint = code::kPrint, kItemI = code::kPrintItemI, kEnd = code::kPrintEnd;

class ListPause : public ExecFixture {
 protected:
  void SetUp() override {
    ExecFixture::SetUp();
    // The interpreter as start-up connects it, on the fixture's console.
    set_screen_console(&console);
    attach_interpreter(ctx, dos, {&exit_code, false, false, false, false});
    for (int n = 1; n <= 3; ++n) line(uint16_t(10 * n), {{kPrint}, i8(n), {kItemI, kEnd}});
    output();
    // LIST without a range, as the tokenizer leaves it.
    ctx.work.set_byte(ws::kCommandOptions, ws::kCommandNoRange);
  }
  void TearDown() override {
    set_screen_console(nullptr);
    ExecFixture::TearDown();
  }
};

constexpr uint16_t kDown = 0x5000, kPageUp = 0x4900, kCtrlC = 0x2E03, kSpace = 0x3920, kEnter = 0x1C0D,
                   kLetter = 0x1E61;

TEST_F(ListPause, KeysInTheBufferPauseStepAndStopTheListing) {
  const std::string rows[3] = {"0010 PRINT 1\r\n", "0020 PRINT 2\r\n", "0030 PRINT 3\r\n"};
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int rows;  // rows listed
    int left;  // keys left in the buffer
  };
  const Case cases[] = {
      {"no keys: the whole program", {}, 3, 0},
      {"a stop key ends after the first row and stays", {kDown}, 1, 1},
      {"page up is a stop key too", {kPageUp}, 1, 1},
      {"the break character stops", {kCtrlC}, 1, 1},
      {"other keys are read and dropped", {kLetter, kLetter}, 3, 0},
      {"space pauses; Enter lets one row through, then a stop key ends it", {kSpace, kEnter, kDown}, 2, 1},
      {"space pauses; space resumes", {kSpace, kLetter, kSpace}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.clear_keys();
    for (uint16_t k : c.keys) machine.push_key(k);
    std::string expected;
    for (int i = 0; i < c.rows; ++i) expected += rows[i];
    EXPECT_EQ(immediate({x(ext::kList)}), expected);
    EXPECT_EQ(machine.keys_waiting(), c.left);
    EXPECT_EQ(ctx.work.byte(ws::kRunFlags) & ws::kRunBreak, 0) << "the listing takes its break";
  }
}

}  // namespace
}  // namespace quelm::testing

namespace quelm::testing {
namespace {

TEST_F(ListPause, TraceOnTheScreenStopsAtAStopKey) {
  line(10, {x(ext::kStop)});
  run();
  output();
  const std::string whole = "  The program stopped at\r\n0010 STOP\r\n";
  EXPECT_EQ(immediate({x(ext::kTrace)}), whole);
  machine.push_key(kDown);
  EXPECT_EQ(immediate({x(ext::kTrace)}), "  The program stopped at\r\n");
  EXPECT_EQ(machine.keys_waiting(), 1);
  machine.clear_keys();
  machine.push_key(kLetter);
  EXPECT_EQ(immediate({x(ext::kTrace)}), whole);
  EXPECT_EQ(machine.keys_waiting(), 0);
}

}  // namespace
}  // namespace quelm::testing
