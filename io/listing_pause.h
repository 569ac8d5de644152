// The listing pause: the keyboard control applied after each line that
// LIST, TRACE and DIR show on the screen (and at every line feed of COPY to
// the screen, which enters after the screen test). Line-by-line output can
// be paused (space), stepped (carriage return while paused), slowed (shift
// keys held) and stopped (a stop key or a break).
#pragma once

#include "core/context.h"

namespace quelm {

// Switches single-step mode off: every such output calls it when it starts.
void listing_output_start(Context& ctx);

// After each line. Returns true when the output must stop; the break
// request (run flags bit 0) is then set or was set already, and a stop key
// stays in the keyboard buffer for the screen editor.
bool listing_pause(Context& ctx);

// COPY to the screen: the same check without the test whether channel 0
// goes to the screen.
bool listing_pause_on_screen(Context& ctx);

}  // namespace quelm
