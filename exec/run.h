// Starting and stopping runs: helpers shared with the error report.
#pragma once

#include <cstdint>

namespace quelm {

// Writes n as four digits with leading zeros to the screen.
void write_line_number(uint16_t n);

// Writes the text of message n (255: the message buffer as it is) to the
// screen through console output, where all the interpreter's output goes,
// so that the cursor it keeps is the one every line end is judged by.
void write_message(uint8_t n);

}  // namespace quelm
