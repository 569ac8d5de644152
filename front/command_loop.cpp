#include "front/command_loop.h"

#include <algorithm>
#include <cstring>

#include "core/codes.h"
#include "core/program.h"
#include "core/workspace.h"
#include "env/command_line.h"
#include "env/dos/dos.h"
#include "env/screen_console.h"
#include "env/screen_editor.h"
#include "env/startup.h"
#include "errors/failure.h"
#include "errors/messages.h"
#include "exec/attach.h"
#include "exec/dispatch.h"
#include "exec/edit_commands.h"
#include "exec/housekeeping.h"
#include "exec/program_files.h"
#include "front/indentation.h"
#include "front/tokenizer.h"
#include "io/channels.h"
#include "io/console_input.h"
#include "io/console_output.h"

namespace quelm {

namespace {
constexpr uint8_t kErrProgramTooBig = 14;
constexpr uint8_t kErrTooLong = 103;
constexpr uint8_t kErrLineNumbersExceed = 111;  // "Line numbers will exceed 9999"
constexpr uint16_t kScreenRows = 25;
constexpr uint16_t kScreenColumns = 80;

CommandLoop* message_owner = nullptr;
void message_write(void* self, const uint8_t* bytes, size_t n) { static_cast<CommandLoop*>(self)->write(bytes, n); }
void message_clear(void*) {}

void target_write(void* self, const uint8_t* bytes, size_t n) { static_cast<CommandLoop*>(self)->write(bytes, n); }
void target_line_end(void* self) { static_cast<CommandLoop*>(self)->line_end(); }
}  // namespace

uint16_t next_auto_number(Context& ctx, bool& exceeded) {
  Segment& w = ctx.work;
  exceeded = false;
  uint16_t n = w.word(ws::kAutoNext);
  if (n == 0) return 0;
  uint32_t next = uint32_t(n) + w.word(ws::kAutoStep);
  w.set_word(ws::kAutoNext, uint16_t(next > 0xFFFF ? 0xFFFF : next));
  if (n > 9999) {
    w.set_word(ws::kAutoNext, 0);
    exceeded = true;
    return 0;
  }
  return n;
}

CommandLoop::CommandLoop(Context& ctx, const CommandLoopHost& host, LineInput& input)
    : ctx_(ctx), host_(host), input_(input), lister_(ctx), as_read_(new uint8_t[LineInput::kMaxLine + 1]) {
  message_owner = this;
  set_message_console({this, message_write, message_clear});
}

CommandLoop::~CommandLoop() {
  if (message_owner == this) {
    set_message_console({});
    message_owner = nullptr;
  }
}

void CommandLoop::write(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      column_ = 0;
    } else if (bytes[i] >= 32 || bytes[i] == 9) {
      ++column_;
    }
  }
  host_.write(host_.output, bytes, n);
}

void CommandLoop::line_end() {
  static const uint8_t crlf[2] = {'\r', '\n'};
  write(crlf, 2);
  if (host_.line_ended) host_.line_ended(host_.cursor);
}

bool CommandLoop::at_line_start() const {
  return host_.at_line_start ? host_.at_line_start(host_.cursor) : column_ == 0;
}

void CommandLoop::echo(const uint8_t* text, uint32_t n) {
  if (input_.echoes()) return;
  write(text, n);
  line_end();
}

void CommandLoop::error_line(uint8_t number) {
  print_error_line(number, host_.bell);
  line_end();
}

// A run-time error report outside a program: the run-time clear, the text
// on a line of its own, the bell, two line ends; exit code 2.
void CommandLoop::report(uint8_t number) {
  runtime_clear(ctx_);
  if (!at_line_start()) line_end();
  print_error_line(number, host_.bell);
  line_end();
  line_end();
  if (host_.exit_code) *host_.exit_code = 2;
}

bool CommandLoop::pass() {
  Segment& w = ctx_.work;
  // 1. Reset.
  if (host_.exit_code) *host_.exit_code = 0;
  w.set_byte(ws::kMode, ws::kModeCommand);
  w.set_byte(ws::kTextEntryNumbering, 0);

  // 2. AUTO: the number the next line starts with.
  bool exceeded = false;
  uint16_t offered = next_auto_number(ctx_, exceeded);
  if (exceeded) {
    print_message(kErrLineNumbersExceed);
    line_end();
  } else if (offered) {
    LineIndent at = find_line_and_indentation(ctx_, offered);
    uint8_t prefix[5 + 2 * 255];
    uint16_t level = at.indent > 255 ? 255 : at.indent;
    const size_t cursor = row_prefix(offered, level, true, prefix);
    offer_auto_row(at, prefix, cursor);
  }

  // 3. Read a line.
  LineInput::Result got;
  for (;;) {
    got = input_.read_line();
    if (got != LineInput::Result::kBreak) break;
    w.set_word(ws::kAutoNext, 0);
    w.set_byte(ws::kRunFlags, uint8_t(w.byte(ws::kRunFlags) & ~(ws::kRunBreak | ws::kRunEvent)));
  }
  if (got == LineInput::Result::kEnd) return false;
  uint32_t length = input_.length();
  std::memcpy(as_read_.get(), input_.text(), length);
  if (got == LineInput::Result::kTooLong) {
    echo(as_read_.get(), length);
    error_line(kErrTooLong);
    return true;
  }

  // 4. Tokenize.
  LineResult line;
  try {
    line = tokenize_line(ctx_, input_.text(), length, 0);
  } catch (const Failure& f) {
    // Not a syntax error: a failure of the system on the way.
    echo(as_read_.get(), length);
    report(f.number);
    return true;
  }
  switch (line.kind) {
    case LineKind::kRefused:
      echo(as_read_.get(), length);
      // A full program segment (no room for a name) is a report, as when
      // the line itself does not fit.
      if (line.failure.number == kErrProgramTooBig) {
        report(kErrProgramTooBig);
      } else {
        error_line(line.failure.number);
        input_.refused(line.failure.offset);
      }
      break;
    case LineKind::kGreeting:
      echo(as_read_.get(), length);
      greeting();
      break;
    case LineKind::kImmediate:
      echo(as_read_.get(), length);
      immediate_line();
      break;
    case LineKind::kProgramLine:
      program_line(line.line_number);
      break;
  }
  return true;
}

// An existing line is offered as listed, the cursor behind its number and
// indentation; a line that cannot be listed is offered as a new one.
void CommandLoop::offer_auto_row(const LineIndent& at, const uint8_t* prefix, size_t cursor) {
  if (at.equal) {
    try {
      std::span<const uint8_t> text = lister_.list_line(at.record);
      const size_t n = std::min<size_t>(text.size(), LineInput::kMaxLine - cursor);
      std::memcpy(as_read_.get(), prefix, cursor);
      std::memcpy(as_read_.get() + cursor, text.data(), n);
      input_.offer_row(as_read_.get(), cursor + n, cursor);
      return;
    } catch (const Failure&) {
    }
  }
  input_.offer(prefix, cursor);
}

void CommandLoop::run() {
  while (pass()) {
    if (host_.session_ended && host_.session_ended()) return;
  }
}

// 5. The immediate line: AUTO off, executed; then a line end unless the
// cursor stands at the first column.
void CommandLoop::immediate_line() {
  Segment& w = ctx_.work;
  w.set_word(ws::kAutoNext, 0);
  w.set_byte(ws::kMode, ws::kModeImmediate);
  try {
    if (host_.execute_immediate) {
      host_.execute_immediate();
    } else {
      const Segment& p = ctx_.program;
      uint16_t first = uint16_t(prog::kLineRecordBuffer + 3);
      if (p.byte(first) == code::kExtended && p.byte(uint16_t(first + 1)) == ext::kList) {
        list_ranges(ctx_, lister_, ListTarget{this, target_write, target_line_end, nullptr});
      }
    }
  } catch (const Failure& f) {
    report(f.number);
  }
  // NEW, LOAD and the like may leave a new name table where the old one was.
  lister_.forget_names();
  w.set_byte(ws::kMode, ws::kModeCommand);
  w.set_byte(ws::kRunFlags, uint8_t(w.byte(ws::kRunFlags) & ~(ws::kRunBreak | ws::kRunEvent)));
  if (!at_line_start()) line_end();
}

// 6. The program line: stored and shown again as listed.
void CommandLoop::program_line(uint16_t number) {
  Segment& w = ctx_.work;
  if (w.word(ws::kAutoNext) != 0) {
    uint32_t next = uint32_t(number) + w.word(ws::kAutoStep);
    w.set_word(ws::kAutoNext, uint16_t(next > 0xFFFF ? 0xFFFF : next));
  }
  StoreResult stored = store_line(ctx_);
  if (stored != StoreResult::kDone) {
    echo(as_read_.get(), input_.length());
    report(stored == StoreResult::kProgramTooBig ? kErrProgramTooBig : kErrSystem);
    return;
  }
  LineIndent at = find_line_and_indentation(ctx_, number);
  uint8_t mode = w.byte(ws::kMode);
  w.set_byte(ws::kMode, ws::kModeRelist);
  try {
    std::span<const uint8_t> text = lister_.list_line(at.record);
    static uint8_t prefix[5 + 2 * 65535];
    const size_t column = row_prefix(number, at.indent, true, prefix);
    input_.relist(uint8_t(column > 255 ? 255 : column));
    write(prefix, column);
    write(text.data(), text.size());
    line_end();
    input_.relist(0);
  } catch (const Failure& f) {
    input_.relist(0);
    w.set_byte(ws::kMode, mode);
    report(f.number);
    return;
  }
  w.set_byte(ws::kMode, mode);
}

// GOTO of the greeting constant: the text again and again, row by row, until
// the break key; on a stream for one screenful.
void CommandLoop::greeting() {
  Segment& w = ctx_.work;
  uint8_t row[kScreenColumns];
  size_t g = sizeof(kGreetingText) - 1;
  size_t k = 0;
  for (uint16_t r = 0; !host_.stream_output || r < kScreenRows; ++r) {
    for (uint16_t c = 0; c < kScreenColumns; ++c) row[c] = uint8_t(kGreetingText[k++ % g]);
    write(row, kScreenColumns);
    line_end();
    if (w.byte(ws::kRunFlags) & ws::kRunBreak) break;
  }
  w.set_byte(ws::kRunFlags, uint8_t(w.byte(ws::kRunFlags) & ~ws::kRunBreak));
  w.set_byte(ws::kStatus, uint8_t(w.byte(ws::kStatus) & ~ws::kStatusBreakPressed));
}

namespace {

// The cursor of console output: on the screen the console's cursor, on
// the standard output the system started with channel 0's column counter
// (statements write there directly; the loop's line ends start a new row on
// the same stream). A file or device of SELECT OUTPUT keeps its own column:
// the loop's rows are on the screen.
bool on_start_up_standard_output(const Context& ctx) {
  return channel_handle(ctx.work, channel::kConsoleOutput) == channel::kStandardOutput &&
         !(ctx.work.byte(ws_io::kOutputState) & ws_io::kSelected);
}
bool console_at_line_start(void* self) {
  const Context& ctx = *static_cast<Context*>(self);
  if (on_start_up_standard_output(ctx)) return channel_column(ctx.work, channel::kConsoleOutput) == 0;
  const Console& console = io_console();
  return console.cursor().column == console.window().left;
}
void console_line_ended(void* self) {
  const Context& ctx = *static_cast<Context*>(self);
  if (on_start_up_standard_output(ctx)) set_channel_column(ctx.work, channel::kConsoleOutput, 0);
}
}  // namespace

void enter_command_loop(Startup& startup) {
  StartupSettings& settings = startup.settings();
  CommandLoopHost host;
  host.write = screen_write_hook;
  host.cursor = &startup.context();
  host.at_line_start = console_at_line_start;
  host.line_ended = console_line_ended;
  host.exit_code = &settings.exit_code;
  host.bell = (settings.switch_byte & switches::kBell) != 0;
  host.stream_output = settings.output_redirected;
  // The interpreter executes the immediate lines.
  attach_interpreter(startup.context(), startup.dos(),
                     {&settings.exit_code, settings.program_name.has_value(), host.bell, settings.output_redirected,
                      settings.input_redirected});
  host.execute_immediate = execute_immediate;
  // A report shows on the whole screen, less the key line.
  interp.host.reset_window = startup.hooks().reset_text_window;
  attach_program_files(startup);
  host.session_ended = session_ended;
  // Until the screen editor exists a terminal is read line by line; it
  // shows what is typed itself.
  // On a screen the screen editor takes the lines. Otherwise keys are read
  // one at a time through DOS handle 0, so that a SELECT INPUT of a
  // statement takes the very next line.
  std::unique_ptr<ScreenEditor> own_editor;
  ScreenEditor* editor = ScreenEditor::current();
  if (editor == nullptr)
    if (ScreenConsole* screen = ScreenConsole::current()) {
      own_editor = std::make_unique<ScreenEditor>(screen->driver(), &startup.context());
      editor = own_editor.get();
    }
  StreamLineInput stream(console_line_source(startup.context()), !settings.input_redirected);
  LineInput& input = editor ? static_cast<LineInput&>(*editor) : stream;
  attach_edit_commands(input);
  CommandLoop loop(startup.context(), host, input);
  loop.run();
  // The end of the input ends the session as BYE does.
}

}  // namespace quelm
