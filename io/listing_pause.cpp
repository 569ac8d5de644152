#include "io/listing_pause.h"

#include "env/dos/dos.h"
#include "io/channels.h"
#include "io/console_output.h"

namespace quelm {

namespace {

// Scan codes of the stop keys (extended keys: character 0 or E0h).
constexpr uint8_t kStopScans[] = {0x48, 0x50, 0x49, 0x51, 0x84, 0x76};  // up, down, PgUp, PgDn, ^PgUp, ^PgDn
constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kRightShift = 0x01;
constexpr uint8_t kLeftShift = 0x02;

bool is_stop_key(uint16_t key) {
  const uint8_t ch = uint8_t(key);
  if (ch == kCtrlC) return true;
  if (ch != 0 && ch != 0xE0) return false;
  const uint8_t scan = uint8_t(key >> 8);
  for (uint8_t s : kStopScans)
    if (scan == s) return true;
  return false;
}

bool break_requested(const Context& ctx) { return (ctx.work.byte(ws::kRunFlags) & ws::kRunBreak) != 0; }

enum class KeyAction { kStop, kIgnored, kOther };

// A stop key waiting: a break request, the key stays for the editor; with a
// program running under TRAP ESC- it is taken away and ignored.
KeyAction stop_key(Context& ctx) {
  Segment w = ctx.work;
  if (w.byte(ws::kMode) == ws::kModeRunning && (w.byte(ws::kStatus) & ws::kStatusTrapEscOff)) {
    uint16_t key;
    ctx.machine->pop_key(key);
    return KeyAction::kIgnored;
  }
  w.set_byte(ws::kStatus, uint8_t(w.byte(ws::kStatus) | ws::kStatusBreakPressed));
  w.set_byte(ws::kRunFlags, uint8_t(w.byte(ws::kRunFlags) | ws::kRunBreak));
  return KeyAction::kStop;
}

// Step 6: paused until a space, a carriage return (one more line, then
// paused again), a stop key or a break.
bool paused(Context& ctx) {
  Machine& m = *ctx.machine;
  ctx.work.set_byte(ws_io::kSingleStep, 0);
  for (;;) {
    if (break_requested(ctx)) return true;
    uint16_t key;
    if (!m.peek_key(key)) {
      io_console().wait_key();
      if (!m.peek_key(key)) {
        if (break_requested(ctx)) return true;
        return false;  // no keyboard can deliver a key: go on
      }
    }
    if (is_stop_key(key)) {
      if (stop_key(ctx) == KeyAction::kStop) return true;
      continue;
    }
    m.pop_key(key);
    const uint8_t ch = uint8_t(key);
    if (ch == ' ') return false;
    if (ch == '\r') {
      ctx.work.set_byte(ws_io::kSingleStep, 1);
      return false;
    }
  }
}

void wait_clock_ticks(int ticks) {
  Dos& dos = io_dos();
  while (ticks-- > 0) {
    const DosTime start = dos.time();
    for (;;) {
      const DosTime now = dos.time();
      if (now.hundredths != start.hundredths || now.second != start.second) break;
    }
  }
}

}  // namespace

void listing_output_start(Context& ctx) { ctx.work.set_byte(ws_io::kSingleStep, 0); }

bool listing_pause(Context& ctx) {
  if (channel_handle(ctx.work, channel::kConsoleOutput) != channel::kScreen) return false;
  return listing_pause_on_screen(ctx);
}

bool listing_pause_on_screen(Context& ctx) {
  if (ctx.work.byte(ws_io::kSingleStep) != 0) return paused(ctx);
  if (break_requested(ctx)) return true;
  Machine& m = *ctx.machine;
  uint16_t key;
  while (m.peek_key(key)) {
    if (is_stop_key(key)) {
      if (stop_key(ctx) == KeyAction::kStop) return true;
      continue;
    }
    m.pop_key(key);
    if (uint8_t(key) == ' ') return paused(ctx);
  }
  const uint8_t shifts = m.bios_data().byte(pc::bda::kKeyboardFlags) & (kRightShift | kLeftShift);
  if (shifts == (kRightShift | kLeftShift))
    wait_clock_ticks(2);
  else if (shifts != 0)
    wait_clock_ticks(1);
  return false;
}

}  // namespace quelm
