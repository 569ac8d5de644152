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

// The handlers the tables held when they were filled: the loop runs the
// direct path of a code itself only while its handler is still that one.
Handler installed[256];

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  __builtin_memcpy(&v, p, 2);
  return v;
}
inline int32_t load32(const uint8_t* p) {
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
inline double load64(const uint8_t* p) {
  double v;
  __builtin_memcpy(&v, p, 8);
  return v;
}
inline void store32(uint8_t* p, int32_t v) { __builtin_memcpy(p, &v, 4); }
inline void store64(uint8_t* p, double v) { __builtin_memcpy(p, &v, 8); }

// Code after code until a stop or a failure: leaves only by throwing.
//
// The frequent codes of expressions and assignments (variables, integer
// and real + - *, real /, assignments to simple variables, the line start
// behind them) take their direct path here, with the registers, the
// segment bases and the workspace fields that path reads kept in locals.
// A direct path first checks everything that could make the code do more
// (a binding not current or of another kind, an overflow, no room on the
// stack, a pending error, run flags at the next line start) and, when
// anything does, leaves the code to its handler untouched. Every other
// code is called through the table; `r` holds the registers at each call,
// so a failure finds them there. Nothing the direct paths do can fail.
[[noreturn]] void run_codes(Regs& r) {
  static void* table[256];
  static const struct {
    uint8_t code;
    void* label;
  } direct[] = {
      {code::kVariableR, &&value_r},
      {code::kVariableI, &&value_i},
      {code::kAddI, &&add_i},
      {code::kSubtractI, &&subtract_i},
      {code::kMultiplyI, &&multiply_i},
      {code::kAddR, &&add_r},
      {code::kSubtractR, &&subtract_r},
      {code::kMultiplyR, &&multiply_r},
      {code::kDivide, &&divide_r},
      {code::kAssignVariableR, &&assign_r},
      {code::kAssignVariableI, &&assign_i},
  };
  for (auto& t : table) t = &&call;
  for (const auto& d : direct)
    if (primary_handlers[d.code] == installed[d.code]) table[d.code] = d.label;

  uint8_t* P;
  uint8_t* W;
  uint32_t names, low, high, bottom;
  uint32_t pos = uint16_t(r.pos), sp = uint16_t(r.sp);
  uint8_t c;
  auto reload = [&] {
    P = interp.prog_base;
    W = interp.work_base;
    names = load16(W + ws::kNameTableStart);
    low = load16(W + ws::kScopeLow);
    high = load16(W + ws::kScopeHigh);
    bottom = load16(W + ws::kVariableBottom);
  };
  // The address of a current binding of kind k for the name operand at
  // pos, or 0 (the handler's path then).
  auto bound = [&](uint8_t k) -> uint32_t {
    const uint16_t record = uint16_t(names + load16(P + pos));
    const uint32_t pointer = load16(P + uint16_t(record + name_record::kPointer));
    if (pointer < low || pointer >= high || P[record] != k) return 0;
    return pointer;
  };
  // Whether the statement ends at `next` (the end of line reached) and the
  // next line would need its checks.
  auto checks_ahead = [&](uint32_t next) {
    return next >= load16(W + ws::kEndOfLine) && *static_cast<volatile uint8_t*>(W + ws::kRunFlags) != 0;
  };
  reload();

#define QUELM_NEXT()             \
  do {                           \
    c = P[pos];                  \
    pos = uint16_t(pos + 1);     \
    goto* table[c];              \
  } while (0)

  QUELM_NEXT();

call: {
  r = Regs{pos, sp};
  const Regs n = primary_handlers[c](r);
  pos = uint16_t(n.pos);
  sp = uint16_t(n.sp);
  reload();
  QUELM_NEXT();
}

value_r: {
  const uint32_t a = bound(kind::kReal);
  if (a == 0 || sp + 8 >= bottom) goto call;
  __builtin_memcpy(W + sp, W + a, 8);
  sp += 8;
  pos = uint16_t(pos + 2);
  QUELM_NEXT();
}
value_i: {
  const uint32_t a = bound(kind::kInteger);
  if (a == 0 || sp + 4 >= bottom) goto call;
  __builtin_memcpy(W + sp, W + a, 4);
  sp += 4;
  pos = uint16_t(pos + 2);
  QUELM_NEXT();
}

#define QUELM_INTEGER(label, builtin)                                                    \
  label : {                                                                              \
    int32_t v;                                                                           \
    if (builtin(load32(W + uint16_t(sp - 8)), load32(W + uint16_t(sp - 4)), &v)) goto call; \
    sp = uint16_t(sp - 4);                                                               \
    store32(W + uint16_t(sp - 4), v);                                                    \
    QUELM_NEXT();                                                                        \
  }
  QUELM_INTEGER(add_i, __builtin_add_overflow)
  QUELM_INTEGER(subtract_i, __builtin_sub_overflow)
  QUELM_INTEGER(multiply_i, __builtin_mul_overflow)
#undef QUELM_INTEGER

#define QUELM_REAL(label, operation)                                                          \
  label : {                                                                                   \
    sp = uint16_t(sp - 8);                                                                    \
    const double v = operation(load64(W + uint16_t(sp - 8)), load64(W + sp), W[ws::kPendingError]); \
    store64(W + uint16_t(sp - 8), v);                                                         \
    QUELM_NEXT();                                                                             \
  }
  QUELM_REAL(add_r, add)
  QUELM_REAL(subtract_r, subtract)
  QUELM_REAL(multiply_r, multiply)
  QUELM_REAL(divide_r, divide)
#undef QUELM_REAL

assign_r: {
  const uint32_t a = bound(kind::kReal);
  const uint32_t next = uint16_t(pos + 2);
  if (a == 0 || W[ws::kPendingError] != 0 || checks_ahead(next)) goto call;
  sp = uint16_t(sp - 8);
  __builtin_memcpy(W + a, W + sp, 8);
  pos = next;
  goto statement_end;
}
assign_i: {
  const uint32_t a = bound(kind::kInteger);
  const uint32_t next = uint16_t(pos + 2);
  if (a == 0 || checks_ahead(next)) goto call;
  sp = uint16_t(sp - 4);
  __builtin_memcpy(W + a, W + sp, 4);
  pos = next;
  goto statement_end;
}

// The next line when the end of line is reached (its run flags are 0:
// checked before the statement's last code was taken here).
statement_end: {
  const uint32_t eol = load16(W + ws::kEndOfLine);
  if (pos >= eol) {
    const uint16_t next_eol = uint16_t(eol + P[uint16_t(eol + 2)]);
    __builtin_memcpy(W + ws::kEndOfLine, &next_eol, 2);
    pos = uint16_t(eol + 3);
  }
  QUELM_NEXT();
}
#undef QUELM_NEXT
}

// The loop: `first` on `r`, then code after code until a stop or a
// failure. A failure finds the registers of the failing code in `r`
// (the position behind its first byte). A failure that an active TRAP
// takes goes on in the loop at its handler part.
void run_loop(Regs r, Handler first) {
  for (;;) {
    try {
      r = first(r);
      run_codes(r);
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
  for (int c = 0; c < 256; ++c) installed[c] = primary_handlers[c];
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
