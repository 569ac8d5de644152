#include "env/startup.h"

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "core/build_config.h"
#include "core/program.h"
#include "core/workspace.h"
#include "env/break_handler.h"
#include "errors/message_file.h"
#include "errors/messages.h"
#include "front/keyword_file.h"
#include "front/keywords.h"
#include "front/letter_case.h"

namespace quelm {

namespace {

constexpr uint32_t kFileLimit = 0x10000;  // files must stay below 64 KB
constexpr uint8_t kErrorNotImplemented = 57;
constexpr uint16_t kEquipmentCoprocessor = 0x0002;

Startup* running = nullptr;

// The built-in tables are part of the load image: the keyword table at the
// end of the code, the message table at the start of the table space.
void place_builtin_tables(Segment image) {
  std::span<const uint8_t> keywords = builtin_keyword_table();
  std::span<const uint8_t> messages = builtin_message_table();
  static_assert(load_image::kBuiltinTableSpace == kBuiltinTableSpace);
  std::memcpy(image.bytes(0), keywords.data(), std::min<size_t>(keywords.size(), load_image::kBuiltinKeywordRoom));
  std::memcpy(image.bytes(load_image::kMessageTableOffset), messages.data(),
              std::min<size_t>(messages.size(), load_image::kBuiltinTableSpace));
}

// The strings of the environment block in order, as many as fit.
std::vector<std::string_view> environment_strings(const char* const* environment) {
  std::vector<std::string_view> strings;
  uint32_t used = 1 + 2 + uint32_t(load_image::kProgramPath.size()) + 1;
  for (const char* const* e = environment; e != nullptr && *e != nullptr; ++e) {
    std::string_view s(*e);
    if (used + s.size() + 1 > load_image::kMaxEnvironment) continue;
    used += uint32_t(s.size() + 1);
    strings.push_back(s);
  }
  return strings;
}

uint16_t environment_paragraphs(const std::vector<std::string_view>& strings) {
  uint32_t bytes = 1 + 2 + uint32_t(load_image::kProgramPath.size()) + 1;
  for (std::string_view s : strings) bytes += uint32_t(s.size() + 1);
  return uint16_t((bytes + 15) / 16);
}

void write_environment(Segment block, const std::vector<std::string_view>& strings) {
  uint16_t at = 0;
  for (std::string_view s : strings) {
    std::memcpy(block.bytes(at), s.data(), s.size());
    at = uint16_t(at + s.size());
    block.set_byte(at++, 0);
  }
  block.set_byte(at++, 0);
  block.set_word(at, 1);
  at = uint16_t(at + 2);
  std::memcpy(block.bytes(at), load_image::kProgramPath.data(), load_image::kProgramPath.size());
  block.set_byte(uint16_t(at + load_image::kProgramPath.size()), 0);
}

void write_psp(Segment psp, uint16_t environment_segment, std::string_view tail) {
  psp.set_byte(0, 0xCD);  // INT 20h, as every PSP begins
  psp.set_byte(1, 0x20);
  psp.set_word(load_image::psp::kMemoryTop, pc::kConventionalTop);
  psp.set_word(load_image::psp::kEnvironment, environment_segment);
  size_t n = std::min<size_t>(tail.size(), load_image::psp::kMaxTail);
  psp.set_byte(load_image::psp::kTailLength, uint8_t(n));
  std::memcpy(psp.bytes(load_image::psp::kTail), tail.data(), n);
  psp.set_byte(uint16_t(load_image::psp::kTail + n), '\r');
}

}  // namespace

std::optional<SegmentSplit> split_memory(uint16_t largest, uint16_t dsize, uint16_t psize) {
  if (largest < kMinimumFreeParagraphs) return std::nullopt;
  uint16_t available = uint16_t(largest - kKeptFreeParagraphs);
  uint32_t wanted = uint32_t(dsize) + psize;
  if (wanted <= available) return SegmentSplit{uint16_t(wanted), dsize, psize};
  uint16_t program = uint16_t(available / 2);
  return SegmentSplit{available, program, uint16_t(available - program)};
}

bool allocate_segments(Machine& machine, MemoryArena& arena, uint16_t dsize, uint16_t psize, Context& context) {
  std::optional<SegmentSplit> split = split_memory(arena.largest_free(), dsize, psize);
  if (!split) return false;
  uint16_t block = 0, largest = 0;
  if (arena.allocate(split->block, block, largest) != 0) return false;
  context.machine = &machine;
  context.program = machine.segment(block);
  context.work = machine.segment(uint16_t(block + split->program));
  // Every header field starts at zero; the program store sets the tops and
  // the fields whose first value is not zero, and clears the program.
  context.work.fill(0, 0, ws::kHeaderSize);
  initialize_workspace(context, split->program, split->workspace);
  return true;
}

std::string message_lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    if (line.empty()) {
      text += '\n';
    } else {
      text += line;
      text += "\r\n";
    }
  }
  return text;
}

std::string banner_text() {
  return message_lines({kCoprocessor ? "QUELM87 Version 2.20" : "QUELM Version 2.20",
                        "Structured line-numbered programming system. Free software."});
}

Startup* Startup::current() { return running; }

std::optional<std::string_view> Startup::env(std::string_view name) const {
  return environment_value(environment_, name);
}

void Startup::write(std::string_view text) {
  if (hooks_.screen_write && !settings_.output_redirected) return hooks_.screen_write(*this, text);
  // Messages longer than one DOS transfer do not occur; a long text is
  // still written in pieces.
  while (!text.empty()) {
    uint16_t n = uint16_t(std::min<size_t>(text.size(), 0xFFFF)), count = 0;
    if (dos_.write(1, reinterpret_cast<const uint8_t*>(text.data()), n, count) != 0 || count == 0) return;
    text.remove_prefix(count);
  }
}

void Startup::stop(std::initializer_list<std::string_view> lines) {
  write(message_lines(lines));
  throw Stop{};
}

int Startup::run(std::string_view tail, const char* const* environment) {
  environment_ = environment;
  tail_ = tail;
  settings_ = StartupSettings{};
  running = this;
  bool started = false;
  try {
    // 1. The load image: the system owns all free memory for now. The
    // system package is the only package until the binder links more.
    lay_out_memory();
    // Messages follow the console test of step 15 from the first one on.
    detect_console();
    // 2-3.
    if (hooks_.screen_start) hooks_.screen_start(*this);
    // 4.
    check_dos_version();
    check_coprocessor();
    // 5.
    take_vectors();
    // 6-7.
    parse_command();
    if (settings_.parameter_text == "%") {
      write(banner_text());
      throw Stop{};
    }
    // 8.
    if (hooks_.screen_mode) hooks_.screen_mode(*this);
    // 9-11.
    open_package_files();
    open_table_files();
    shrink_own_block();
    // 12.
    if (hooks_.keyboard_start) hooks_.keyboard_start(*this);
    // 13.
    load_packages();
    // 14-16.
    allocate_interpreter_memory();
    attach_break_handler(context_.work);
    place_tables();
    // 17.
    if (hooks_.package_event) hooks_.package_event(*this, 0);
    // 18. The segments were cleared with the header; NEW's own clearing.
    clear_program(context_);
    if (hooks_.clear_as_new) hooks_.clear_as_new(*this);
    // 19.
    finish_startup();
    started = true;
    session();
  } catch (const Stop&) {
  } catch (...) {
    // A failure no part caught still restores what start-up changed.
    shut_down(started);
    running = nullptr;
    throw;
  }
  shut_down(started);
  running = nullptr;
  return settings_.exit_code;
}

void Startup::lay_out_memory() {
  std::vector<std::string_view> strings = environment_strings(environment_);
  load_image::Layout layout =
      load_image::layout_for(load_image::free_paragraphs(env("QUELMMEM")), environment_paragraphs(strings));
  MemoryArena& arena = dos_.memory();
  arena.reset(layout.arena_start, layout.arena_top);
  uint16_t largest = 0;
  // The environment block first, then the system's own block with all the
  // rest, as DOS starts a program.
  arena.allocate(layout.environment_paragraphs, settings_.environment_segment, largest);
  arena.allocate(arena.largest_free(), settings_.psp_segment, largest);
  write_environment(machine_.segment(settings_.environment_segment), strings);
  write_psp(machine_.segment(settings_.psp_segment), settings_.environment_segment, tail_);
  settings_.image_segment = load_image::image_segment(settings_.psp_segment);
  place_builtin_tables(machine_.segment(settings_.image_segment));
}

void Startup::check_dos_version() {
  settings_.dos_version = dos_.version();
  if ((settings_.dos_version & 0xFF) < 2) stop({startup_message::kDosVersion});
}

void Startup::check_coprocessor() {
  if (!kCoprocessor) return;
  // The host's floating point always answers as the coprocessor (its
  // control word is never 0); the equipment word must still report it.
  if ((machine_.bios_data().word(pc::bda::kEquipment) & kEquipmentCoprocessor) == 0)
    stop({startup_message::kCoprocessorSwitch});
}

void Startup::take_vectors() {
  settings_.saved_break_vector = dos_.get_vector(0x1B);
  settings_.saved_critical_vector = dos_.get_vector(0x24);
  uint32_t on_break = load_image::handler_vector(settings_.psp_segment, load_image::kBreakHandlerOffset);
  dos_.set_vector(0x1B, on_break);
  dos_.set_vector(0x23, on_break);
  dos_.set_vector(0x24, load_image::handler_vector(settings_.psp_segment, load_image::kCriticalHandlerOffset));
  if (kCoprocessor) {
    // Coprocessor exceptions arrive as interrupt 2.
    settings_.saved_coprocessor_vector = dos_.get_vector(0x02);
    dos_.set_vector(0x02, load_image::handler_vector(settings_.psp_segment, load_image::kCoprocessorHandlerOffset));
  }
  settings_.saved_break_checking = dos_.break_checking();
  dos_.set_break_checking(false);
  // The host's interrupt signal is the DOS Ctrl-C.
  struct sigaction on_interrupt {};
  on_interrupt.sa_handler = [](int) { ctrl_break(); };
  sigemptyset(&on_interrupt.sa_mask);
  on_interrupt.sa_flags = SA_RESTART;
  sigaction(SIGINT, &on_interrupt, &saved_interrupt_);
  vectors_taken_ = true;
}

void Startup::parse_command() {
  MergedCommandLine merged;
  switch (parse_start_command(env("QUELMINIT"), tail_, merged)) {
    case CommandLineError::kNone:
      break;
    case CommandLineError::kUsage:
      stop({startup_message::kUsageHead, "", startup_message::kUsageLine});
    case CommandLineError::kSize:
      stop({startup_message::kSizes});
  }
  settings_.program_name = std::move(merged.program);
  settings_.init_program_name = std::move(merged.init_program);
  settings_.parameter_text = std::move(merged.parameters);
  settings_.dsize = merged.dsize;
  settings_.psize = merged.psize;
  settings_.switch_byte = merged.switch_byte;
}

uint16_t Startup::open_for_reading(const std::string& name, std::string_view invalid_message) {
  uint16_t handle = 0;
  uint16_t error = dos_.open(name, 0, handle);
  if (error == dos_error::kTooManyOpenFiles) stop({startup_message::kHandles1, startup_message::kHandles2});
  if (error != 0) stop({invalid_message});
  return handle;
}

uint32_t Startup::measure(uint16_t handle, std::string_view invalid_message) {
  uint32_t size = 0, start = 0;
  if (dos_.seek(handle, 2, 0, size) != 0 || dos_.seek(handle, 0, 0, start) != 0 || size >= kFileLimit)
    stop({invalid_message});
  return size;
}

// The whole file in one read; a read that comes back short (the file
// shrank since it was measured, or the disk failed) refuses the file, as a
// table with a missing tail would be read as zeros otherwise.
bool Startup::read_file(uint16_t handle, uint32_t size, std::vector<uint8_t>& bytes) {
  bytes.assign(size, 0);
  uint16_t count = 0;
  if (size == 0) return true;
  return dos_.read(handle, bytes.data(), uint16_t(size), count) == 0 && count == size;
}

void Startup::open_package_files() {
  std::optional<std::string_view> value = env("QUELMPKG");
  if (!value) return;
  std::vector<std::string> names = split_package_names(*value);
  if (names.size() > size_t(kMaxPackageFiles)) stop({startup_message::kPackages});
  for (size_t i = 0; i < names.size(); ++i)
    settings_.package_handles[i] =
        open_for_reading(with_default_extension(names[i], "PKG"), startup_message::kPackages);
}

// Both files are opened and measured first, as DOS hands out the handles;
// then both are read, so that a file that is no message or keyword table
// is refused with its message before anything depends on it. The bytes are
// copied over the tables once the memory is laid out (step 16).
void Startup::open_table_files() {
  uint32_t message_size = load_image::kBuiltinTableSpace;
  uint32_t keyword_size = 0;
  if (std::optional<std::string_view> value = env("QUELMMSG")) {
    settings_.message_handle =
        open_for_reading(with_default_extension(table_file_name(*value), "MSG"), startup_message::kMessages);
    message_size = measure(settings_.message_handle, startup_message::kMessages);
    settings_.message_size = uint16_t(message_size);
  }
  settings_.table_space = message_size;
  if (std::optional<std::string_view> value = env("QUELMKW")) {
    settings_.keyword_handle =
        open_for_reading(with_default_extension(table_file_name(*value), "KW"), startup_message::kKeywords);
    keyword_size = measure(settings_.keyword_handle, startup_message::kKeywords);
    if (message_size + keyword_size >= kFileLimit) stop({startup_message::kKeywords});
    settings_.keyword_size = uint16_t(keyword_size);
    settings_.table_space += keyword_size;
  }
  if (settings_.message_handle != 0) {
    bool read = read_file(settings_.message_handle, message_size, message_file_);
    close_table_file(settings_.message_handle);
    if (!read || load_image::kMessageTableOffset + message_size > load_image::kImageWindow ||
        !check_message_file(message_file_.data(), message_file_.size()))
      stop({startup_message::kMessages});
  }
  if (settings_.keyword_handle != 0) {
    bool read = read_file(settings_.keyword_handle, keyword_size, keyword_file_);
    close_table_file(settings_.keyword_handle);
    if (!read || load_image::keyword_file_offset(message_size) + keyword_size > load_image::kImageWindow ||
        !check_keyword_file(keyword_file_.data(), keyword_file_.size()))
      stop({startup_message::kKeywords});
  }
}

// The table files are closed as soon as they are read and checked, so their
// handles are free again before any package loads.
void Startup::close_table_file(uint16_t& handle) {
  dos_.close(handle);
  handle = 0;
}

void Startup::shrink_own_block() {
  uint32_t paragraphs = load_image::block_paragraphs(settings_.table_space);
  uint16_t largest = 0;
  if (paragraphs > 0xFFFF || dos_.memory().resize(settings_.psp_segment, uint16_t(paragraphs), largest) != 0)
    stop({startup_message::kMemory});
}

void Startup::load_packages() {
  if (settings_.package_handles[0] == 0) return;
  // Without the package binder the files are only kept open; shut-down
  // closes them.
  if (hooks_.load_packages && !hooks_.load_packages(*this)) stop({startup_message::kPackageFormat});
}

void Startup::allocate_interpreter_memory() {
  if (!allocate_segments(machine_, dos_.memory(), settings_.dsize, settings_.psize, context_))
    stop({startup_message::kMemory});
}

void Startup::detect_console() {
  uint16_t info = 0;
  constexpr uint16_t input_console = dos_device::kDevice | dos_device::kConsoleInput;
  constexpr uint16_t output_console = dos_device::kDevice | dos_device::kConsoleOutput;
  settings_.input_redirected = dos_.device_info(0, info) != 0 || (info & input_console) != input_console;
  info = 0;
  settings_.output_redirected = dos_.device_info(1, info) != 0 || (info & output_console) != output_console;
}

void Startup::place_tables() {
  Segment image = machine_.segment(settings_.image_segment);
  if (!message_file_.empty())
    std::memcpy(image.bytes(load_image::kMessageTableOffset), message_file_.data(), message_file_.size());
  uint16_t keyword_table = 0;  // the built-in table at the start of the image
  if (!keyword_file_.empty()) {
    uint32_t message_size = !message_file_.empty() ? settings_.message_size : load_image::kBuiltinTableSpace;
    keyword_table = uint16_t(load_image::keyword_file_offset(message_size));
    std::memcpy(image.bytes(keyword_table), keyword_file_.data(), keyword_file_.size());
  }
  context_.work.set_word(ws::kKeywordTable, keyword_table);
  bind_tables(TableSpace{image, context_.work, load_image::kMessageTableOffset});
  message_file_ = {};
  keyword_file_ = {};
}

void Startup::finish_startup() {
  settings_.free_at_start = dos_.memory().largest_free();
  if (hooks_.record_colours) hooks_.record_colours(*this);
  settings_.exit_code = 0;
}

void Startup::fetch_national_tables() {
  // DOS 3.30 and later have the country tables; the layer reports 5.00.
  uint16_t v = settings_.dos_version;
  if ((v & 0xFF) > 3 || ((v & 0xFF) == 3 && (v >> 8) >= 30)) rebuild_case_maps(dos_.upper_case_table());
}

void Startup::run_program_file(const std::string& name) {
  if (hooks_.run_program) return hooks_.run_program(*this, with_default_extension(name, "QLM"));
  // No program files yet: the load fails as a function not there.
  look_up_message(kErrorNotImplemented);
  std::span<const uint8_t> text = message_text();
  write(std::string(text.begin(), text.end()) + "\r\n");
  settings_.exit_code = 2;
}

void Startup::session() {
  // 20.
  if (settings_.program_name) return run_program_file(*settings_.program_name);
  // 21.
  if (hooks_.clear_screen) hooks_.clear_screen(*this);
  if (settings_.init_program_name) {
    run_program_file(*settings_.init_program_name);
    if (settings_.session_over) return;
    settings_.exit_code = 0;  // an init program's failure does not stop interactive use
  }
  if (hooks_.record_colours) hooks_.record_colours(*this);
  if (hooks_.package_event) hooks_.package_event(*this, 11);
  write(banner_text());
  if (hooks_.package_event) hooks_.package_event(*this, 12);
  fetch_national_tables();
  if (hooks_.command_loop) hooks_.command_loop(*this);
  // Without a command loop the session ends here, as BYE would.
}

void Startup::shut_down(bool full) {
  // 1.
  if (full) {
    if (hooks_.package_event) hooks_.package_event(*this, 8);
    if (hooks_.discard_packages) hooks_.discard_packages(*this);
  }
  // Files kept for the packages or the tables when start-up stopped early.
  for (uint16_t& handle : settings_.package_handles) {
    if (handle != 0) dos_.close(handle);
    handle = 0;
  }
  for (uint16_t* handle : {&settings_.message_handle, &settings_.keyword_handle}) {
    if (*handle != 0) dos_.close(*handle);
    *handle = 0;
  }
  // 2. DOS itself restores 23h.
  if (vectors_taken_) {
    dos_.set_vector(0x1B, settings_.saved_break_vector);
    dos_.set_vector(0x24, settings_.saved_critical_vector);
    if (kCoprocessor) dos_.set_vector(0x02, settings_.saved_coprocessor_vector);
    dos_.set_break_checking(settings_.saved_break_checking);
    sigaction(SIGINT, &saved_interrupt_, nullptr);
    vectors_taken_ = false;
  }
  detach_break_handler();
  // 3.
  if (hooks_.restore_screen) hooks_.restore_screen(*this);
  // 4. The caller ends the process with the exit code.
}

}  // namespace quelm
