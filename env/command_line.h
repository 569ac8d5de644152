// The command line of the interactive system and the environment variables
// that start-up reads.
//
// The command line is the DOS command tail: "[prg] [,[dsize][,[psize]]]
// [(pars)]" with switches ("/B", "/A", ...) anywhere in it. DOS removes the
// redirections before the program sees the tail. On Linux the tail is the
// program's arguments joined with single blanks, so `quelm PROG ,,32` and
// `quelm "PROG ,,32"` give the same tail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

// The switch byte.
namespace switches {
inline constexpr uint8_t kDefault = 0x11;       // automatic screen output, bell on
inline constexpr uint8_t kOutputMask = 0x03;    // bits 0-1: 0 BIOS, 1 auto, 2 retrace, 3 direct
inline constexpr uint8_t kHardwareCursor = 0x04;
inline constexpr uint8_t kCursorMask = 0x0C;    // bits 2-3: cursor mode
inline constexpr uint8_t kBell = 0x10;
inline constexpr uint8_t kStandardKeyboard = 0x20;  // added by /K
inline constexpr uint8_t kEnhancedKeyboard = 0x40;  // added by /E
}  // namespace switches

// Sizes are kept in paragraphs: KB x 64.
inline constexpr uint16_t kDefaultSegmentParagraphs = 0x1000;  // 64 KB
inline constexpr uint16_t kMinSizeKb = 2;
inline constexpr uint16_t kMaxSizeKb = 64;

// What one command line (the real one or QUELMINIT's) says. Sizes and the
// program name are absent when the line does not give them.
struct CommandLine {
  std::optional<std::string> program;  // as typed, no extension added
  std::optional<uint16_t> dsize;       // paragraphs
  std::optional<uint16_t> psize;       // paragraphs
  std::string parameters;              // the (pars) text, outer parentheses removed
};

enum class CommandLineError : uint8_t {
  kNone,
  kUsage,  // parameter list broken: the usage message
  kSize,   // a size outside 2-64 or beyond 16 bits
};

// Parses `tail`. The switches found in it are applied to `switch_byte` in the
// order they stand, so parsing QUELMINIT first and the real line second on
// the same byte makes the switches accumulate.
CommandLineError parse_command_line(std::string_view tail, uint8_t& switch_byte, CommandLine& out);

// The settings that QUELMINIT and the real command line give together: the
// real line's sizes and non-empty parameter text replace QUELMINIT's; each
// line's program name is kept apart (the init program is QUELMINIT's).
struct MergedCommandLine {
  std::optional<std::string> program;
  std::optional<std::string> init_program;
  uint16_t dsize = kDefaultSegmentParagraphs;
  uint16_t psize = kDefaultSegmentParagraphs;
  std::string parameters;
  uint8_t switch_byte = switches::kDefault;
};

// Parses QUELMINIT (when set) and then the real command line and merges
// them; on an error `out` is left partly filled and must not be used.
CommandLineError parse_start_command(std::optional<std::string_view> init_value, std::string_view tail,
                                     MergedCommandLine& out);

// Looks `name` up in a process environment (NUL-terminated "NAME=value"
// strings, a null pointer at the end). The name is compared exactly, case
// and all; a variable whose value is empty counts as absent.
std::optional<std::string_view> environment_value(const char* const* environment, std::string_view name);

// Appends "." + `extension` unless the name already has one: of the
// characters ".", "/" and "\" in the name, the last one that occurs must not
// be "." for the extension to be added ("A.B\C" gets one, "C.D" and "C." do
// not).
std::string with_default_extension(std::string_view name, std::string_view extension);

// Splits a QUELMPKG value into file names at blanks and commas.
// Consecutive separators give no empty names.
std::vector<std::string> split_package_names(std::string_view value);

}  // namespace quelm
