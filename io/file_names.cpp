#include "io/file_names.h"

#include <cstring>

#include "errors/raise.h"
#include "front/letter_case.h"

namespace quelm {

namespace {

// Device names in the order they are compared; the name is cut before the
// colon.
constexpr const char* kDevices[] = {"CON:", "AUX:", "COM1:", "COM2:", "PRN:", "LPT1:", "LPT2:", "LPT3:", "NUL:"};

}  // namespace

FileName normalise_file_name(const uint8_t* name, size_t n, const char* ext) {
  if (n == 0 || n > kMaxFileName) raise_error(11);
  FileName out{};
  size_t len = 0;
  for (size_t i = 0; i < n; ++i) {
    if (name[i] == ' ') continue;
    out.text[len++] = char(to_upper(name[i]));
  }
  // A name of blanks alone would become a bare extension: a hidden host
  // file no one asked for.
  if (len == 0) raise_error(11);
  if (ext != nullptr) {
    // The last of ".", "/" and "\" decides; blanks do not count.
    uint8_t last = 0;
    for (size_t i = 0; i < n; ++i)
      if (name[i] == '.' || name[i] == '/' || name[i] == '\\') last = name[i];
    if (last != '.') {
      out.text[len++] = '.';
      for (const char* e = ext; *e != 0; ++e) out.text[len++] = *e;
    }
  }
  out.text[len] = 0;
  for (const char* device : kDevices) {
    const size_t d = std::strlen(device);
    if (len >= d && std::memcmp(out.text, device, d) == 0) {
      len = d - 1;
      out.text[len] = 0;
      break;
    }
  }
  // DOS sees the name up to its first zero byte.
  out.length = uint8_t(std::strlen(out.text));
  return out;
}

}  // namespace quelm
