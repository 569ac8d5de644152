// Console output outside the statements: where it goes and the text paths
// that messages, the command loop and listings use.
//
// Start-up attaches the DOS layer and the console driver once; everything in
// io/ reaches them through here. "The screen" is the console driver (the
// full-screen driver, or StreamConsole on a byte stream); channel 0 is the
// screen or DOS standard output as its handle says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/context.h"
#include "env/console.h"
#include "env/dos/dos.h"

namespace quelm {

// Connects console output to the DOS layer and the console driver.
void attach_console_output(Dos& dos, Console& console);

// Start-up in one step: the channel table as start-up leaves it
// (init_channels) and console output attached to `console`, or, without
// one, to a stream console on the process's standard output.
void start_console_output(Context& ctx, Dos& dos, bool output_redirected, bool input_redirected,
                          Console* console = nullptr);

// The full-screen console when start-up has made one: start_console_output
// takes it when it is given no console.
void set_screen_console(Console* console);

Dos& io_dos();
Console& io_console();

// Text to the screen, whatever channel 0 says (messages, the editor's echo,
// the command loop's rows): a selection of SELECT OUTPUT does not take it.
void screen_write(const uint8_t* bytes, size_t n);
// The same in the shape of an output hook (the argument is not used).
void screen_write_hook(void*, const uint8_t* bytes, size_t n);

// True when channel 0 goes to the screen (handle 0).
bool channel0_on_screen(const Context& ctx);

// Text through channel 0 outside a statement (listings, reports): to the
// screen or with DOS to standard output, where the column counter follows.
// A DOS failure is raised as the translated error.
void channel0_write(Context& ctx, const uint8_t* bytes, size_t n);
void channel0_line_end(Context& ctx);

}  // namespace quelm
