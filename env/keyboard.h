// The keyboard: terminal bytes turned into BIOS key codes, and the reader
// that plays the keyboard interrupt.
//
// KeyDecoder turns the bytes a terminal sends (xterm, VT220, the Linux
// console, tmux; UTF-8 text) into key codes as BIOS function 00h/10h
// returns them: the character in the low byte, the PC scan code in the high
// byte (0 in the low byte for an extended key). Modifiers sent with a
// sequence become the shift state that comes with the key. ESC followed by a
// letter is the Alt key with that letter; a lone ESC is the Esc key once the
// caller reports a time-out. Sequences the table does not know are swallowed
// whole; characters without a code page 437 form are dropped.
//
// Keyboard owns the raw terminal input: a reader thread decodes the bytes
// and puts the keys into the machine's BIOS key buffer, touching nothing
// else but the break flags. Keys beyond the buffer's fifteen wait in the
// host until there is room; none is dropped. Ctrl-C (and SIGINT) is the
// break key: the key 0000h goes into the BIOS buffer and then the break
// handler runs, so whoever sees the break request and empties the buffer
// takes the break key with it. A full buffer gives its newest key's place
// to the break key (keys waiting in the host beyond it go too).
#pragma once

#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "env/dos/machine.h"

namespace quelm {

// BIOS shift-state bits (0040:0017).
namespace shift {
inline constexpr uint8_t kRightShift = 0x01;
inline constexpr uint8_t kLeftShift = 0x02;
inline constexpr uint8_t kCtrl = 0x04;
inline constexpr uint8_t kAlt = 0x08;
}  // namespace shift

// One decoded key. `brk` marks the break key (Ctrl-C): code is 0000h.
struct DecodedKey {
  uint16_t code = 0;
  uint8_t shifts = 0;
  bool brk = false;
};

// Code page 437 character for a Unicode code point in 80h-FFh of the code
// page, or -1 for none.
int cp437_from_unicode(uint32_t cp);

class KeyDecoder {
 public:
  // Receives every key decoded.
  using Sink = void (*)(void* self, const DecodedKey& key);

  // Feeds bytes as they were read; complete keys go to the sink.
  void feed(const uint8_t* bytes, size_t n, Sink sink, void* self);
  // The terminal sent nothing for the escape time-out: a lone ESC becomes
  // Esc, an unfinished sequence is dropped.
  void timeout(Sink sink, void* self);
  // True while bytes of an unfinished key are held (the caller then waits
  // at most the escape time-out for more).
  bool pending() const { return state_ != State::kGround; }

 private:
  enum class State : uint8_t { kGround, kEscape, kCsi, kCsiLinux, kSs3, kMouse, kUtf8 };
  void byte(uint8_t b, Sink sink, void* self);
  void csi_final(uint8_t final, Sink sink, void* self);
  void plain(uint8_t b, uint8_t mods, Sink sink, void* self);

  State state_ = State::kGround;
  // CSI parameters: up to three numbers; more are read and ignored.
  uint16_t params_[3] = {0, 0, 0};
  uint8_t nparams_ = 0;
  bool private_ = false;  // a parameter byte other than digits and ';' was seen
  uint8_t skip_ = 0;      // bytes of an X10 mouse report still to drop
  uint32_t utf8_ = 0;     // code point being built
  uint8_t utf8_left_ = 0;
};

class Keyboard {
 public:
  explicit Keyboard(Machine& machine) : machine_(machine) {}
  ~Keyboard() { stop(); }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Raw input on terminal `fd` (ISIG, IXON, ICANON and ECHO off) and the
  // reader thread. False when fd is no terminal.
  bool start(int fd);
  // Stops the reader and puts the terminal settings back.
  void stop();
  // The reader leaves the terminal alone while a child program has it
  // (shell escape, suspension); resume takes it back in raw mode.
  void pause();
  void resume();

  // Waits until the BIOS buffer holds a key, the shift state changes or
  // `ms` milliseconds pass (ms < 0: no limit). False when no key is there.
  bool wait_key(int ms);
  // True once the terminal has gone (end of input or error).
  bool ended() const { return ended_.load(); }

  // Key codes pushed by the BIOS keyboard function 05h: into the same
  // queue as typed keys, so the order stays.
  bool store(uint16_t code);

  // The interrupt signal as the break key (from a signal handler).
  static void signal_break();

 private:
  static void on_key(void* self, const DecodedKey& key);
  void run();
  void deliver();  // host queue into the BIOS buffer while there is room
  void break_key();  // the break key into the buffer, then the break handler (under mutex_)
  void wake();

  Machine& machine_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  termios saved_{};
  bool have_saved_ = false;
  std::thread reader_;
  std::atomic<bool> quit_{false}, paused_{false}, ended_{false};
  bool idle_ = false;  // the reader has seen the pause (under mutex_)
  std::mutex mutex_;  // the host queue and the producer side of the buffer
  std::condition_variable arrived_;
  std::deque<uint16_t> held_;
  KeyDecoder decoder_;
  int64_t shift_until_ = 0;  // ms on the steady clock when the shift state is cleared
};

}  // namespace quelm
