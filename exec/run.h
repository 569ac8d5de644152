// Starting and stopping runs: helpers shared with the error report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelm {

// The interpreter's own texts (reports, "Stop at", "Ready", END and STOP
// texts) go through channel 0 outside a statement while it is the screen or
// the standard output the system started with, so that one cursor judges
// every line end: the console's on the screen, channel 0's column counter on
// standard output. After a SELECT OUTPUT of a file or device they go to the
// screen all the same, never into the selected file.
void write_text(const uint8_t* bytes, size_t n);
void write_line_end();
bool output_at_line_start();

// n as four digits with leading zeros.
void write_line_number(uint16_t n);

// The text of message n (255: the message buffer as it is).
void write_message(uint8_t n);

}  // namespace quelm
