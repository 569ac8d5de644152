// Start-up and shut-down of the interactive system.
//
// Start-up reads the command line and the environment, opens the package,
// message and keyword files, lays out the simulated memory (the system's own
// block, then the program and workspace segments), initialises the
// workspace and ends in the command loop or in the program named on the
// command line. Every failure before the end of start-up prints its message
// and shuts down with exit code 2.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "env/command_line.h"
#include "env/dos/dos.h"
#include "env/load_image.h"

namespace quelm {

inline constexpr uint16_t kMinimumFreeParagraphs = 356;
inline constexpr uint16_t kKeptFreeParagraphs = 100;  // left to DOS
inline constexpr int kMaxPackageFiles = 19;

// The start-up settings: written during start-up, read afterwards (the exit
// code excepted) by SIZE, the system package and the package binder.
struct StartupSettings {
  uint16_t dos_version = 0;  // major in the low byte
  std::optional<std::string> program_name;       // as given; ".QLM" is added when it is loaded
  std::optional<std::string> init_program_name;  // from QUELMINIT
  std::string parameter_text;
  uint16_t dsize = kDefaultSegmentParagraphs;
  uint16_t psize = kDefaultSegmentParagraphs;
  uint8_t switch_byte = switches::kDefault;
  std::array<uint16_t, kMaxPackageFiles + 1> package_handles{};  // 0 ends the list
  uint16_t message_handle = 0;
  uint16_t message_size = 0;
  uint16_t keyword_handle = 0;
  uint16_t keyword_size = 0;
  // Bytes behind the code: the message table (built-in or file) rounded up
  // to 16, then the keyword file. Up to 15 bytes above 64 KB when both
  // files come close to the limit, hence 32 bits.
  uint32_t table_space = load_image::kBuiltinTableSpace;
  uint8_t exit_code = 2;
  uint16_t free_at_start = 0;  // largest free block after start-up, paragraphs
  uint8_t keyboard_function_base = 0x00;

  // Where things lie in the simulated memory.
  uint16_t psp_segment = 0;
  uint16_t image_segment = 0;  // built-in keyword table, then the table space
  // Standard input / output are not the console (step 15): console input
  // then comes from handle 0, console output goes to handle 1.
  bool input_redirected = false;
  bool output_redirected = false;
};

// How the interpreter's block is cut into the two segments.
struct SegmentSplit {
  uint16_t block;      // paragraphs allocated
  uint16_t program;    // program segment paragraphs (first in the block)
  uint16_t workspace;  // workspace segment paragraphs
};

// The split for the largest free block `largest` and the requested sizes;
// none when fewer than 356 paragraphs are free. 100 paragraphs stay free;
// when the request does not fit in the rest, the rest is halved and the
// program segment gets the smaller half.
std::optional<SegmentSplit> split_memory(uint16_t largest, uint16_t dsize, uint16_t psize);

// Allocates the two segments from `arena` as split_memory says, records the
// segments in `context` and the segment tops, (size - 1) x 16, in the
// workspace header. False when memory is insufficient.
bool allocate_segments(Machine& machine, MemoryArena& arena, uint16_t dsize, uint16_t psize, Context& context);

// The workspace header fields in their initial state, and an empty program
// (end record, empty name table). The segment tops must be set.
void initialise_workspace(Context& context);

// The simulated memory as DOS hands it to the system: a fresh arena whose
// first block (all memory) belongs to the system. Returns the PSP segment.
uint16_t load_system_image(MemoryArena& arena, const load_image::Layout& layout);

// Lines of the system's own messages: each ends with CR LF, an empty line
// is LF alone.
std::string message_lines(std::initializer_list<std::string_view> lines);
std::string banner_text();

class Startup {
 public:
  Startup(Machine& machine, Dos& dos) : machine_(machine), dos_(dos) {}

  // Runs start-up, the session and shut-down; returns the exit code for the
  // process. `tail` is the command tail, `environment` the process
  // environment (NAME=value strings, a null pointer at the end).
  int run(std::string_view tail, const char* const* environment);

  const StartupSettings& settings() const { return settings_; }
  Context& context() { return context_; }

 private:
  struct Stop {};  // start-up ends here; the message has been written

  Machine& machine_;
  Dos& dos_;
  StartupSettings settings_;
  Context context_;
  const char* const* environment_ = nullptr;
  std::string_view tail_;
  std::vector<uint8_t> message_file_;
  std::vector<uint8_t> keyword_file_;

  std::optional<std::string_view> env(std::string_view name) const;
  void write(std::string_view text);
  [[noreturn]] void stop(std::initializer_list<std::string_view> lines);

  void check_dos_version();
  void check_coprocessor();
  void parse_command();
  void open_package_files();
  void open_table_files();
  uint16_t open_for_reading(const std::string& name, std::string_view invalid_message);
  uint32_t measure(uint16_t handle, std::string_view invalid_message);
  std::vector<uint8_t> read_all(uint16_t handle, uint32_t size, std::string_view invalid_message);
  void shrink_own_block();
  void allocate_interpreter_memory();
  void detect_console();
  void place_tables();
  void finish_startup();
  void session();
  void shut_down();
};

}  // namespace quelm
