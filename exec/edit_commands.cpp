#include "exec/edit_commands.h"

#include <algorithm>
#include <cstring>

#include "core/program.h"
#include "env/screen_editor.h"
#include "errors/messages.h"
#include "exec/handlers.h"
#include "front/indentation.h"
#include "front/line_input.h"
#include "front/lister.h"
#include "front/tokenizer.h"
#include "io/console_input.h"

namespace quelm {

namespace {

constexpr uint32_t kMax = LineInput::kMaxLine;
constexpr uint8_t kCr = 13, kLf = 10, kEsc = 0x1B, kBreakChar = 3;
constexpr uint8_t kErrProgramTooBig = 14;
constexpr uint8_t kErrTooLong = 103;
constexpr uint16_t kSearchCapacity = 122;

LineInput* the_input = nullptr;
uint8_t row_[kMax + 1];    // a line as listed: number, indentation, text
uint8_t work_[kMax + 1];   // the line the tokenizer works on
uint8_t typed_[kMax + 1];  // the same before the tokenizer lower-cases it

Context& C() { return *interp.ctx; }
bool on_screen() { return the_input->echoes(); }
ScreenEditor* screen() { return on_screen() ? ScreenEditor::current() : nullptr; }

void write(const uint8_t* t, size_t n) { input_write(C(), t, n); }
void line_end() {
  static const uint8_t kCrLf[2] = {kCr, kLf};
  write(kCrLf, 2);
}

enum class Outcome : uint8_t { kNext, kImmediate, kStop };

// The row of line `number` as LIST shows it in row_; false when there is
// no such line. `text_at`: where the text begins behind the number and the
// indentation.
bool listed_row(Lister& lister, uint16_t number, uint32_t& n, uint32_t& text_at) {
  const LineIndent at = find_line_and_indentation(C(), number);
  if (!at.equal || !walkable_record(C(), at.record)) return false;
  const std::span<const uint8_t> text = lister.list_line(at.record);
  text_at = uint32_t(row_prefix(number, std::min<uint16_t>(at.indent, 255), true, row_));
  const uint32_t m = std::min<uint32_t>(uint32_t(text.size()), kMax - text_at);
  std::memcpy(row_ + text_at, text.data(), m);
  n = text_at + m;
  return true;
}

// The line in work_ tokenized as a typed one.
Outcome submit(Lister& lister, uint32_t n, bool& refused, uint32_t& offset) {
  refused = false;
  std::memcpy(typed_, work_, n);
  work_[n] = kCr;
  const LineResult line = tokenize_line(C(), work_, n, 0);
  switch (line.kind) {
    case LineKind::kRefused:
      if (!on_screen()) {
        write(typed_, n);
        line_end();
      }
      if (line.failure.number == kErrProgramTooBig) report_error(kErrProgramTooBig);
      print_error_line(line.failure.number, interp.host.bell);
      line_end();
      refused = true;
      offset = line.failure.offset;
      return Outcome::kNext;
    case LineKind::kGreeting:
      return Outcome::kNext;
    case LineKind::kImmediate:
      if (!on_screen()) {
        write(typed_, n);
        line_end();
      }
      return Outcome::kImmediate;
    case LineKind::kProgramLine:
      break;
  }
  if (store_line(C()) != StoreResult::kDone) report_error(kErrProgramTooBig);
  Segment w = C().work;
  const uint8_t mode = w.byte(ws::kMode);
  w.set_byte(ws::kMode, ws::kModeRelist);
  uint32_t rn = 0, text_at = 0;
  if (listed_row(lister, line.line_number, rn, text_at)) {
    the_input->relist(uint8_t(std::min<uint32_t>(text_at, 255)));
    write(row_, rn);
    line_end();
    the_input->relist(0);
  }
  w.set_byte(ws::kMode, mode);
  return Outcome::kNext;
}

// Reads the line being edited and submits it; a refused line is offered
// again on the screen.
Outcome read_and_submit(Lister& lister) {
  Segment w = C().work;
  for (;;) {
    const uint8_t mode = w.byte(ws::kMode);
    w.set_byte(ws::kMode, ws::kModeCommand);
    const LineInput::Result got = the_input->read_line();
    w.set_byte(ws::kMode, mode);
    if (got == LineInput::Result::kBreak || got == LineInput::Result::kEnd) return Outcome::kStop;
    const uint32_t n = the_input->length();
    if (got == LineInput::Result::kTooLong) {
      print_error_line(kErrTooLong, interp.host.bell);
      line_end();
      return Outcome::kNext;
    }
    std::memcpy(work_, the_input->text(), n);
    bool refused = false;
    uint32_t offset = 0;
    const Outcome o = submit(lister, n, refused, offset);
    if (!refused || !on_screen()) return o;
    the_input->refused(offset);
  }
}

// The end of the command: the break flags cleared; the record it came in
// has been overwritten by the lines it took, so it returns as the return
// record does.
[[noreturn]] void finish(Regs r) {
  Segment w = C().work;
  w.set_byte(ws::kRunFlags, uint8_t(w.byte(ws::kRunFlags) & ~ws::kRunBreak));
  w.set_byte(ws::kStatus, uint8_t(w.byte(ws::kStatus) & ~ws::kStatusBreakPressed));
  w.set_word(ws::kOperandStackBase, uint16_t(r.sp));
  throw Stopped{};
}

// An immediate line submitted: it runs at once in place of the command.
Regs run_submitted(Regs r) { return line_start(Regs{prog::kLineRecordBuffer, r.sp}); }

// The stored line numbers of the command's ranges, in program order.
struct RangeWalk {
  unsigned range = 0;
  uint32_t next = 0;  // the next number to look for; 0: the range's first
  bool step(uint16_t& number) {
    Segment w = C().work;
    const unsigned count = std::min<unsigned>(w.byte(ws::kRangeCount), ws::kMaxRanges);
    while (range < count) {
      const uint16_t first = w.word(uint16_t(ws::kRanges + 4 * range));
      const uint16_t last = w.word(uint16_t(ws::kRanges + 4 * range + 2));
      const uint32_t from = std::max<uint32_t>(next, first);
      if (from <= last && from <= 9999) {
        const LineIndent at = find_line_and_indentation(C(), uint16_t(from));
        if (walkable_record(C(), at.record)) {
          const uint16_t n = line_number(C().program, at.record);
          if (n <= last) {
            number = n;
            next = uint32_t(n) + 1;
            return true;
          }
        }
      }
      ++range;
      next = 0;
    }
    return false;
  }
};

Regs edit_command(Regs r) {
  Lister lister(C());
  RangeWalk walk;
  uint16_t number = 0;
  while (walk.step(number)) {
    uint32_t n = 0, text_at = 0;
    if (!listed_row(lister, number, n, text_at)) continue;
    // The cursor on the blank after the number.
    the_input->offer_row(row_, n, 4);
    const Outcome o = read_and_submit(lister);
    if (o == Outcome::kStop) break;
    if (o == Outcome::kImmediate) return run_submitted(r);
  }
  finish(r);
}

// The first occurrence of `what` in text[from, n), or -1.
int64_t search(const uint8_t* text, uint32_t n, uint32_t from, const uint8_t* what, uint32_t m) {
  if (m == 0 || m > n) return -1;
  for (uint32_t i = from; i + m <= n; ++i)
    if (std::memcmp(text + i, what, m) == 0) return i;
  return -1;
}

// CHANGE's question: Enter, N (or n), Esc, or the break key / the end of
// the input (kBreakChar); other keys are ignored.
int answer() {
  for (;;) {
    const int c = read_key_char(C(), true);
    if (c < 0 || c == kBreakChar) return kBreakChar;
    if (c == 0) {
      read_key_char(C(), true);  // an extended key
      continue;
    }
    if (c == kCr || c == 'N' || c == 'n' || c == kEsc) return c;
  }
}

template <bool kChange>
Regs search_command(Regs r) {
  Segment w = C().work;
  uint8_t old_text[kSearchCapacity], new_text[kSearchCapacity];
  const uint32_t old_n = std::min<uint32_t>(w.byte(ws::kCommandText), kSearchCapacity);
  const uint32_t new_n = std::min<uint32_t>(w.byte(ws::kCommandText2), kSearchCapacity);
  std::memcpy(old_text, w.bytes(uint16_t(ws::kCommandText + 1)), old_n);
  std::memcpy(new_text, w.bytes(uint16_t(ws::kCommandText2 + 1)), new_n);
  Lister lister(C());
  RangeWalk walk;
  uint16_t number = 0;
  while (walk.step(number)) {
    uint32_t from = 0;       // in the listed text
    bool standing = false;   // the line is shown and was left as it was (N)
    uint32_t n = 0, text_at = 0;
    for (;;) {
      if (!listed_row(lister, number, n, text_at)) break;
      const int64_t found = search(row_ + text_at, n - text_at, from, old_text, old_n);
      if (found < 0) break;
      const uint32_t at = text_at + uint32_t(found);
      Outcome o = Outcome::kNext;
      if (!kChange) {
        the_input->offer_row(row_, n, at);
        o = read_and_submit(lister);
        from = uint32_t(found) + old_n;
        standing = false;
      } else {
        ScreenEditor* s = screen();
        if (s != nullptr) {
          s->offer_row(row_, n, at);
          s->mark(old_n, true);
        }
        const int c = answer();
        if (s != nullptr) s->mark(old_n, false);
        if (c == kBreakChar) {
          if (s != nullptr) s->driver().new_line();
          finish(r);
        }
        if (c == 'N' || c == 'n') {
          if (s != nullptr) s->driver().line_end();
          standing = true;
          from = uint32_t(found) + old_n;
          continue;
        }
        if (c == kEsc) {
          the_input->offer_row(row_, n, at);
          o = read_and_submit(lister);
          from = uint32_t(found) + old_n;
        } else {
          // Enter: the new text in place of the occurrence, the line taken.
          uint32_t m = 0;
          std::memcpy(work_, row_, at);
          m = at;
          std::memcpy(work_ + m, new_text, std::min<uint32_t>(new_n, kMax - m));
          m = std::min<uint32_t>(m + new_n, kMax);
          const uint32_t rest = std::min<uint32_t>(n - at - old_n, kMax - m);
          std::memcpy(work_ + m, row_ + at + old_n, rest);
          m += rest;
          if (s != nullptr) {
            s->offer_row(work_, m, std::min<uint32_t>(at + new_n, m));
            s->take_now();
            m = s->length();
            std::memcpy(work_, s->text(), m);
          }
          bool refused = false;
          uint32_t offset = 0;
          o = submit(lister, m, refused, offset);
          if (refused && on_screen()) {
            the_input->refused(offset);
            o = read_and_submit(lister);
          }
          from = uint32_t(found) + new_n;
        }
        standing = false;
      }
      if (o == Outcome::kStop) finish(r);
      if (o == Outcome::kImmediate) return run_submitted(r);
    }
    if (standing) {
      // The line stays as shown; the next one goes below it.
      if (ScreenEditor* s = screen()) {
        ScreenDriver& d = s->driver();
        d.set_cursor(d.line_last_row(d.row()), d.window().left);
        d.new_line();
      } else {
        write(row_, n);
        line_end();
      }
    }
  }
  finish(r);
}

}  // namespace

void attach_edit_commands(LineInput& input) {
  the_input = &input;
  set_extended_handler(ext::kEdit, edit_command);
  set_extended_handler(ext::kFind, search_command<false>);
  set_extended_handler(ext::kChange, search_command<true>);
  // On the screen the key line follows the mode as an immediate line starts.
  interp.host.execution_starts = [] {
    if (ScreenEditor* editor = ScreenEditor::current()) editor->update_key_line();
  };
}

}  // namespace quelm
