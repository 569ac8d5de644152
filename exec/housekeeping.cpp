/*
 * Handlers for the commands that manage the stored program and the session, together with the
 * record work behind them. A handler takes its arguments from workspace fields, the program byte
 * at its position or the string on top of the stack, and leaves through statement_end or by
 * throwing Stopped. Renumbering first measures a run of records, then checks it against the other
 * lines, and finally rewrites the numbers and swaps adjacent blocks in place. The session flag and
 * the start-up callbacks are shared by the handlers and the public functions.
 */
#include "exec/housekeeping.h"

#include <algorithm>

#include "core/free_space.h"
#include "core/program.h"
#include "env/dos/dos.h"
#include "errors/messages.h"
#include "errors/raise.h"
#include "exec/handlers.h"
#include "exec/run.h"
#include "io/channels.h"
#include "io/print.h"

namespace quelm {

namespace {

constexpr uint8_t kErrInsufficientMemory = 18;
constexpr uint8_t kErrDestinationLines = 107;  // "There are lines in the destination range"
constexpr uint8_t kErrNumbersExceed = 111;     // "Line numbers will exceed 9999"
constexpr uint8_t kMsgSizeHeading = 247;
constexpr uint8_t kMsgSizeProgram = 248;
// 128 paragraphs of 16 bytes, so 2048 bytes must be free in one block.
constexpr uint16_t kPassMinimumParagraphs = 128;
constexpr uint16_t kPassMaxText = 110;

// The callbacks stay null until set_housekeeping_host runs, so they are tested before each call.
HousekeepingHost host;
bool bye = false;

Context& ctx() { return *interp.ctx; }

// The range pairs of the command line: the whole program when none was given.
template <typename F>
void for_each_range(F f) {
  const Segment w = interp.work;
  const uint8_t options = w.byte(ws::kCommandOptions);
  if (options & ws::kCommandNoRange) return f(uint16_t(1), uint16_t(9999));
  // The stored count is capped so that the loop cannot read past the range table.
  const unsigned count = std::min<unsigned>(w.byte(ws::kRangeCount), ws::kMaxRanges);
  for (unsigned i = 0; i < count; ++i)
    f(w.word(uint16_t(ws::kRanges + 4 * i)), w.word(uint16_t(ws::kRanges + 4 * i + 2)));
}

Regs auto_command(Regs r) {
  Segment w = interp.work;
  w.set_word(ws::kAutoNext, w.word(ws::kCommandStart));
  w.set_word(ws::kAutoStep, w.word(ws::kCommandStep));
  return statement_end(r);
}

Regs del_command(Regs r) {
  for_each_range([](uint16_t a, uint16_t b) { delete_range(ctx(), a, b); });
  return statement_end(r);
}

// The start is carried from range to range: with start 10, step 10 and three lines in the first
// range, the second range begins at 40.
Regs renum_command(Regs r) {
  const Segment w = interp.work;
  uint32_t start = w.word(ws::kCommandStart);
  const uint16_t step = w.word(ws::kCommandStep);
  for_each_range([&](uint16_t a, uint16_t b) { start = renumber_range(ctx(), a, b, start, step); });
  return statement_end(r);
}

// The operand is one byte behind the code; a nonzero value is stored as 1, and the position moves
// past it.
Regs setexec_command(Regs r) {
  interp.work.set_byte(ws::kSetexec, interp.prog.byte(uint16_t(r.pos)) ? 1 : 0);
  return statement_end(Regs{uint16_t(r.pos + 1), r.sp});
}

Regs size_command(Regs r) {
  const FreeSpace space = measure_free_space(ctx(), interp.dos->memory(), host.free_at_start);
  write_message(kMsgSizeHeading);
  const SpaceLine* lines[3] = {&space.program, &space.variables, &space.other};
  for (uint8_t i = 0; i < 3; ++i) {
    write_message(uint8_t(kMsgSizeProgram + i));
    char numbers[kSpaceLineWidth];
    format_space_line(*lines[i], numbers);
    write_text(reinterpret_cast<const uint8_t*>(numbers), kSpaceLineWidth);
    write_line_end();
  }
  return statement_end(r);
}

Regs new_command(Regs r) {
  const bool running = interp.work.byte(ws::kMode) == ws::kModeRunning;
  new_program(ctx());
  // As a statement of a program: back to the command level, no message.
  if (running) throw Stopped{};
  // The stack base is read after the clearing, so the old stack top is not carried over.
  return statement_end(Regs{r.pos, interp.work.word(ws::kOperandStackBase)});
}

Regs main_command(Regs r) {
  if (interp.host.leave_external_contexts != nullptr) interp.host.leave_external_contexts();
  Segment w = interp.work;
  w.set_byte(ws::kStatus, uint8_t(w.byte(ws::kStatus) | ws::kStatusCannotContinue));
  return statement_end(r);
}

Regs bye_command(Regs r) {
  // Set before the throw, and kept until reset_session_end, so the caller can tell this stop from
  // an ordinary one.
  bye = true;
  interp.work.set_word(ws::kOperandStackBase, uint16_t(r.sp));
  throw Stopped{};
}

Regs pass_statement(Regs r) {
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  // Drops the string from the stack; its characters are still read below through chars.
  r.sp = chars;
  Dos& dos = *interp.dos;
  // Checked before event 9, so this error cannot leave that event without its matching event 10.
  if (dos.memory().largest_free() < kPassMinimumParagraphs) raise_error(kErrInsufficientMemory);
  package_event(9);
  const PassCommand command = pass_command(interp.work.bytes(chars), n);
  if (host.flush_output != nullptr) host.flush_output();
  const uint16_t e = dos.execute(command.text, command.direct);
  package_event(10);
  if (host.fetch_national_tables != nullptr) host.fetch_national_tables();
  // Raised last, so event 10 and the table fetch also happen when the execution failed.
  if (e != 0) raise_file_error(uint8_t(e), 0);
  return statement_end(r);
}

void reverse(uint8_t* p, uint32_t n) {
  // j is one past the upper byte; testing i + 1 < j ends at once for n of 0 or 1, without unsigned
  // wrap.
  for (uint32_t i = 0, j = n; i + 1 < j; ++i, --j) std::swap(p[i], p[j - 1]);
}

}  // namespace

void set_housekeeping_host(const HousekeepingHost& h) { host = h; }

bool session_ended() { return bye; }
void reset_session_end() { bye = false; }

void new_program(Context& c) {
  close_file_channels(c.work, *interp.dos);
  end_output_selection(c);
  if (interp.host.end_select_input != nullptr) interp.host.end_select_input();
  if (interp.host.leave_external_contexts != nullptr) interp.host.leave_external_contexts();
  clear_program(c);
  package_event(2);
}

// With a = 2 and b = 3, 12345 becomes 21543 after the first two reversals and 34512 after the
// third. No buffer is needed.
void exchange_blocks(uint8_t* p, uint32_t a, uint32_t b) {
  reverse(p, a);
  reverse(p + a, b);
  reverse(p, a + b);
}

uint32_t renumber_range(Context& c, uint16_t first, uint16_t last, uint32_t start, uint16_t step) {
  Segment p = c.program;
  // 1. The lines of the range: one run of records.
  const uint16_t from = find_line(c, first).record;
  uint16_t to = from;
  uint32_t count = 0;
  while (!is_end_record(p, to) && line_number(p, to) <= last) {
    to = next_record(p, to);
    ++count;
  }
  if (count == 0) return start;
  // Three lines from 100 in steps of 10 end at 120. The arithmetic is 32 bits wide so that large
  // steps reach the limit check, and the return above keeps count - 1 from wrapping.
  const uint32_t new_last = start + (count - 1) * uint32_t(step);
  if (new_last > 9999) raise_error(kErrNumbersExceed);
  // 2.
  c.work.set_byte(ws::kStatus, uint8_t(c.work.byte(ws::kStatus) | ws::kStatusModified | ws::kStatusCannotContinue));
  // 3. Only the lines outside the range count; the first one numbered above
  // the new numbers is where the block goes.
  uint16_t before = 0;  // first line in front of the range numbered above start
  uint16_t after = 0;   // first line behind the range numbered above new_last
  for (uint16_t rec = prog::kProgramArea; !is_end_record(p, rec); rec = next_record(p, rec)) {
    if (rec >= from && rec < to) continue;
    const uint16_t n = line_number(p, rec);
    if (n >= start && n <= new_last) raise_error(kErrDestinationLines);
    if (rec < from && n > new_last && before == 0) before = rec;
    if (rec >= to && n > new_last && after == 0) after = rec;
  }
  if (after == 0) after = end_record(c);
  // 4. The new numbers, then the block to its place.
  uint32_t n = start;
  // Done before the exchange, while from and to still bound the block.
  for (uint16_t rec = from; rec < to; rec = next_record(p, rec), n += step) p.set_word(rec, uint16_t(n));
  if (before != 0) {
    exchange_blocks(p.bytes(before), uint32_t(from - before), uint32_t(to - from));
  } else if (after > to) {
    exchange_blocks(p.bytes(from), uint32_t(to - from), uint32_t(after - to));
  }
  return new_last + step;
}

PassCommand pass_command(const uint8_t* text, uint16_t n) {
  // The cut comes first, so a leading ">" counts toward the 110 characters.
  if (n > kPassMaxText) n = kPassMaxText;
  PassCommand c;
  if (n == 0 || text[0] != '>') {
    c.text.assign(reinterpret_cast<const char*>(text), n);
    return c;
  }
  c.direct = true;
  uint16_t i = 1;
  while (i < n && text[i] == ' ') ++i;
  // The word ends at a blank or comma, which stays as the start of the tail: "> PROG,X" gives
  // "PROG,X".
  const uint16_t word = i;
  while (i < n && text[i] != ' ' && text[i] != ',') ++i;
  c.text.assign(reinterpret_cast<const char*>(text + word), i - word);
  if (i < n) {
    c.text.append(reinterpret_cast<const char*>(text + i), n - i);
  } else {
    // A word without a tail gets one blank, so ">PROG" gives "PROG " and ">" alone gives a single
    // blank.
    c.text += ' ';
  }
  return c;
}

void install_housekeeping_handlers() {
  Handler* x = extended_handlers;
  x[ext::kAuto] = auto_command;
  x[ext::kDel] = del_command;
  x[ext::kRenum] = renum_command;
  x[ext::kSetexec] = setexec_command;
  x[ext::kSize] = size_command;
  x[ext::kNew] = new_command;
  x[ext::kMain] = main_command;
  x[ext::kBye] = bye_command;
  x[ext::kPass] = pass_statement;
}

}  // namespace quelm
