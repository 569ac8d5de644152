#include "exec/trace.h"

#include <string_view>

#include "core/program.h"
#include "env/dos/dos.h"
#include "errors/messages.h"
#include "errors/raise.h"
#include "exec/control.h"
#include "exec/handlers.h"
#include "exec/procedures.h"
#include "exec/run.h"
#include "front/indentation.h"
#include "front/lister.h"
#include "io/channels.h"
#include "io/console_output.h"
#include "io/file_names.h"
#include "io/listing_pause.h"

namespace quelm {

namespace {

constexpr uint8_t kStoppedAt = 244;
constexpr uint8_t kCalledAt = 245;
constexpr uint8_t kWithin = 246;

// Where the trace goes: channel 0, or a file handle kept until the end
// (closed by the error unwinding too: the handle is dropped there).
struct TraceOutput {
  bool to_file = false;
  uint16_t handle = 0;
  bool stopped = false;  // the listing pause ended the trace (a stop key or a break)
};
TraceOutput out;

void put(const uint8_t* bytes, size_t n) {
  if (out.stopped) return;
  if (!out.to_file) {
    channel0_write(*interp.ctx, bytes, n);
    return;
  }
  uint16_t count = 0;
  const uint16_t e = interp.dos->write(out.handle, bytes, uint16_t(n), count);
  if (e != 0) raise_file_error(uint8_t(e), 0);
  if (count != n) raise_error(224);
}
void line_end() {
  if (out.stopped) return;
  if (!out.to_file) {
    channel0_line_end(*interp.ctx);
    out.stopped = listing_pause(*interp.ctx);
    return;
  }
  static const uint8_t kCrLf[2] = {'\r', '\n'};
  put(kCrLf, 2);
}
void message_line(uint8_t n) {
  look_up_message(n);
  const auto t = message_text();
  uint8_t copy[ws::kMessageCapacity];
  std::copy(t.begin(), t.end(), copy);
  put(copy, t.size());
  line_end();
}
void program_line(Lister& lister, uint16_t record) {
  // On the screen as the editor shows it: indented.
  const uint16_t number = interp.prog.word(record);
  uint16_t level = 0;
  if (!out.to_file && channel_handle(interp.work, channel::kConsoleOutput) == channel::kScreen)
    level = find_line_and_indentation(*interp.ctx, number).indent;
  if (level > 60) level = 60;
  uint8_t prefix[5 + 2 * 60];
  const size_t n = row_prefix(number, level, true, prefix);
  put(prefix, n);
  const auto text = lister.list_line(record);
  put(text.data(), text.size());
  line_end();
}

// The PROC or FUNC header (not EXTERNAL) enclosing `pos`, 0 when none.
uint16_t enclosing_header(uint16_t pos) {
  const Segment p = interp.prog;
  uint16_t stack[64];
  int depth = 0;
  for (uint16_t line = prog::kProgramArea; record_length(p, line) != 0 && line < pos; line = next_record(p, line)) {
    const uint8_t c = p.byte(uint16_t(line + 3));
    if (c >= code::kProc && c <= code::kFuncS) {
      // An EXTERNAL declaration has no body: its trailer is D9.
      uint16_t t = uint16_t(line + 11);
      for (uint8_t i = p.byte(uint16_t(line + 10)); i > 0; --i) {
        const uint8_t pc = p.byte(t);
        t = uint16_t(t + ((pc >= code::kArrayR && pc <= code::kArrayS) ||
                                  (pc >= code::kArrayReferenceR && pc <= code::kArrayReferenceS)
                              ? 4
                              : 3));
      }
      if (p.byte(t) == code::kHeaderExternal) continue;
      if (depth < 64) stack[depth] = line;
      ++depth;
    } else if (c >= code::kEndProc && c <= code::kEndFuncS && depth > 0) {
      if (uint16_t(line + p.byte(uint16_t(line + 2))) <= pos) --depth;
    }
  }
  if (depth <= 0 || depth > 64) return 0;
  return stack[depth - 1];
}

// The program in view while the trace walks out of EXTERNAL procedures: the
// one running, then the callers' programs kept in the external contexts.
// The running one is current again at the end, also after an error.
class ProgramView {
 public:
  ProgramView() : segment_(interp.ctx->program.number()) {
    for (int i = 0; i < 3; ++i) fields_[i] = interp.work.word(kFields[i]);
  }
  ~ProgramView() { show(segment_, fields_); }
  // The caller's program of the newest context not yet passed.
  void caller() {
    const Segment w = interp.work;
    if (context_ == 0) return;
    const uint16_t fields[3] = {w.word(uint16_t(context_ + external_context::kProgramTop)),
                                w.word(uint16_t(context_ + external_context::kNameStart)),
                                w.word(uint16_t(context_ + external_context::kNameEnd))};
    show(w.word(uint16_t(context_ + external_context::kSegment)), fields);
    context_ = w.word(uint16_t(context_ + external_context::kPrevious));
  }

 private:
  static constexpr uint16_t kFields[3] = {ws::kProgramTop, ws::kNameTableStart, ws::kNameTableEnd};
  static void show(uint16_t segment, const uint16_t* fields) {
    Context& ctx = *interp.ctx;
    ctx.program = ctx.machine->segment(segment);
    for (int i = 0; i < 3; ++i) ctx.work.set_word(kFields[i], fields[i]);
    resync_segments();
  }
  uint16_t segment_;
  uint16_t fields_[3];
  uint16_t context_ = interp.work.word(ws::kExternalChain);
};

void write_trace(uint16_t pos, uint16_t frame) {
  Context& ctx = *interp.ctx;
  if (!in_program_area(ctx, pos)) return;
  ProgramView view;
  Lister lister(ctx);
  message_line(kStoppedAt);
  program_line(lister, line_containing(ctx, pos));
  for (uint16_t f = frame; f != 0 && !out.stopped; f = interp.work.word(f)) {
    if (type_of_frame(f) != frame_type::kActivation) continue;
    const uint16_t header = enclosing_header(pos);
    if (header != 0) {
      message_line(kWithin);
      program_line(lister, header);
    }
    // The call of an EXTERNAL procedure lies in its caller's program.
    if ((interp.work.byte(uint16_t(f + call_frame::kCode)) & 3) == call_frame::kExternal) view.caller();
    pos = interp.work.word(uint16_t(f + call_frame::kPosition));
    if (!in_program_area(ctx, pos)) return;
    message_line(kCalledAt);
    program_line(lister, line_containing(ctx, pos));
  }
}

Regs trace(Regs r, bool to_file) {
  Segment w = interp.work;
  if (w.byte(ws::kStatus) & ws::kStatusModified) report_error(err::kModified);
  out = TraceOutput{};
  if (to_file) {
    const uint16_t n = top_string_length(r.sp);
    const uint16_t chars = top_string_chars(r.sp);
    r.sp = chars;
    const FileName name = normalise_file_name(w.bytes(chars), n, extension::kData);
    if (!Dos::is_device_name(std::string_view(name.text, name.length)) ||
        std::string_view(name.text, name.length) != "CON") {
      uint16_t handle = 0;
      const uint16_t e = interp.dos->create(std::string_view(name.text, name.length), 0, handle);
      if (e != 0) raise_file_error(uint8_t(e), 0);
      out.to_file = true;
      out.handle = handle;
    }
  }
  const uint16_t here = uint16_t(r.pos - 2);
  const bool running = in_program_area(*interp.ctx, here);
  struct Closer {
    ~Closer() {
      if (out.to_file) interp.dos->close(out.handle);
      out = TraceOutput{};
    }
  } closer;
  listing_output_start(*interp.ctx);
  if (running) write_trace(here, w.word(ws::kCurrentFrame));
  else write_trace(w.word(ws::kContinuePosition), w.word(ws::kContinueFrame));
  // A stop key ends a trace command as it ends LIST: the key stays for the
  // editor. In a running program it is a break at the next line.
  if (out.stopped && !running) w.set_byte(ws::kRunFlags, uint8_t(w.byte(ws::kRunFlags) & ~ws::kRunBreak));
  return statement_end(r);
}

Regs trace_screen(Regs r) { return trace(r, false); }
Regs trace_file(Regs r) { return trace(r, true); }

}  // namespace

void install_trace_handlers() {
  set_extended_handler(ext::kTrace, trace_screen);
  set_extended_handler(ext::kTraceArgument, trace_file);
}

}  // namespace quelm
