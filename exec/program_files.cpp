/*
 * Moves programs between memory and files on behalf of the extended commands and statements. A
 * handler builds a file name, opens or creates the file through TempFile, passes the handle to a
 * reader or writer, and closes it explicitly so that errors on closing are still raised. Control
 * then goes on by statement_end, by a fresh start of the program, or by throwing Stopped. The
 * handlers share the global interpreter, the work segment's command fields and the cleared flag.
 * attach_program_files connects them, and run_program_from_startup calls it before it executes its
 * prepared line.
 */
#include "exec/program_files.h"

#include <cstring>

#include "core/program.h"
#include "env/dos/dos.h"
#include "env/startup.h"
#include "errors/messages.h"
#include "errors/raise.h"
#include "exec/attach.h"
#include "exec/handlers.h"
#include "exec/housekeeping.h"
#include "exec/procedures.h"
#include "exec/run.h"
#include "front/lister.h"
#include "front/scan.h"
#include "io/channels.h"
#include "io/console_output.h"
#include "io/file_names.h"
#include "io/safe_replace.h"
#include "io/save_file.h"
#include "io/text_program.h"

namespace quelm {

namespace {

// Null until attach_program_files runs. It is borrowed, so the Startup has to outlive every use of
// national_tables.
Startup* startup_in_use = nullptr;
// The program was cleared by the load under way: what fails now has no
// line of the old program left to name.
bool cleared = false;

Context& ctx() { return *interp.ctx; }
Dos& dos() { return *interp.dos; }

// Runs as the hook set by set_before_clear and is also called directly by enter_command. The flag
// it sets is what chain_statement tests when a load fails.
void before_clear() {
  cleared = true;
  if (interp.host.leave_external_contexts != nullptr) interp.host.leave_external_contexts();
}

// The one file of a command, in the temporary slot until it is closed.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Covers the ways out by exception. After close() reading_ is already false, so a read handle is
  // not closed twice.
  ~TempFile() {
    if (reading_) dos().close(handle_);
    replace_.abandon(dos());
    interp.work.set_word(ws_io::kTempHandle1, channel::kClosed);
  }

  // If the open fails, reading_ is still false, and the destructor does not close a handle that
  // was not obtained.
  uint16_t open_for_reading(const FileName& name) {
    if (uint16_t e = dos().open(name.c_str(), 0, handle_)) raise_file_error(uint8_t(e), 0);
    reading_ = true;
    interp.work.set_word(ws_io::kTempHandle1, handle_);
    return handle_;
  }
  // reading_ stays false here: the written file's handle belongs to replace_, which either commits
  // or abandons it.
  uint16_t create(const FileName& name) {
    if (uint16_t e = replace_.create(dos(), name.c_str(), handle_)) raise_file_error(uint8_t(e), 0);
    interp.work.set_word(ws_io::kTempHandle1, handle_);
    return handle_;
  }
  // The normal end of a command. A failed commit raises an error, which the destructor could not
  // do. commit() also runs after a read, when nothing was created, and loading relies on it
  // returning 0 then.
  void close() {
    interp.work.set_word(ws_io::kTempHandle1, channel::kClosed);
    if (reading_) {
      reading_ = false;
      dos().close(handle_);
    }
    if (uint16_t e = replace_.commit(dos())) raise_file_error(uint8_t(e), 0);
  }

 private:
  SafeReplace replace_;
  uint16_t handle_ = 0;
  bool reading_ = false;
};

// The file name the command line left in the command text field.
FileName command_file(const char* extension) {
  // The field is a length byte followed by the characters, hence the + 1 for the text.
  const Segment w = interp.work;
  return normalise_file_name(w.bytes(uint16_t(ws::kCommandText + 1)), w.byte(ws::kCommandText), extension);
}

void set_exit_code(uint8_t code) {
  if (interp.host.exit_code != nullptr) *interp.host.exit_code = code;
}

// LOAD steps 1-11 from the named file.
void load_file(const FileName& name, bool unbind) {
  // Reset for each load, so that the flag tells about this load and not an earlier one.
  cleared = false;
  TempFile file;
  const uint16_t handle = file.open_for_reading(name);
  read_save_file(ctx(), dos(), handle, unbind);
  file.close();
}

Regs save_command(Regs r) {
  const FileName name = command_file(extension::kProgram);
  TempFile file;
  // If writing throws, close() is skipped and the destructor abandons the new file instead of
  // committing it.
  write_save_file(ctx(), dos(), file.create(name));
  file.close();
  return statement_end(r);
}

Regs load_command(Regs r) {
  load_file(command_file(extension::kProgram), true);
  // The stack pointer is taken from the work segment after the load; r.sp dates from before it.
  return statement_end(Regs{r.pos, interp.work.word(ws::kOperandStackBase)});
}

Regs run_file_command(Regs r) {
  // Files are closed before the program file is opened, so they are closed even when the load then
  // fails.
  if (interp.host.close_all_files != nullptr) interp.host.close_all_files();
  load_file(command_file(extension::kProgram), true);
  return extended_handlers[ext::kRun](r);
}

// CHAIN name$: LOAD, then RUN's clear, scan and start, files kept open.
Regs chain_statement(Regs r) {
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  const FileName name = normalise_file_name(interp.work.bytes(chars), n, extension::kProgram);
  try {
    load_file(name, true);
  } catch (Failure& f) {
    // A failure before the clear, such as a file that cannot be opened, goes on unchanged, since
    // the chaining line still exists.
    if (!cleared) throw;
    // Nothing of the chaining program is left to name in the report.
    interp.work.set_byte(ws::kMode, ws::kModeImmediate);
    f.offset = prog::kLineRecordBuffer;
    throw;
  }
  Context& c = ctx();
  Segment w = interp.work;
  runtime_clear(c);
  set_exit_code(0);
  package_event(3);
  structure_scan(c);
  // Set only after structure_scan has returned; a failure in the scan leaves the function before
  // this line.
  w.set_byte(ws::kMode, ws::kModeRunning);
  package_event(4);
  w.set_byte(ws::kPendingError, 0);
  w.set_byte(ws::kStatus, 0);
  w.set_byte(ws::kRunFlags, 0);
  // Execution begins at the first line with the operand stack at its base, so nothing returns to
  // the statement after CHAIN.
  return line_start(Regs{prog::kProgramArea, w.word(ws::kOperandStackBase)});
}

Regs list_file_command(Regs r) {
  // This option bit also selects the default extension of the file name.
  const bool display = interp.work.byte(ws::kCommandOptions) & ws::kCommandNoLineNumbers;
  const FileName name = command_file(display ? extension::kDisplay : extension::kListing);
  TempFile file;
  Lister lister(ctx());
  list_to_handle(ctx(), lister, dos(), file.create(name));
  file.close();
  return statement_end(r);
}

// A refused text line: shown with its message; without the screen editor
// there is no correction, and the reading goes on with the next line.
TextEntryHost::Correction show_refused(void*, uint8_t* text, uint16_t& length, const Failure& failure) {
  // Ends a partly written line first, without adding an empty one when the output is already at a
  // line start.
  if (!output_at_line_start()) write_line_end();
  write_text(text, length);
  write_line_end();
  write_message(failure.number);
  if (interp.host.bell) {
    static const uint8_t kBell = 7;
    write_text(&kBell, 1);
  }
  write_line_end();
  return TextEntryHost::Correction::kSkip;
}

void numbers_exceeded(void*) {
  if (!output_at_line_start()) write_line_end();
  write_message(111);
  write_line_end();
}

// Entering text may change the mode, so it is saved and put back on both ways out. After a failure
// the numbering byte is cleared as well, so that no text entry seems to be under way.
void read_text(uint16_t handle, uint8_t numbering, uint16_t start, uint16_t step) {
  TextLineReader reader(dos(), handle);
  const uint8_t mode = interp.work.byte(ws::kMode);
  try {
    enter_text(ctx(), reader, numbering, start, step, TextEntryHost{nullptr, show_refused, numbers_exceeded});
  } catch (...) {
    interp.work.set_byte(ws::kMode, mode);
    interp.work.set_byte(ws::kTextEntryNumbering, 0);
    throw;
  }
  interp.work.set_byte(ws::kMode, mode);
}

// The lines read went through the line record buffer, where the command's
// own line stood: back to the command level as its return record would.
[[noreturn]] void back_to_command() { throw Stopped{}; }

Regs enter_command(Regs) {
  TempFile file;
  const uint16_t handle = file.open_for_reading(command_file(extension::kListing));
  // The file is already open at this point, so a name that cannot be opened leaves the old program
  // in memory.
  before_clear();
  clear_program(ctx());
  read_text(handle, 2, 1, 1);
  file.close();
  back_to_command();
}

// Unlike enter_command this does not clear the program first; start and step come from the command
// fields.
Regs merge_command(Regs r) {
  const Segment w = interp.work;
  const uint16_t start = w.word(ws::kCommandStart);
  const uint16_t step = w.word(ws::kCommandStep);
  TempFile file;
  read_text(file.open_for_reading(command_file(extension::kListing)), 1, start, step);
  file.close();
  // Throwing Stopped discards r, so the stack pointer is kept in the work segment.
  interp.work.set_word(ws::kOperandStackBase, uint16_t(r.sp));
  back_to_command();
}

void install_program_file_handlers() {
  Handler* x = extended_handlers;
  x[ext::kSave] = save_command;
  x[ext::kLoad] = load_command;
  x[ext::kRunFile] = run_file_command;
  x[ext::kChain] = chain_statement;
  x[ext::kListFile] = list_file_command;
  x[ext::kEnter] = enter_command;
  x[ext::kMerge] = merge_command;
}

// The housekeeping hook takes no argument, so the Startup is reached through the static pointer.
void national_tables() {
  if (startup_in_use != nullptr) startup_in_use->fetch_national_tables();
}

}  // namespace

ExternalArea load_external_program(const uint8_t* name, uint16_t n) {
  const FileName file = normalise_file_name(name, n, extension::kExternal);
  TempFile temp;
  // The area read is a memory block of its own. On success the caller takes it over; if closing
  // fails, no caller would learn its segment, so it is freed here.
  const ExternalArea area = read_external_area(ctx(), dos(), temp.open_for_reading(file));
  try {
    temp.close();
  } catch (...) {
    dos().memory().free(area.segment);
    throw;
  }
  return area;
}

// The EXTERNAL procedure call's reader: the program file into its own block.
ExternalBlock external_program_block(Context&, std::span<const uint8_t> name) {
  const ExternalArea area = load_external_program(name.data(), uint16_t(name.size()));
  ExternalBlock b;
  b.segment = area.segment;
  b.top = area.top;
  b.name_start = area.name_start;
  b.name_end = area.name_end;
  b.protection = area.protection;
  return b;
}

// Keeps the address of startup, while free_at_start is read once, at this call.
void attach_program_files(Startup& startup) {
  set_external_loader(external_program_block);
  startup_in_use = &startup;
  set_before_clear(before_clear);
  HousekeepingHost h;
  h.free_at_start = startup.settings().free_at_start;
  h.fetch_national_tables = national_tables;
  h.flush_output = [] { io_console().flush(); };
  set_housekeeping_host(h);
  install_housekeeping_handlers();
  install_program_file_handlers();
}

void run_program_from_startup(Startup& startup, const std::string& file) {
  StartupSettings& s = startup.settings();
  const bool command_line = s.program_name.has_value();
  attach_interpreter(startup.context(), startup.dos(),
                     {&s.exit_code, command_line, s.bell(), s.output_redirected, s.input_redirected});
  interp.host.reset_window = startup.hooks().reset_text_window;
  attach_program_files(startup);
  // The line RUN "file" in the line record buffer, the return record behind it.
  Segment p = startup.context().program;
  Segment w = startup.context().work;
  // The length has to fit in one byte, so a longer name is cut to 255 characters.
  const size_t n = std::min<size_t>(file.size(), 255);
  w.set_byte(ws::kCommandText, uint8_t(n));
  std::memcpy(w.bytes(uint16_t(ws::kCommandText + 1)), file.data(), n);
  // Two records of five bytes each. The first reaches run_file_command, which finds the name
  // through command_file in the text field filled above.
  const uint8_t line[] = {0, 0, 5, code::kExtended, ext::kRunFile, 0, 0, 5, code::kExtended, ext::kReturnToCommand};
  std::memcpy(p.bytes(prog::kLineRecordBuffer), line, sizeof line);
  execute_immediate();
  w.set_byte(ws::kMode, ws::kModeCommand);
  // Read after the run has stopped, to tell start-up whether the session is to end.
  s.session_over = session_ended();
}

}  // namespace quelm
