// A workspace, a DOS layer in a fresh directory and a console that records
// what the screen receives, for the console-output tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/workspace.h"
#include "env/console.h"
#include "env/dos/dos.h"
#include "env/dos/machine.h"
#include "errors/failure.h"
#include "io/channels.h"
#include "io/console_output.h"
#include "io/print.h"
#include "io/tests/recording_console.h"

namespace quelm::test {

// Tests act as the interpreter does: they push an operand at top_, call a print routine and keep
// the stack top it returns. A test that bypasses these helpers must update top_ itself, or the
// next push lands in the wrong place.
class IoTest : public ::testing::Test {
 public:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    std::string name = (std::filesystem::temp_directory_path() / "quelm-io-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so dir_ takes the name only afterwards.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
    std::filesystem::current_path(dir_);
    dos_ = std::make_unique<Dos>(machine_);
    ctx_.machine = &machine_;
    ctx_.program = machine_.segment(0x1000);
    ctx_.work = machine_.segment(0x2000);
    Segment w = ctx_.work;
    // Clears the whole 64 KB segment, so it must come before the workspace words and the channel
    // table are set.
    w.fill(0, 0, 0x10000);
    w.set_word(ws::kWorkspaceTop, 0xFFF0);
    w.set_word(ws::kVariableBottom, 0xF000);
    w.set_word(ws::kOperandStackBase, ws::kStackAreaStart);
    w.set_byte(ws::kZoneWidth, 1);
    w.set_word(ws::kDigits, 15);
    // Tests start in running mode; one that needs command mode sets it itself.
    w.set_byte(ws::kMode, ws::kModeRunning);
    init_channels(w, false, false);
    attach_console_output(*dos_, console_);
    // The stack starts empty, at the same offset as kOperandStackBase above.
    top_ = ws::kStackAreaStart;
  }
  void TearDown() override {
    // The DOS layer was given console_, which as a later member would be destroyed before dos_.
    // Resetting it here ends it while the console and the machine still exist.
    dos_.reset();
    // Leaves the temporary directory before it is deleted.
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  // Operand stack pushes.
  void push_int(int32_t v) {
    ctx_.work.set_integer(top_, v);
    top_ = uint16_t(top_ + 4);
  }
  void push_real(double v) {
    ctx_.work.set_real(top_, v);
    top_ = uint16_t(top_ + 8);
  }
  // The length word follows the text, so the top of the stack tells how far back the string
  // reaches. "AB" pushed at offset 100 fills 100 and 101, its length 2 goes to 102, and top_
  // becomes 104.
  void push_string(std::string_view s) {
    std::memcpy(ctx_.work.bytes(top_), s.data(), s.size());
    ctx_.work.set_word(uint16_t(top_ + s.size()), uint16_t(s.size()));
    top_ = uint16_t(top_ + s.size() + 2);
  }

  // PRINT pieces, as the interpreter runs them.
  void open() { top_ = print_open(ctx_, top_); }
  void item(int32_t v) {
    push_int(v);
    top_ = print_integer(ctx_, top_);
  }
  void item(double v) {
    push_real(v);
    top_ = print_real(ctx_, top_);
  }
  void item(std::string_view s) {
    push_string(s);
    top_ = print_string(ctx_, top_);
  }
  void item(const char* s) { item(std::string_view(s)); }
  void i(int32_t v) { item(v); }
  // Fixes the operand type: r(2) prints a real, where item(2) would choose the integer overload.
  void r(double v) { item(v); }
  void s(const char* v) { item(v); }
  void semi() { top_ = print_semicolon(ctx_, top_); }
  void comma() { top_ = print_comma(ctx_, top_); }
  void tab(int32_t n) {
    push_int(n);
    top_ = print_tab(ctx_, top_);
  }
  void end() { top_ = print_end(ctx_, top_); }
  void end_semi() { top_ = print_end_semicolon(ctx_, top_); }
  void end_comma() { top_ = print_end_comma(ctx_, top_); }

  // The error number a piece of work fails with, 0 when it succeeds.
  template <class F>
  int error_of(F&& f) {
    try {
      f();
    } catch (const Failure& e) {
      // When a print routine throws, its result is never assigned, so top_ still counts the
      // operand just pushed.
      return e.number;
    }
    return 0;
  }

  // Opens a host file as file channel `ch` with the given flags.
  void open_channel(unsigned ch, const char* name, uint8_t flags) {
    uint16_t h = 0;
    // Creates the file in the test's directory, where file() can read it back by the same name.
    ASSERT_EQ(dos_->create(name, 0, h), 0);
    set_channel_handle(ctx_.work, ch, h);
    set_channel_flags(ctx_.work, ch, flags);
    set_channel_column(ctx_.work, ch, 0);
  }
  // Points the current print frame at channel ch (as a FILE clause does).
  void frame_on(unsigned ch) {
    // Needs a frame, so open() must have run first.
    const uint16_t f = current_print_frame(ctx_);
    ctx_.work.set_word(uint16_t(f + print_frame::kChannel), uint16_t(ch));
    // Drops the cached handle, which may still belong to the channel used before.
    ctx_.work.set_word(ws_io::kCachedHandle, channel::kClosed);
  }
  std::string file(const char* name) {
    FILE* f = std::fopen(name, "rb");
    // Tells a file that was never created from an empty one.
    if (f == nullptr) return "<missing>";
    std::string s;
    // An int keeps EOF apart from a byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) s.push_back(char(c));
    std::fclose(f);
    return s;
  }

  Machine machine_;
  std::unique_ptr<Dos> dos_;
  Context ctx_;
  RecordingConsole console_;
  // Offset in the work segment of the first free byte above the operand stack.
  uint16_t top_ = 0;
  std::filesystem::path old_dir_, dir_;
};

}  // namespace quelm::test
