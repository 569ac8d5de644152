/*
 * Checks how a listing reacts to keys typed while it runs: it goes on, pauses, advances one line
 * or stops. Each test fills the machine's key buffer, calls listing_pause as a listing would
 * between lines, and then looks at the result, the break flag, the single-step byte and the keys
 * left over. Flags and single step live in the workspace and last from call to call, so tests that
 * make several calls depend on their order or reset them.
 */
#include <vector>

#include "io/listing_pause.h"
#include "io/tests/fixture.h"

namespace quelm::test {
namespace {

// The high byte is the scan code and the low byte the character, 0 for cursor keys. kCtrlC thus
// carries character 3.
constexpr uint16_t kUp = 0x4800, kPgDn = 0x5100, kCtrlPgUp = 0x8400, kCtrlC = 0x2E03;
constexpr uint16_t kSpace = 0x3920, kEnter = 0x1C0D, kX = 0x2D78, kY = 0x1579;

class ListingPause : public IoTest {
 public:
  void keys(const std::vector<uint16_t>& codes) {
    // Keys left from an earlier step are dropped, so each call starts from exactly the given list.
    machine_.clear_keys();
    for (uint16_t k : codes) ASSERT_TRUE(machine_.push_key(k));
  }
  // Reading empties the buffer, so a second call returns nothing.
  std::vector<uint16_t> left() {
    std::vector<uint16_t> out;
    uint16_t k;
    while (machine_.pop_key(k)) out.push_back(k);
    return out;
  }
  bool breaking() const { return (ctx_.work.byte(ws::kRunFlags) & ws::kRunBreak) != 0; }
};

TEST_F(ListingPause, KeysInTheBuffer) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    bool stops;
    std::vector<uint16_t> left;
    bool single_step_after;
  };
  // A stop key stays in the buffer for whoever reads next, but keys before it are used up: from x
  // and page down only page down remains. Outside a pause, other keys are dropped to the end of
  // the buffer; a space that resumes returns at once, so the y behind it survives.
  const Case cases[] = {
      {"no key: go on", {}, false, {}, false},
      {"other keys are dropped", {kX, kY}, false, {}, false},
      {"cursor up stops and stays", {kUp, kX}, true, {kUp, kX}, false},
      {"page down stops", {kX, kPgDn}, true, {kPgDn}, false},
      {"ctrl page up stops", {kCtrlPgUp}, true, {kCtrlPgUp}, false},
      {"character 3 stops", {kCtrlC}, true, {kCtrlC}, false},
      {"space pauses, space resumes", {kSpace, kX, kSpace, kY}, false, {kY}, false},
      {"space pauses, enter steps one line", {kSpace, kEnter}, false, {}, true},
      {"a stop key ends the pause", {kSpace, kX, kUp}, true, {kUp}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A break left by the case before would stop this one at once.
    ctx_.work.set_byte(ws::kRunFlags, 0);
    ctx_.work.set_byte(ws::kStatus, 0);
    // Ends the single step that the enter case leaves on, which would pause the next case from its
    // start.
    listing_output_start(ctx_);
    keys(c.keys);
    EXPECT_EQ(listing_pause(ctx_), c.stops);
    EXPECT_EQ(breaking(), c.stops);
    EXPECT_EQ(ctx_.work.byte(ws_io::kSingleStep) != 0, c.single_step_after);
    EXPECT_EQ(left(), c.left);
  }
}

TEST_F(ListingPause, SingleStepPausesAgainAfterOneLine) {
  keys({kSpace, kEnter});
  EXPECT_FALSE(listing_pause(ctx_));
  // Single step is on, so this call pauses without a space. Otherwise x would be dropped and the
  // space would begin a pause instead of ending one.
  keys({kX, kSpace});  // paused again: x is ignored, space resumes
  EXPECT_FALSE(listing_pause(ctx_));
  EXPECT_EQ(ctx_.work.byte(ws_io::kSingleStep), 0);
  EXPECT_TRUE(left().empty());
  keys({kSpace, kEnter});
  EXPECT_FALSE(listing_pause(ctx_));
  listing_output_start(ctx_);
  keys({kX});
  EXPECT_FALSE(listing_pause(ctx_)) << "a new output starts without single step";
  EXPECT_TRUE(left().empty());
}

// The space begins a pause and leaves the buffer empty, so the routine has to wait through the
// console, exactly once.
TEST_F(ListingPause, PausedWithoutKeysWaitsForTheKeyboard) {
  keys({kSpace});
  EXPECT_FALSE(listing_pause(ctx_));
  EXPECT_EQ(console_.key_waits, 1);
}

// The flag is looked at before the keys: x stays, though it would be dropped otherwise.
TEST_F(ListingPause, BreakAlreadyRequestedStops) {
  ctx_.work.set_byte(ws::kRunFlags, ws::kRunBreak);
  keys({kX});
  EXPECT_TRUE(listing_pause(ctx_));
  EXPECT_EQ(left(), std::vector<uint16_t>{kX});
}

// The fixture starts in running mode, where this status bit makes a stop key count as any other
// key and be dropped.
TEST_F(ListingPause, TrapEscMinusIgnoresStopKeysWhileRunning) {
  ctx_.work.set_byte(ws::kStatus, ws::kStatusTrapEscOff);
  keys({kUp, kX});
  EXPECT_FALSE(listing_pause(ctx_));
  EXPECT_FALSE(breaking());
  EXPECT_TRUE(left().empty());
  // The status bit is still set, so only the change of mode makes the same key stop the listing.
  ctx_.work.set_byte(ws::kMode, ws::kModeCommand);  // not running: the key stops
  keys({kUp});
  EXPECT_TRUE(listing_pause(ctx_));
}

TEST_F(ListingPause, OutputOffTheScreenGoesOn) {
  // With channel 0 away from the screen, listing_pause returns without touching the keys, so even
  // the stop key remains.
  set_channel_handle(ctx_.work, 0, channel::kStandardOutput);
  keys({kUp, kSpace});
  EXPECT_FALSE(listing_pause(ctx_));
  EXPECT_EQ(left(), (std::vector<uint16_t>{kUp, kSpace}));
  keys({kUp});
  EXPECT_TRUE(listing_pause_on_screen(ctx_)) << "COPY checks without the screen test";
}

}  // namespace
}  // namespace quelm::test
