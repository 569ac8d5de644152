// Starting and stopping runs: helpers shared with the error report.
#pragma once

#include <cstdint>

namespace quelm {

// Writes n as four digits with leading zeros to the screen.
void write_line_number(uint16_t n);

}  // namespace quelm
