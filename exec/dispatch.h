// The dispatch loop: executes the internal form of program lines and
// immediate lines.
//
// The loop keeps two registers in locals while a line runs: the position
// (offset in the program segment of the next code byte) and the operand
// stack top (offset in the workspace). Every handler receives both as a
// Regs value and gives back the registers the loop continues with, so per
// code byte the loop does one table lookup and one indirect call:
//
//   for (;;) r = primary_handlers[prog[r.pos++]](r);
//
// A handler ends in one of the entry points below (next code is simply
// returning r). Code 01 is the prefix handler: it reads the extended code and
// continues through extended_handlers. Both tables have 256 entries; codes
// the internal form marks "not used" (and FD..FF, extended B9..FF, which
// only damage produces) report error 57 "Not implemented" with clear.
//
// Leaving the loop never goes through a status test: a run-time error is a
// Failure thrown where it is found (errors/raise.h), and a stop (END, STOP,
// a break, the return record) throws a Stopped; both are caught where the
// run started (the run-time error recovery point), which then returns to
// its caller.
//
// Handlers of other subsystems (commands, file statements, control
// structures) are installed into the tables with set_primary_handler /
// set_extended_handler at start-up; they use the entry points and the
// operand-stack helpers of exec/stack.h.
//
// The loop itself runs the direct paths of the most frequent codes
// (variables, numeric constants, integer and real arithmetic, integer
// comparisons, assignments to simple variables and the line start behind
// them), holding up to two stack items in registers, and calls their
// handlers for everything else; a handler is always called with the whole
// stack in the workspace. The direct path of a code is taken only while the
// table holds the handler that bind_interpreter installed for it: a handler
// set later replaces it entirely.
#pragma once

#include <cstdint>

#include "core/codes.h"
#include "core/context.h"
#include "core/workspace.h"

namespace quelm {

class Dos;

// The loop's registers.
// Both hold 16-bit offsets; they are as wide as a machine register so that
// the pair travels in two registers, in and out of every handler.
struct Regs {
  uint64_t pos;  // program segment: next byte of the current line
  uint64_t sp;   // workspace: first free byte of the operand stack
};

using Handler = Regs (*)(Regs);

// What the interpreter needs from the rest of the system. Start-up fills it
// in; a null hook means that part is not there (nothing to do).
struct ExecHost {
  uint8_t* exit_code = nullptr;       // the process exit code
  bool started_with_program = false;  // END prints no "Ready" then
  bool bell = true;                   // error lines end with 07 (off with /N)
  // Package events (0..15); null while no package is bound.
  void (*package_event)(uint8_t event) = nullptr;
  // RUN step 2: close every file and reset the editor's per-run state.
  void (*close_all_files)() = nullptr;
  void (*reset_editor)() = nullptr;
  // A stop, break or report ends SELECT INPUT.
  void (*end_select_input)() = nullptr;
  // Report step 5: the text window back to the whole screen (less the
  // function-key line).
  void (*reset_window)() = nullptr;
  // An immediate line starts executing (a program run from it included):
  // the screen's key line shows the keys of that mode.
  void (*execution_starts)() = nullptr;
  // Leaves every active EXTERNAL procedure context (RUN step 1).
  void (*leave_external_contexts)() = nullptr;
  // The event procedure of a package's request (run flags bit 1): a
  // procedure of the program, called as EXEC without parameters would, or
  // a package procedure. Null: the call is not possible (108).
  Regs (*call_event_procedure)(Regs r, uint16_t ref) = nullptr;
  Regs (*call_package_procedure)(Regs r, uint16_t ref) = nullptr;
};

// The interpreter's state outside the two registers.
struct Interp {
  Context* ctx = nullptr;
  Segment prog;  // the program segment in use (copied from ctx; see resync)
  Segment work;  // the workspace segment
  // Their first bytes: every access adds a 16-bit offset, which the
  // machine's slack keeps inside the address space.
  uint8_t* prog_base = nullptr;
  uint8_t* work_base = nullptr;
  Dos* dos = nullptr;
  ExecHost host;
  // The operand stack base when the immediate line started: an error of
  // the line frees what its statements had pushed.
  uint16_t immediate_base = ws::kStackAreaStart;
};
extern Interp interp;

// Binds the interpreter to the segments and services. Call again (or
// resync_segments) whenever ctx.program changes.
void bind_interpreter(Context& ctx, Dos& dos, const ExecHost& host);
inline void resync_segments() {
  interp.prog = interp.ctx->program;
  interp.work = interp.ctx->work;
  interp.prog_base = interp.prog.bytes(0);
  interp.work_base = interp.work.bytes(0);
}

// A 16-bit word at an offset of the workspace or the program segment, in
// one load.
inline uint16_t work_word(uint32_t off) {
  uint16_t v;
  __builtin_memcpy(&v, interp.work_base + uint16_t(off), 2);
  return v;
}
inline uint16_t prog_word(uint32_t off) {
  uint16_t v;
  __builtin_memcpy(&v, interp.prog_base + uint16_t(off), 2);
  return v;
}

// The handler tables.
extern Handler primary_handlers[256];
extern Handler extended_handlers[256];
inline void set_primary_handler(uint8_t code, Handler h) { primary_handlers[code] = h; }
inline void set_extended_handler(uint8_t code, Handler h) { extended_handlers[code] = h; }

// The handler of every "not used" code: report with clear, 57.
Regs not_implemented(Regs r);

// ---------------------------------------------------------------------------
// Operations offered to the command loop and start-up. Each returns when the
// run or the line stops: END, STOP, a break, the return record or an error
// report (which has been printed and has set the exit code).

// The immediate line in the line record buffer (return record behind it):
// interaction mode 5.
void execute_immediate();

// RUN of the program in memory (start-up with a program on the command line).
void run_program();

// A stop thrown by END, STOP, a break and the return record after the
// continue state has been saved.
struct Stopped {};

// ---------------------------------------------------------------------------
// Entry points.

// Line checks at a line start with run flags not 0 (break, event procedure).
Regs line_checks(Regs r);

inline uint16_t end_of_line() { return work_word(ws::kEndOfLine); }

// r.pos addresses a line record: end of line = pos + length, skip the
// header, line checks when the run flags are not 0.
inline Regs line_start(Regs r) {
  const uint16_t eol = uint16_t(r.pos + interp.prog_base[uint16_t(r.pos + 2)]);
  __builtin_memcpy(interp.work_base + ws::kEndOfLine, &eol, 2);
  if (interp.work_base[ws::kRunFlags] != 0) [[unlikely]]
    return line_checks(r);
  return Regs{uint16_t(r.pos + 3), r.sp};
}

// At a statement boundary: the next line when the end of line is reached.
inline Regs statement_end(Regs r) {
  const uint16_t eol = end_of_line();
  if (r.pos >= eol) return line_start(Regs{eol, r.sp});
  return r;
}

inline Regs next_line(Regs r) { return line_start(Regs{end_of_line(), r.sp}); }

// A 2-byte operand of the current line.
inline uint16_t operand_word(uint32_t pos) { return prog_word(pos); }

// To the line record at `link`.
inline Regs jump(Regs r, uint16_t link) { return line_start(Regs{link, r.sp}); }

// Into the line at `link` behind its first code and 2-byte link.
inline Regs enter_behind_link(Regs r, uint16_t link) {
  interp.work.set_word(ws::kEndOfLine, uint16_t(link + interp.prog.byte(uint16_t(link + 2))));
  return Regs{uint16_t(link + 6), r.sp};
}

// The ends of one-line loops: back from the operand at `operand` by its
// value; line checks (without the end-record test) when run flags are set.
Regs back_jump_checks(Regs r);
inline Regs back_jump(Regs r, uint16_t operand) {
  r.pos = uint16_t(operand - interp.prog.byte(operand));
  if (interp.work.byte(ws::kRunFlags) != 0) [[unlikely]]
    return back_jump_checks(r);
  return r;
}

// ---------------------------------------------------------------------------
// Stopping.

// Tells the packages of event n: the one routine every package event goes
// through.
void package_event(uint8_t n);

// Saves the continue state (continue frame = current frame, then none;
// continue position and line end; operand stack base = sp), clears the
// break flag, package event 7, and throws Stopped.
[[noreturn]] void stop_run(Regs r);

// The four-digit line number of the line containing `pos` (0000 for a
// position outside the program area).
uint16_t line_number_at(uint16_t pos);

}  // namespace quelm
