#include "exec/dispatch.h"

#include "core/program.h"
#include "errors/raise.h"
#include "errors/trap.h"
#include "exec/control.h"
#include "exec/handlers.h"
#include "exec/procedures.h"
#include "exec/trace.h"
#include "exec/real/real.h"

namespace quelm {

Interp interp;
Handler primary_handlers[256];
Handler extended_handlers[256];

Regs not_implemented(Regs) { report_with_clear(err::kNotImplemented); }

namespace {

// 01: the extended code follows.
Regs extended(Regs r) {
  const uint8_t c = interp.prog_base[uint16_t(r.pos)];
  r.pos = uint16_t(r.pos + 1);
  return extended_handlers[c](r);
}

// 00 comment, CB label, CD DATA, C7 IMPORT, BD ENDIF, BE ENDCASE and the
// multi-line LOOP and REPEAT codes: nothing more to do on this line.
Regs to_next_line(Regs r) { return next_line(r); }
// 88: the empty statement; the position is at the next record already.
Regs empty_statement(Regs r) { return next_line(r); }
// 89: NULL.
Regs null_statement(Regs r) { return statement_end(r); }

void fill_tables() {
  for (auto& h : primary_handlers) h = not_implemented;
  for (auto& h : extended_handlers) h = not_implemented;
  primary_handlers[code::kExtended] = extended;
  for (uint8_t c : {code::kComment, code::kLabel, code::kData, code::kImport, code::kEndIf, code::kEndCase,
                    code::kLoop, code::kRepeat})
    primary_handlers[c] = to_next_line;
  primary_handlers[code::kEmpty] = empty_statement;
  primary_handlers[code::kNull] = null_statement;
  install_run_handlers();
  install_expression_handlers();
  install_assignment_handlers();
  install_builtin_handlers();
  install_print_handlers();
  install_file_handlers();
  install_control_handlers();
  install_procedure_handlers();
  install_trap_handlers();
  install_trace_handlers();
  install_input_handlers();
}

Regs start_line(Regs r) { return line_start(r); }

// The loop: `first` on `r`, then code after code until a stop or a
// failure. The registers stay in the local `r`; a failure finds the
// position of the failing code there (behind its first byte). A failure
// that an active TRAP takes goes on in the loop at its handler part.
void run_loop(Regs r, Handler first) {
  for (;;) {
    try {
      r = first(r);
      for (;;) {
        const uint8_t c = interp.prog_base[uint16_t(r.pos)];
        r.pos = uint16_t(r.pos + 1);
        r = primary_handlers[c](r);
      }
    } catch (const Stopped&) {
      return;
    } catch (Failure& f) {
      uint16_t position = f.offset != 0 ? f.offset : uint16_t(r.pos);
      if (trap_failure(f, position, r)) {
        first = start_line;
        continue;
      }
      finish_failure(f, position);
      return;
    }
  }
}

}  // namespace

void bind_interpreter(Context& ctx, Dos& dos, const ExecHost& host) {
  interp.ctx = &ctx;
  interp.dos = &dos;
  interp.host = host;
  resync_segments();
  fill_tables();
}

void package_event(uint8_t n) {
  if (interp.host.package_event != nullptr) interp.host.package_event(n);
}

uint16_t line_number_at(uint16_t pos) {
  const uint16_t record = line_containing(*interp.ctx, pos);
  if (record == 0) return 0;
  return interp.prog.word(record);
}

void stop_run(Regs r) {
  Segment w = interp.work;
  w.set_byte(ws::kRunFlags, uint8_t(w.byte(ws::kRunFlags) & ~ws::kRunBreak));
  package_event(7);
  // A stop inside an immediate line keeps the continue state of the last
  // stop of the program: the line it would point into is gone once the next
  // line is typed.
  if (in_program_area(*interp.ctx, r.pos)) {
    w.set_word(ws::kContinueFrame, w.word(ws::kCurrentFrame));
    w.set_word(ws::kContinuePosition, r.pos);
    w.set_word(ws::kContinueLineEnd, end_of_line());
  }
  w.set_word(ws::kCurrentFrame, 0);
  w.set_word(ws::kOperandStackBase, r.sp);
  throw Stopped{};
}

void execute_immediate() {
  Segment w = interp.work;
  w.set_byte(ws::kMode, ws::kModeImmediate);
  clear_pending(w);
  interp.immediate_base = w.word(ws::kOperandStackBase);
  run_loop(Regs{prog::kLineRecordBuffer, w.word(ws::kOperandStackBase)}, start_line);
}

void run_program() {
  // RUN as the command does it, started from outside any line.
  Segment w = interp.work;
  w.set_byte(ws::kMode, ws::kModeImmediate);
  interp.immediate_base = w.word(ws::kOperandStackBase);
  run_loop(Regs{prog::kLineRecordBuffer, w.word(ws::kOperandStackBase)}, extended_handlers[ext::kRun]);
}

}  // namespace quelm
