// File names given by programs, turned into DOS names: the one routine that
// every statement taking a file or device name uses.
//
// 1. 1 to 80 characters, else error 11 "Invalid file name".
// 2. A default extension (".XXX") is appended unless the last of ".", "/"
//    and "\" in the name is a ".".
// 3. Blanks are removed; letters become capitals through the letter-case
//    maps the front end uses for names.
// 4. A name that begins with "CON:", "AUX:", "COM1:", "COM2:", "PRN:",
//    "LPT1:", "LPT2:", "LPT3:" or "NUL:" (in this order) is cut before the
//    colon.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelm {

// Default extensions.
namespace extension {
inline constexpr const char* kNone = nullptr;
inline constexpr const char* kProgram = "QLM";
inline constexpr const char* kListing = "LST";
inline constexpr const char* kDisplay = "DSP";
inline constexpr const char* kData = "DAT";
inline constexpr const char* kRandom = "RAN";
inline constexpr const char* kExternal = "EXT";
inline constexpr const char* kModule = "PKG";
inline constexpr const char* kMessages = "MSG";
inline constexpr const char* kKeywords = "KW";
}  // namespace extension

inline constexpr size_t kMaxFileName = 80;
// Room for the longest result: 80 characters, ".XXX" and the zero byte.
inline constexpr size_t kFileNameCapacity = kMaxFileName + 5;

// A DOS name: the characters and a terminating zero byte.
struct FileName {
  char text[kFileNameCapacity];
  uint8_t length;
  const char* c_str() const { return text; }
};

// Normalises `name` (n bytes) with the default extension `ext` (three
// letters, or kNone). Throws error 11 for an empty or longer name.
FileName normalise_file_name(const uint8_t* name, size_t n, const char* ext);

}  // namespace quelm
