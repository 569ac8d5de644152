// The command loop: the top level of the interactive system once start-up
// has shown the banner.
//
// Each pass reads one line, tokenizes it and either stores it (a line with
// a number, shown again in listed form) or executes it (an immediate line).
// A refused line gets its message as an error line. In stream mode
// (standard input not the console) what reaches standard output is, row by
// row, what the screen shows once a line is dealt with, each row ending
// CR LF: a stored line as listed, an immediate or refused line as read
// (before its words are lower-cased), under a refused line its message, the
// bell unless /N, and CR LF. A refused line is not offered for correction
// there: the next line is read. The end of the input ends the session as
// BYE does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/context.h"
#include "front/indentation.h"
#include "front/line_input.h"
#include "front/lister.h"

namespace quelm {

class Dos;
class Startup;

// What the loop needs from the rest of the system.
struct CommandLoopHost {
  // Console output: the screen, or standard output in stream mode.
  void* output = nullptr;
  void (*write)(void* output, const uint8_t* bytes, size_t n) = nullptr;
  // Where console output stands when statements write too: whether the
  // cursor is at the first column, and the news that the loop has ended a
  // line. Null: the loop counts the columns of its own output.
  void* cursor = nullptr;
  bool (*at_line_start)(void* cursor) = nullptr;
  void (*line_ended)(void* cursor) = nullptr;
  uint8_t* exit_code = nullptr;  // the process exit code, 0 at every pass
  bool bell = true;              // error lines end with 07 (off with /N)
  bool stream_output = true;     // standard output is not the console
  // Executes the immediate line in the line record buffer (the interpreter).
  // Without it an immediate line is checked and its record built, and only
  // LIST and DISPLAY run.
  void (*execute_immediate)() = nullptr;
  // Whether the session has ended (BYE): the loop stops after the pass.
  bool (*session_ended)() = nullptr;
};

// The next number AUTO offers: advances the AUTO fields as a pass does
// before it reads. Returns 0 when AUTO is off or has just been switched off
// because the number would exceed 9999 (`exceeded` is set then).
uint16_t next_auto_number(Context& ctx, bool& exceeded);

class CommandLoop {
 public:
  CommandLoop(Context& ctx, const CommandLoopHost& host, LineInput& input);
  ~CommandLoop();
  CommandLoop(const CommandLoop&) = delete;
  CommandLoop& operator=(const CommandLoop&) = delete;

  // Passes until the input ends.
  void run();
  // One pass; false when the input has ended.
  bool pass();

  Lister& lister() { return lister_; }

  // Console output of the loop: characters to standard output, with the
  // column kept for the line-end rule.
  void write(const uint8_t* bytes, size_t n);
  void line_end();

 private:
  void echo(const uint8_t* text, uint32_t n);
  bool at_line_start() const;
  void error_line(uint8_t number);
  void report(uint8_t number);
  void program_line(uint16_t number);
  void immediate_line();
  void greeting();
  void offer_auto_row(const LineIndent& at, const uint8_t* prefix, size_t cursor);

  Context& ctx_;
  CommandLoopHost host_;
  LineInput& input_;
  Lister lister_;
  std::unique_ptr<uint8_t[]> as_read_;  // the line before the tokenizer lower-cases it
  uint32_t column_ = 0;
};

// The start-up hook: the loop over DOS standard input and output with the
// settings of start-up (bell switch, exit code).
void enter_command_loop(Startup& startup);

}  // namespace quelm
