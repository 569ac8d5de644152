// Start-up and shut-down of the interactive system.
//
// Start-up reads the command line and the environment, opens the package,
// message and keyword files, lays out the simulated memory (the system's own
// block, then the program and workspace segments), initialises the
// workspace and ends in the command loop or in the program named on the
// command line. Every failure before the end of start-up prints its message
// and shuts down with exit code 2.
//
// The steps of start-up, in their order:
//    1  the load image: environment block, program segment prefix, tables
//    2  the screen driver's BIOS set-up        3  the function-key texts
//    4  the DOS version (and the coprocessor)  5  interrupts 1Bh/23h/24h, Ctrl-C checking off
//    6  QUELMINIT and the command line         7  "%": the banner, and out
//    8  cursor mode and screen output method   9  QUELMPKG's files opened
//   10  QUELMMSG's and QUELMKW's files opened and measured
//   11  the own memory block shrunk to the code and the table space
//   12  the keyboard functions                13  the packages loaded
//   14  the program and workspace segments    15  console or redirected handles 0 and 1
//   16  the message and keyword tables        17  package event 0
//   18  the program cleared as NEW does        19  free memory recorded, exit code 0
//   20  a program from the command line loaded and run, then shut-down
//   21  otherwise: screen cleared, the init program, events 11 and 12 around
//       the banner, the national tables, the command loop
// Shut-down: 1 package event 8 and every package discarded (after a
// completed start-up only), 2 the vectors and Ctrl-C checking restored,
// 3 the screen and the terminal as they were, 4 the exit code to the caller.
//
// The parts that later layers bring (the screen and keyboard drivers, the
// packages, program files and the interpreter, the command loop) connect
// through StartupHooks: start-up calls each hook at its place in the order
// of steps and does without it when it is not set.
#pragma once

#include <signal.h>

#include <array>
#include <cstdint>
#include <initializer_list>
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

// The start-up messages, as they stand.
namespace startup_message {
inline constexpr std::string_view kDosVersion = "Incorrect DOS version. Must be 2.00 or higher.";
inline constexpr std::string_view kCoprocessorSwitch = "Math Coprocessor switch not set.";
inline constexpr std::string_view kUsageHead = "Invalid parameter list. The syntax is";
inline constexpr std::string_view kUsageLine =
    "  QUELM[87] [prg] [<stdin] [[>]>stdout] [,[dsize][,[psize]]] [(pars)]";
inline constexpr std::string_view kSizes = "PSIZE and DSIZE must be in the range 2-64";
inline constexpr std::string_view kPackages = "Invalid QUELMPKG specification";
inline constexpr std::string_view kMessages = "Invalid QUELMMSG specification";
inline constexpr std::string_view kKeywords = "Invalid QUELMKW specification";
inline constexpr std::string_view kHandles1 = "Too few handles to load files.";
inline constexpr std::string_view kHandles2 = "Increase FILES in CONFIG.SYS.";
inline constexpr std::string_view kMemory = "Insufficient memory to run QUELM";
inline constexpr std::string_view kPackageFormat = "Package too large or illegal format";
}  // namespace startup_message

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
  // Bytes behind the code: the message table (3200 for the built-in one, or
  // the message file's size) plus the keyword file's size; below 64 KB.
  uint32_t table_space = load_image::kBuiltinTableSpace;
  uint32_t saved_break_vector = 0;     // interrupt 1Bh as found
  uint32_t saved_critical_vector = 0;  // interrupt 24h as found
  uint32_t saved_coprocessor_vector = 0;  // interrupt 2 as found (coprocessor build)
  bool saved_break_checking = true;    // DOS Ctrl-C checking as found
  uint8_t exit_code = 2;
  uint16_t free_at_start = 0;  // largest free block after start-up, paragraphs
  uint8_t keyboard_function_base = 0x00;
  // A program run by start-up ended the session (BYE in the init program).
  bool session_over = false;

  // Where things lie in the simulated memory.
  uint16_t psp_segment = 0;
  uint16_t environment_segment = 0;
  uint16_t image_segment = 0;  // built-in keyword table, then the table space
  // Standard input / output are not the console (step 15): console input
  // then comes from handle 0, console output goes to handle 1.
  bool input_redirected = false;
  bool output_redirected = false;

  bool bell() const { return (switch_byte & switches::kBell) != 0; }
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
// segments in `context`, and initialises the workspace header: every field
// zero, then the segment tops, (size - 1) x 16, and the initial state of an
// empty program. False when memory is insufficient.
bool allocate_segments(Machine& machine, MemoryArena& arena, uint16_t dsize, uint16_t psize, Context& context);

// Lines of the system's own messages: each ends with CR LF, an empty line
// is LF alone.
std::string message_lines(std::initializer_list<std::string_view> lines);
// The banner: the system's name and version, and the notice line.
std::string banner_text();

class Startup;

// Where the later layers connect. Every hook is optional.
struct StartupHooks {
  // Steps 2-3: the screen driver's BIOS set-up and the function-key texts.
  void (*screen_start)(Startup&) = nullptr;
  // Start-up messages while standard output is the console: to the
  // screen. Without it they go to handle 1 as well.
  void (*screen_write)(Startup&, std::string_view text) = nullptr;
  // Step 8: cursor mode and screen output method from the switch byte.
  void (*screen_mode)(Startup&) = nullptr;
  // Step 12: keyboard detection; sets keyboard_function_base.
  void (*keyboard_start)(Startup&) = nullptr;
  // Step 13: loads the packages whose handles the settings keep, in order,
  // closing each handle; false ends start-up with "Package too large or
  // illegal format".
  bool (*load_packages)(Startup&) = nullptr;
  // Package events: 0, 11 and 12 go to every package oldest first, 8 newest
  // first (the hook keeps the order).
  void (*package_event)(Startup&, uint8_t event) = nullptr;
  // Shut-down step 1: every package discarded with event 1, resident ones too.
  void (*discard_packages)(Startup&) = nullptr;
  // Step 18: the program cleared as NEW does (files closed and the like);
  // the program store's own clearing is done before it.
  void (*clear_as_new)(Startup&) = nullptr;
  // Steps 19 and 21: the colour settings recorded as the start-up colours.
  void (*record_colours)(Startup&) = nullptr;
  // Step 21: the screen (or the text window) cleared.
  void (*clear_screen)(Startup&) = nullptr;
  // Steps 20 and 21: loads the program file (extension added) as LOAD does
  // and runs it as RUN does; returns when it stops, errors reported and the
  // exit code set. Without it a program cannot be loaded: error 57 is
  // reported.
  void (*run_program)(Startup&, const std::string& file) = nullptr;
  // Step 21: the command loop. Returns when the session ends (BYE, the end
  // of input). Without it the session ends after the banner, as BYE would.
  void (*command_loop)(Startup&) = nullptr;
  // Shut-down step 1 (function-key line off) and step 3 (insert mode off,
  // cursor shape and position, the terminal as it was found). Called on
  // every way out.
  void (*restore_screen)(Startup&) = nullptr;
  // An error report: the text window back to the whole screen, less the
  // rows of the function-key line.
  void (*reset_text_window)() = nullptr;
};

class Startup {
 public:
  Startup(Machine& machine, Dos& dos, const StartupHooks& hooks = {}) : machine_(machine), dos_(dos), hooks_(hooks) {}

  // Runs start-up, the session and shut-down; returns the exit code for the
  // process. `tail` is the command tail, `environment` the process
  // environment (NAME=value strings, a null pointer at the end).
  int run(std::string_view tail, const char* const* environment);

  Machine& machine() { return machine_; }
  Dos& dos() { return dos_; }
  Context& context() { return context_; }
  const StartupHooks& hooks() const { return hooks_; }
  StartupSettings& settings() { return settings_; }
  const StartupSettings& settings() const { return settings_; }
  const char* const* environment() const { return environment_; }
  // A variable of the process environment; empty values count as absent.
  std::optional<std::string_view> env(std::string_view name) const;

  // The national character tables from the country's upper-case table
  // (step 21, and again after every shell escape).
  void fetch_national_tables();

  // Writes a start-up message: to the screen, or to handle 1 when standard
  // output is redirected (or no screen is connected).
  void write(std::string_view text);

  // The running start-up, for the parts that read the settings later (SIZE,
  // the system package); null outside run().
  static Startup* current();

 private:
  struct Stop {};  // start-up ends here; the message has been written

  Machine& machine_;
  Dos& dos_;
  StartupHooks hooks_;
  StartupSettings settings_;
  Context context_;
  const char* const* environment_ = nullptr;
  std::string_view tail_;
  std::vector<uint8_t> message_file_;
  std::vector<uint8_t> keyword_file_;
  bool vectors_taken_ = false;
  struct sigaction saved_interrupt_ {};

  [[noreturn]] void stop(std::initializer_list<std::string_view> lines);

  void lay_out_memory();
  void check_dos_version();
  void check_coprocessor();
  void take_vectors();
  void parse_command();
  void open_package_files();
  void open_table_files();
  uint16_t open_for_reading(const std::string& name, std::string_view invalid_message);
  uint32_t measure(uint16_t handle, std::string_view invalid_message);
  bool read_file(uint16_t handle, uint32_t size, std::vector<uint8_t>& bytes);
  void close_table_file(uint16_t& handle);
  void shrink_own_block();
  void load_packages();
  void allocate_interpreter_memory();
  void detect_console();
  void place_tables();
  void finish_startup();
  void session();
  void run_program_file(const std::string& name);
  void shut_down(bool full);
};

}  // namespace quelm
