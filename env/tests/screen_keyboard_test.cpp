// The keyboard reader over a pseudo-terminal: what the terminal sends ends
// up in the BIOS key buffer.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/workspace.h"
#include "env/break_handler.h"
#include "env/keyboard.h"

namespace quelm {
namespace {

// The tests type by writing to the master end while keyboard_ reads the slave end. Keys arrive
// some time after send(), so a test calls wait_keys() before it looks at the buffer with take().
class KeyboardReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // Saved before start() changes the settings, as the reference for the check after stop().
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    ASSERT_TRUE(keyboard_.start(slave_));
  }
  void TearDown() override {
    keyboard_.stop();
    // master_ is -1 when a test has already closed it to simulate a lost terminal.
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }
  void send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Waits (a deadline for a failure, not a measure) until `n` keys are in
  // the buffer.
  bool wait_keys(int n) {
    // The sleep keeps a wait_key() that returns early from using up the 500 rounds before all n
    // keys are there.
    for (int i = 0; i < 500 && machine_.keys_waiting() < n; ++i)
      if (!keyboard_.wait_key(10) || machine_.keys_waiting() < n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return machine_.keys_waiting() >= n;
  }
  std::vector<uint16_t> take() {
    std::vector<uint16_t> codes;
    uint16_t code;
    while (machine_.pop_key(code)) codes.push_back(code);
    return codes;
  }
  // The low four bits are the held shift keys; the mask drops the lock and insert states above
  // them.
  uint8_t shifts() { return machine_.bios_data().byte(pc::bda::kKeyboardFlags) & 0x0F; }

  Machine machine_;
  Keyboard keyboard_{machine_};
  int master_ = -1, slave_ = -1;
  termios before_{};
};

TEST_F(KeyboardReader, RawModeWhileRunningAndTheSettingsBackAfter) {
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO), 0u);
  EXPECT_EQ(t.c_iflag & IXON, 0u);
  keyboard_.stop();
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_lflag, before_.c_lflag);
  EXPECT_EQ(t.c_iflag, before_.c_iflag);
}

TEST_F(KeyboardReader, KeysBeyondFifteenWaitInTheHost) {
  // The BIOS buffer has 16 slots and keeps one free, so it holds 15 keys. The last five can enter
  // only after take() has emptied it.
  const std::string typed = "abcdefghijklmnopqrst";  // 20 keys
  send(typed);
  ASSERT_TRUE(wait_keys(15));
  std::vector<uint16_t> got = take();
  ASSERT_TRUE(wait_keys(5));
  for (uint16_t c : take()) got.push_back(c);
  ASSERT_EQ(got.size(), typed.size());
  for (size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(got[i] & 0xFF, uint8_t(typed[i]));
}

TEST_F(KeyboardReader, SequencesLoneEscAndStoredKeysKeepTheirOrder) {
  send("\x1b[A");
  ASSERT_TRUE(wait_keys(1));
  // Stored directly, behind the arrow key already in the buffer and ahead of the Esc sent next.
  EXPECT_TRUE(keyboard_.store(0x1C0D));
  send("\x1b");  // Esc after the time-out
  ASSERT_TRUE(wait_keys(3));
  EXPECT_EQ(take(), (std::vector<uint16_t>{0x4800, 0x1C0D, 0x011B}));
}

TEST_F(KeyboardReader, ShiftStateIsHeldForAWhile) {
  // The parameter 5 is 1 plus 4 for Ctrl and the final C is the right arrow, which gives key code
  // 0x7400.
  send("\x1b[1;5C");
  ASSERT_TRUE(wait_keys(1));
  EXPECT_EQ(shifts(), shift::kCtrl);
  for (int i = 0; i < 300 && shifts() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(shifts(), 0);
  EXPECT_EQ(take(), (std::vector<uint16_t>{0x7400}));
}

TEST_F(KeyboardReader, CtrlCIsTheBreakKey) {
  // The break handler works on this separate machine's segment, while the BIOS break flag and the
  // keys belong to machine_.
  Machine m;
  Segment ws = m.segment(0x3000);
  attach_break_handler(ws);
  send("x\x03");
  ASSERT_TRUE(wait_keys(2));
  EXPECT_NE(ws.byte(ws::kRunFlags) & ws::kRunBreak, 0);
  EXPECT_NE(ws.byte(ws::kStatus) & ws::kStatusBreakPressed, 0);
  EXPECT_NE(machine_.bios_data().byte(pc::bda::kBreakFlag) & 0x80, 0);
  EXPECT_EQ(take(), (std::vector<uint16_t>{0x2D78, 0x0000}));
  // The attachment is not part of the fixture; it must not outlast m.
  detach_break_handler();
}

TEST_F(KeyboardReader, ALostTerminalEndsTheInput) {
  ::close(master_);
  master_ = -1;
  for (int i = 0; i < 500 && !keyboard_.ended(); ++i) keyboard_.wait_key(10);
  EXPECT_TRUE(keyboard_.ended());
  EXPECT_FALSE(keyboard_.wait_key(-1));  // no key can come: no wait
}

}  // namespace
}  // namespace quelm
