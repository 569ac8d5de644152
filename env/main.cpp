// Entry of the interactive system.
//
// The later layers connect here: each fills in its hooks of StartupHooks
// (env/startup.h) before start-up runs, and start-up calls them at their
// steps (screen and keyboard, packages, program files, the command loop).
#include <signal.h>

#include <exception>
#include <string>

#include "env/dos/dos.h"
#include "env/dos/machine.h"
#include "env/screen_console.h"
#include "env/screen_editor.h"
#include "env/startup.h"
#include "exec/program_files.h"
#include "front/command_loop.h"

extern char** environ;

int main(int argc, char** argv) {
  // A reader that goes away shows as a failing write, not as the end of
  // the process.
  signal(SIGPIPE, SIG_IGN);
  // The DOS command tail: the arguments joined with single blanks.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  try {
    quelm::Machine machine;
    quelm::Dos dos(machine);
    quelm::StartupHooks hooks;
    quelm::install_screen_hooks(hooks);
    quelm::install_editor_hooks(hooks);
    hooks.command_loop = quelm::enter_command_loop;
    hooks.run_program = quelm::run_program_from_startup;
    quelm::Startup startup(machine, dos, hooks);
    return startup.run(tail, environ);
  } catch (const std::exception&) {
    // Start-up has shut down already; the run failed.
    return 2;
  }
}
