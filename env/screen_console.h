// The full-screen console: the BIOS, the screen driver, the host terminal
// and the keyboard put together, seen by console output (Console), by the
// DOS layer as CON (ConsoleDevice), and by start-up through its hooks.
//
// The screen exists when standard output or standard input is a terminal;
// it is drawn on standard output when that is one, else on standard
// input's terminal. Keys come from standard input when it is a terminal.
#pragma once

#include <cstddef>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "env/bios.h"
#include "env/console.h"
#include "env/dos/dos.h"
#include "env/keyboard.h"
#include "env/screen_driver.h"
#include "env/startup.h"
#include "env/terminal.h"

namespace quelm {

class ScreenConsole : public Console {
 public:
  ScreenConsole(Machine& machine, Dos& dos);
  ~ScreenConsole() override;

  // Console.
  void write_char(uint8_t c) override;
  void write(const uint8_t* bytes, size_t n) override;
  ConsolePosition cursor() const override;
  void set_cursor(ConsolePosition p) override;
  ConsoleWindow window() const override;
  uint8_t screen_columns() const override { return driver_.columns(); }
  void wait_key() override;
  void flush() override;
  void set_listing_column(uint8_t column) override { driver_.set_continuation_column(column); }

  // Start-up (the hooks below call these).
  // Takes the terminal; false with the size message when it is too small.
  bool open_terminal(int fd, std::string& message);
  void start_keyboard(int fd, uint8_t switch_byte, uint8_t& function_base);
  // Shut-down: the driver's cursor as it was, the terminal given back with
  // the used rows of the last screen on the normal screen.
  void close();

  // The shell escape and SIGTSTP: the terminal and the keyboard given away
  // and taken back. After a shell escape the screen stays as the child left
  // it until the next key comes; then the system's screen is drawn again.
  void suspend();
  void resume_after_key();

  ScreenDriver& driver() { return driver_; }
  Bios& bios() { return bios_; }
  Terminal& terminal() { return terminal_; }
  Keyboard& keyboard() { return keyboard_; }
  ConsoleDevice& device() { return device_; }

  // The console of the running system, when start-up made one.
  static ScreenConsole* current();

 private:
  // CON as DOS reads it: a line typed with echo, Backspace and Esc
  // working, ended by Enter (CR LF); 0 bytes once the keyboard has gone.
  class Device : public ConsoleDevice {
   public:
    explicit Device(ScreenConsole& owner) : owner_(owner) {}
    uint16_t read(uint8_t* buffer, uint16_t n) override;
    void write(const uint8_t* buffer, uint16_t n) override { owner_.write(buffer, n); }
    bool input_ready() override;
    void child_starts() override { owner_.suspend(); }
    void child_ended() override { owner_.resume_after_key(); }

   private:
    ScreenConsole& owner_;
    uint8_t line_[130];
    uint16_t length_ = 0, taken_ = 0;
  };

  void maybe_flush();
  static void host_flush(void* self);
  static int host_wait(void* self, int ms);
  static bool bios_wait(void* self, int ms);
  static bool bios_store(void* self, uint16_t code);
  static void bios_bell(void* self);

  // Output that stops without a key wait (a program computing after a
  // PRINT, the echo of keys typed ahead) is shown by the flusher within
  // 1/30 s.
  void start_flusher();
  void stop_flusher();
  void flusher();

  Machine& machine_;
  Dos& dos_;
  Bios bios_;
  ScreenDriver driver_;
  Terminal terminal_;
  Keyboard keyboard_;
  Device device_{*this};
  bool keyboard_running_ = false;
  std::atomic<bool> resume_pending_{false};
  std::atomic<int64_t> last_flush_{0};
  std::atomic<bool> waiting_{false};  // the main thread waits for a key (and flushed before)
  std::mutex flush_mutex_;  // one frame at a time
  std::mutex flusher_mutex_;
  std::condition_variable flusher_wake_;
  bool flusher_quit_ = false;
  std::thread flusher_;
};

// Fills in the screen and keyboard hooks of start-up: the screen set-up
// (steps 2, 8 and 21), start-up messages on the screen, keyboard detection
// (step 12), the start-up colours (19, 21) and the restoring at shut-down.
void install_screen_hooks(StartupHooks& hooks);

}  // namespace quelm
