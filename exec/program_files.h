// The commands and statements that move programs between memory and files:
// SAVE, LOAD, RUN "file", CHAIN, ENTER, MERGE, LIST and DISPLAY to a file;
// and the start-up's run of a program file (the command line's program and
// the init program).
//
// Each holds its one file in the temporary slot of the channel table while
// it works; every way out, an error included, closes it, and a file being
// written by SAVE or LIST is only put in place of the old one when it is
// complete (io/safe_replace.h).
#pragma once

#include <cstdint>
#include <string>

#include "io/save_file.h"

namespace quelm {

class Startup;

// Installs the handlers and connects them to start-up's settings. Call
// after the interpreter has been attached (exec/attach.h).
void attach_program_files(Startup& startup);

// The program file of an EXTERNAL procedure (code CE): the name (n bytes,
// default extension EXT) opened in the temporary slot and read into a new
// block (io/save_file.h, read_external_area); the program in memory stays.
// Raises 11, 16, 17, 14, 18 or the translated DOS error with no block left.
ExternalArea load_external_program(const uint8_t* name, uint16_t n);

// StartupHooks::run_program: RUN "file" as an immediate line of its own,
// the interpreter attached for it (END without "Ready" for the command
// line's program). Returns when the run stops; errors are reported and the
// exit code is set.
void run_program_from_startup(Startup& startup, const std::string& file);

}  // namespace quelm
