// Starting, stopping and resuming: RUN, SCAN, END, STOP, CON, the return
// record, and the line checks of the dispatch loop.
#include "core/names.h"
#include "core/program.h"
#include "errors/messages.h"
#include "exec/control.h"
#include "exec/handlers.h"
#include "exec/procedures.h"
#include "exec/run.h"
#include "front/scan.h"
#include "io/channels.h"
#include "io/console_output.h"

namespace quelm {

namespace {
// A SELECT OUTPUT of a file or device has taken channel 0 off the screen:
// the system's texts stay on the screen (on a stream, the standard output
// the system started with), beside whatever the console driver wrote last.
bool texts_on_screen() { return (interp.work.byte(ws_io::kOutputState) & ws_io::kSelected) != 0; }
}  // namespace

void write_text(const uint8_t* bytes, size_t n) {
  if (texts_on_screen()) {
    screen_write(bytes, n);
    return;
  }
  channel0_write(*interp.ctx, bytes, n);
  // Messages hold line ends of their own ("Ready"): the column counts from
  // the last one.
  for (size_t i = n; i > 0; --i)
    if (bytes[i - 1] == '\r' || bytes[i - 1] == '\n') {
      if (channel_handle(interp.work, channel::kConsoleOutput) != channel::kScreen)
        set_channel_column(interp.work, channel::kConsoleOutput, uint16_t(n - i));
      break;
    }
}
void write_line_end() {
  static const uint8_t kCrLf[2] = {'\r', '\n'};
  if (texts_on_screen()) screen_write(kCrLf, 2);
  else channel0_line_end(*interp.ctx);
}
bool output_at_line_start() {
  const Segment w = interp.work;
  if (channel_handle(w, channel::kConsoleOutput) != channel::kScreen && !texts_on_screen())
    return channel_column(w, channel::kConsoleOutput) == 0;
  const Console& console = io_console();
  return console.cursor().column == console.window().left;
}

void write_line_number(uint16_t n) {
  uint8_t digits[4];
  for (int i = 3; i >= 0; --i) {
    digits[i] = uint8_t('0' + n % 10);
    n = uint16_t(n / 10);
  }
  write_text(digits, 4);
}

void write_message(uint8_t n) {
  look_up_message(n);
  const auto text = message_text();
  write_text(text.data(), text.size());
}

namespace {

void set_exit_code(uint8_t code) {
  if (interp.host.exit_code != nullptr) *interp.host.exit_code = code;
}

void end_select_input() {
  if (interp.host.end_select_input != nullptr) interp.host.end_select_input();
}

void set_status(uint8_t bits) { interp.work.set_byte(ws::kStatus, uint8_t(interp.work.byte(ws::kStatus) | bits)); }

// END: "Ready" unless started with a program, not continuable, stop.
[[noreturn]] void end_run(Regs r) {
  if (!interp.host.started_with_program) write_message(msg::kReady);
  set_status(ws::kStatusCannotContinue);
  stop_run(r);
}

// Writes the string on top with a line end before and two after.
uint16_t write_stop_text(uint32_t sp) {
  const uint16_t n = top_string_length(sp);
  const uint16_t chars = top_string_chars(sp);
  write_line_end();
  write_text(interp.work.bytes(chars), n);
  write_line_end();
  write_line_end();
  return chars;
}

Regs end_statement(Regs r) { end_run(r); }
Regs end_with_text(Regs r) {
  r.sp = write_stop_text(r.sp);
  set_status(ws::kStatusCannotContinue);
  stop_run(r);
}

Regs stop_statement(Regs r) {
  set_exit_code(1);
  write_message(msg::kStopAt);
  write_line_number(line_number_at(uint16_t(r.pos - 1)));
  write_line_end();
  write_line_end();
  stop_run(r);
}
Regs stop_with_text(Regs r) {
  r.sp = write_stop_text(r.sp);
  stop_run(r);
}

// 01 00: the end of an immediate line.
Regs return_to_command(Regs r) {
  interp.work.set_word(ws::kOperandStackBase, r.sp);
  throw Stopped{};
}

// Steps 3 and 4 of RUN: the run-time clear and the structure scan.
void clear_and_scan() {
  Context& ctx = *interp.ctx;
  runtime_clear(ctx);
  set_exit_code(0);
  package_event(3);
  structure_scan(ctx);
}

Regs run_command(Regs) {
  Segment w = interp.work;
  // 1.
  if (interp.host.leave_external_contexts != nullptr) interp.host.leave_external_contexts();
  set_status(ws::kStatusCannotContinue);
  // 2.
  if (interp.host.close_all_files != nullptr) interp.host.close_all_files();
  if (interp.host.reset_editor != nullptr) interp.host.reset_editor();
  // 3, 4.
  clear_and_scan();
  // 5.
  w.set_byte(ws::kMode, ws::kModeRunning);
  package_event(4);
  w.set_byte(ws::kPendingError, 0);
  w.set_byte(ws::kStatus, 0);
  w.set_byte(ws::kRunFlags, 0);
  return line_start(Regs{prog::kProgramArea, w.word(ws::kOperandStackBase)});
}

Regs scan_command(Regs r) {
  // A program stopped inside an EXTERNAL procedure keeps its context: only
  // the bindings of the names in memory go, and the run cannot go on.
  if (interp.work.word(ws::kExternalChain) != 0) {
    unbind_all(*interp.ctx);
    set_status(ws::kStatusCannotContinue);
    structure_scan(*interp.ctx);
    return statement_end(r);
  }
  clear_and_scan();
  r.sp = interp.work.word(ws::kOperandStackBase);
  return statement_end(r);
}

Regs con_command(Regs) {
  Segment w = interp.work;
  if (w.byte(ws::kStatus) & (ws::kStatusModified | ws::kStatusCannotContinue)) report_error(err::kConNotPossible);
  w.set_byte(ws::kRunFlags, 0);
  w.set_byte(ws::kStatus, uint8_t(w.byte(ws::kStatus) & ~ws::kStatusBreakPressed));
  w.set_byte(ws::kMode, ws::kModeRunning);
  package_event(5);
  w.set_word(ws::kCurrentFrame, w.word(ws::kContinueFrame));
  w.set_word(ws::kEndOfLine, w.word(ws::kContinueLineEnd));
  return statement_end(Regs{w.word(ws::kContinuePosition), w.word(ws::kOperandStackBase)});
}

// A break seen at a line start or a backward jump; `line` is the line record
// about to start (0 at a backward jump).
[[noreturn]] void break_stop(Regs r, uint16_t line) {
  Segment w = interp.work;
  end_select_input();
  if (w.byte(ws::kMode) != ws::kModeImmediate) {
    set_exit_code(1);
    write_message(msg::kBreakAt);
    write_line_number(line != 0 ? interp.prog.word(line) : line_number_at(r.pos));
    write_line_end();
    write_line_end();
  }
  stop_run(r);
}

// Run flags bit 1: the event procedure of a package's request.
Regs event_procedure(Regs r) {
  Segment w = interp.work;
  w.set_byte(ws::kRunFlags, uint8_t(w.byte(ws::kRunFlags) & ~ws::kRunEvent));
  const uint16_t ref = w.word(ws::kEventProcedure);
  const uint8_t k = ref != 0 ? binding_of(ref, r.sp).kind : kind::kUnbound;
  if (k == kind::kProcedure && interp.host.call_event_procedure != nullptr)
    return interp.host.call_event_procedure(r, ref);
  if (k == kind::kPackageProcedure && interp.host.call_package_procedure != nullptr)
    return interp.host.call_package_procedure(r, ref);
  // Reported at the line about to start.
  throw Failure{err::kProcedureMissing, FailureKind::kReport, uint16_t(r.pos)};
}

}  // namespace

Regs line_checks(Regs r) {
  // r.pos: the line record about to start; its end of line is set.
  Segment w = interp.work;
  if (w.byte(ws::kRunFlags) & ws::kRunBreak) {
    interp.ctx->machine->clear_keys();
    if (interp.prog.byte(uint16_t(r.pos + 2)) == 0) end_run(Regs{uint16_t(r.pos + 3), r.sp});
    break_stop(Regs{uint16_t(r.pos + 3), r.sp}, r.pos);
  }
  return event_procedure(Regs{uint16_t(r.pos + 3), r.sp});
}

Regs back_jump_checks(Regs r) {
  Segment w = interp.work;
  if (w.byte(ws::kRunFlags) & ws::kRunBreak) {
    interp.ctx->machine->clear_keys();
    break_stop(r, 0);
  }
  return event_procedure(r);
}

namespace {
void release_frames_if_short_of_room() {
  Segment w = interp.work;
  uint16_t f = w.word(ws::kContinueFrame);
  if (f < ws::kStackAreaStart) return;
  const uint16_t base = w.word(ws::kOperandStackBase);
  const uint16_t bottom = w.word(ws::kVariableBottom);
  const uint32_t quarter = (uint32_t(w.word(ws::kWorkspaceTop)) - ws::kStackAreaStart) / 4;
  const uint32_t wanted = quarter < kImmediateRoom ? quarter : kImmediateRoom;
  if (bottom > base && uint32_t(bottom - base) >= wanted) return;
  uint16_t start = 0;
  while (f != 0) {
    const uint8_t type = type_of_frame(f);
    if (type == frame_type::kActivation &&
        (w.byte(uint16_t(f + call_frame::kCode)) & 3) == call_frame::kExternal)
      break;
    release_frame(f);
    start = f;
    // Every frame lies above the one it links to: a link that does not
    // lead down ends the chain.
    const uint16_t link = w.word(f);
    f = link >= ws::kStackAreaStart && link < f ? link : 0;
  }
  if (start == 0) return;
  w.set_word(ws::kContinueFrame, f);
  w.set_word(ws::kOperandStackBase, start);
}
}  // namespace

void release_kept_frames() {
  // An edit has moved the name table under the name records the frames
  // hold: their bindings cannot be given back, so they stay until RUN,
  // SCAN or NEW clears them.
  if ((interp.work.byte(ws::kStatus) & (ws::kStatusCannotContinue | ws::kStatusModified)) !=
      ws::kStatusCannotContinue)
    return;
  release_frames_if_short_of_room();
}

void release_kept_frames_before_edit(Context& ctx) {
  if (&ctx != interp.ctx || (interp.work.byte(ws::kStatus) & ws::kStatusModified) != 0) return;
  release_frames_if_short_of_room();
}

void install_run_handlers() {
  Handler* x = extended_handlers;
  x[ext::kReturnToCommand] = return_to_command;
  x[ext::kEnd] = end_statement;
  x[ext::kEndMessage] = end_with_text;
  x[ext::kStop] = stop_statement;
  x[ext::kStopMessage] = stop_with_text;
  x[ext::kRun] = run_command;
  x[ext::kScan] = scan_command;
  x[ext::kCon] = con_command;
}

}  // namespace quelm
