#include "env/startup.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/build_config.h"
#include "core/workspace.h"
#include "errors/message_file.h"
#include "errors/messages.h"
#include "front/keyword_file.h"
#include "front/keywords.h"

namespace quelm {

namespace {

constexpr std::string_view kUsageLine = "  QUELM[87] [prg] [<stdin] [[>]>stdout] [,[dsize][,[psize]]] [(pars)]";
constexpr std::string_view kInvalidPackages = "Invalid QUELMPKG specification";
constexpr std::string_view kInvalidMessages = "Invalid QUELMMSG specification";
constexpr std::string_view kInvalidKeywords = "Invalid QUELMKW specification";
constexpr std::string_view kInsufficientMemory = "Insufficient memory to run QUELM";
constexpr uint32_t kFileLimit = 0x10000;  // files must stay below 64 KB

// Puts the terminal back as the system found it. Every way out of the
// system passes here; the screen driver's raw mode will be undone here.
void restore_terminal() {}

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
  context.work.set_word(ws::kProgramTop, uint16_t((split->program - 1) * 16));
  context.work.set_word(ws::kWorkspaceTop, uint16_t((split->workspace - 1) * 16));
  return true;
}

void initialise_workspace(Context& context) {
  Segment& w = context.work;
  Segment& p = context.program;
  uint16_t workspace_top = w.word(ws::kWorkspaceTop);
  // Everything between the segment tops and the first stack byte starts at
  // zero; the fields below that start otherwise are set after.
  w.fill(ws::kPendingError, 0, ws::kHeaderSize - ws::kPendingError);
  w.fill(ws::kNameTableStart, 0, ws::kWorkspaceTop - ws::kNameTableStart);

  // The empty program: the end record at the start of the program area,
  // then a name table holding only its terminating zero byte.
  uint16_t end_record = prog::kProgramArea;
  p.set_word(end_record, prog::kEndLineNumber);
  p.set_byte(uint16_t(end_record + 2), 0);
  p.set_byte(uint16_t(end_record + 3), 0x01);
  p.set_byte(uint16_t(end_record + 4), 0x02);
  uint16_t names = uint16_t(end_record + prog::kEndRecordLength);
  p.set_byte(names, 0);
  w.set_word(ws::kNameTableStart, names);
  w.set_word(ws::kNameTableEnd, uint16_t(names + 1));

  w.set_word(ws::kOperandStackBase, ws::kStackAreaStart);
  w.set_word(ws::kVariableBottom, workspace_top);
  w.set_word(ws::kScopeHigh, workspace_top);
  w.set_byte(ws::kMode, ws::kModeCommand);
  w.set_byte(ws::kStatus, ws::kStatusModified | ws::kStatusCannotContinue);
  w.set_byte(ws::kZoneWidth, ws::kInitialZoneWidth);
  w.set_word(ws::kDigits, ws::kInitialDigits);
  w.set_dword(ws::kRandomSeed, ws::kInitialRandomSeed);
}

uint16_t load_system_image(MemoryArena& arena, const load_image::Layout& layout) {
  arena.reset(layout.arena_start, layout.arena_top);
  uint16_t segment = 0, largest = 0;
  arena.allocate(arena.largest_free(), segment, largest);
  return segment;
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
  return message_lines({"QUELM Version 2.20", "Copyright (C) 2026 The QUELM developers"});
}

std::optional<std::string_view> Startup::env(std::string_view name) const {
  return environment_value(environment_, name);
}

// Start-up messages go to the screen, or to standard output when that is
// redirected. Until the screen driver exists the terminal is written
// through handle 1 as well.
void Startup::write(std::string_view text) {
  uint16_t count = 0;
  dos_.write(1, reinterpret_cast<const uint8_t*>(text.data()), uint16_t(text.size()), count);
}

void Startup::stop(std::initializer_list<std::string_view> lines) {
  write(message_lines(lines));
  throw Stop{};
}

int Startup::run(std::string_view tail, const char* const* environment) {
  environment_ = environment;
  tail_ = tail;
  settings_ = StartupSettings{};
  try {
    // 1. The load image: the system owns all free memory for now. The
    // system package is the only package (the package binder's chain
    // starts here once it exists).
    load_image::Layout layout = load_image::layout_for(load_image::free_paragraphs(env("QUELMMEM")));
    settings_.psp_segment = load_system_image(dos_.memory(), layout);
    settings_.image_segment = load_image::image_segment(settings_.psp_segment);
    place_builtin_tables(machine_.segment(settings_.image_segment));
    if (kCoprocessor) {
      // The simulated PC of the coprocessor build has its 8087 fitted.
      Segment bios = machine_.bios_data();
      bios.set_word(pc::bda::kEquipment, uint16_t(bios.word(pc::bda::kEquipment) | 0x0002));
    }
    // 2-3. The screen driver's BIOS set-up and the function-key texts
    // belong here when the screen driver and the editor exist.

    // 4. DOS version (and, in the coprocessor build, the coprocessor).
    check_dos_version();
    check_coprocessor();

    // 5. The Ctrl-Break and critical-error handlers are taken over here
    // once the keyboard driver delivers breaks.

    // 6-7.
    parse_command();
    if (settings_.parameter_text == "%") {
      write(banner_text());
      throw Stop{};
    }

    // 8. Cursor mode and screen output method from the switch byte: set
    // here once the screen driver exists.

    // 9-11.
    open_package_files();
    open_table_files();
    shrink_own_block();

    // 12. Keyboard detection: with the keyboard driver.
    // 13. Loading the packages whose handles are kept: with the package
    // binder; until then the files stay open and are closed at shut-down.

    // 14-16.
    allocate_interpreter_memory();
    initialise_workspace(context_);
    detect_console();
    place_tables();

    // 17. Package event 0: with the package binder.
    // 18. Clearing the program as NEW does: initialise_workspace has left
    // an empty program; NEW's own clearing takes over here.
    finish_startup();
  } catch (const Stop&) {
    shut_down();
    return settings_.exit_code;
  }
  session();
  shut_down();
  return settings_.exit_code;
}

void Startup::check_dos_version() {
  settings_.dos_version = dos_.version();
  if ((settings_.dos_version & 0xFF) < 2) stop({"Incorrect DOS version. Must be 2.00 or higher."});
}

void Startup::check_coprocessor() {
  if (!kCoprocessor) return;
  // The host's floating point always answers as the coprocessor; the
  // equipment word must still report it.
  if ((machine_.bios_data().word(pc::bda::kEquipment) & 0x0002) == 0) stop({"Math Coprocessor switch not set."});
}

void Startup::parse_command() {
  MergedCommandLine merged;
  switch (parse_start_command(env("QUELMINIT"), tail_, merged)) {
    case CommandLineError::kNone: break;
    case CommandLineError::kUsage: stop({"Invalid parameter list. The syntax is", "", kUsageLine});
    case CommandLineError::kSize: stop({"PSIZE and DSIZE must be in the range 2-64"});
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
  if (error == dos_error::kTooManyOpenFiles) stop({"Too few handles to load files.", "Increase FILES in CONFIG.SYS."});
  if (error != 0) stop({invalid_message});
  return handle;
}

uint32_t Startup::measure(uint16_t handle, std::string_view invalid_message) {
  uint32_t size = 0, start = 0;
  if (dos_.seek(handle, 2, 0, size) != 0 || dos_.seek(handle, 0, 0, start) != 0 || size >= kFileLimit)
    stop({invalid_message});
  return size;
}

std::vector<uint8_t> Startup::read_all(uint16_t handle, uint32_t size, std::string_view invalid_message) {
  std::vector<uint8_t> bytes(size);
  uint16_t count = 0;
  // One read, as the tables have always been read; a short read leaves
  // what was read and zeros behind it.
  if (size > 0 && dos_.read(handle, bytes.data(), uint16_t(size), count) != 0) stop({invalid_message});
  return bytes;
}

void Startup::open_package_files() {
  std::optional<std::string_view> value = env("QUELMPKG");
  if (!value) return;
  std::vector<std::string> names = split_package_names(*value);
  if (names.size() > size_t(kMaxPackageFiles)) stop({kInvalidPackages});
  for (size_t i = 0; i < names.size(); ++i)
    settings_.package_handles[i] = open_for_reading(with_default_extension(names[i], "PKG"), kInvalidPackages);
}

void Startup::open_table_files() {
  uint32_t message_size = load_image::kBuiltinTableSpace;
  if (std::optional<std::string_view> value = env("QUELMMSG")) {
    settings_.message_handle = open_for_reading(with_default_extension(*value, "MSG"), kInvalidMessages);
    message_size = measure(settings_.message_handle, kInvalidMessages);
    settings_.message_size = uint16_t(message_size);
    message_file_ = read_all(settings_.message_handle, message_size, kInvalidMessages);
    if (load_image::kMessageTableOffset + message_size > load_image::kImageWindow ||
        !check_message_file(message_file_.data(), message_file_.size()))
      stop({kInvalidMessages});
  }
  settings_.table_space = load_image::keyword_file_offset(message_size) - load_image::kMessageTableOffset;
  if (std::optional<std::string_view> value = env("QUELMKW")) {
    settings_.keyword_handle = open_for_reading(with_default_extension(*value, "KW"), kInvalidKeywords);
    uint32_t size = measure(settings_.keyword_handle, kInvalidKeywords);
    if (message_size + size >= kFileLimit) stop({kInvalidKeywords});
    settings_.keyword_size = uint16_t(size);
    keyword_file_ = read_all(settings_.keyword_handle, size, kInvalidKeywords);
    if (load_image::keyword_file_offset(message_size) + size > load_image::kImageWindow ||
        !check_keyword_file(keyword_file_.data(), keyword_file_.size()))
      stop({kInvalidKeywords});
    settings_.table_space += size;
  }
}

void Startup::shrink_own_block() {
  uint32_t paragraphs = load_image::block_paragraphs(settings_.table_space);
  uint16_t largest = 0;
  if (paragraphs > 0xFFFF || dos_.memory().resize(settings_.psp_segment, uint16_t(paragraphs), largest) != 0)
    stop({kInsufficientMemory});
}

void Startup::allocate_interpreter_memory() {
  if (!allocate_segments(machine_, dos_.memory(), settings_.dsize, settings_.psize, context_))
    stop({kInsufficientMemory});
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
  if (settings_.keyword_handle != 0) {
    uint32_t message_size = settings_.message_handle != 0 ? settings_.message_size : load_image::kBuiltinTableSpace;
    keyword_table = uint16_t(load_image::keyword_file_offset(message_size));
    if (!keyword_file_.empty()) std::memcpy(image.bytes(keyword_table), keyword_file_.data(), keyword_file_.size());
  }
  context_.work.set_word(ws::kKeywordTable, keyword_table);
  bind_tables(TableSpace{image, context_.work, load_image::kMessageTableOffset});
  for (uint16_t* handle : {&settings_.message_handle, &settings_.keyword_handle}) {
    if (*handle != 0) dos_.close(*handle);
    *handle = 0;
  }
  message_file_.clear();
  keyword_file_.clear();
}

void Startup::finish_startup() {
  settings_.free_at_start = dos_.memory().largest_free();
  settings_.exit_code = 0;
}

void Startup::session() {
  if (settings_.program_name) {
    // 20. Load the program (".QLM" added by the rule) and run it, then shut
    // down as BYE does: with the program store and the interpreter.
    return;
  }
  // 21. Clearing the screen, the init program and package events 11 and 12
  // come with the screen driver, the program store and the package binder.
  write(banner_text());
  // The national character tables and the command loop follow the banner;
  // until the command loop exists the session ends here, as BYE would.
}

void Startup::shut_down() {
  // 1. Package event 8 and discarding the packages: with the package
  // binder. Files kept for it are closed here.
  for (uint16_t& handle : settings_.package_handles) {
    if (handle != 0) dos_.close(handle);
    handle = 0;
  }
  for (uint16_t* handle : {&settings_.message_handle, &settings_.keyword_handle}) {
    if (*handle != 0) dos_.close(*handle);
    *handle = 0;
  }
  // 2-3. Interrupt vectors, break checking and the cursor: restored with
  // the keyboard and screen drivers.
  restore_terminal();
  // 4. The caller ends the process with the exit code.
}

}  // namespace quelm
