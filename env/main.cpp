// Entry of the interactive system.
#include <signal.h>

#include <string>

#include "env/dos/dos.h"
#include "env/dos/machine.h"
#include "env/startup.h"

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
  quelm::Machine machine;
  quelm::Dos dos(machine);
  quelm::StartupHooks hooks;
  quelm::Startup startup(machine, dos, hooks);
  return startup.run(tail, environ);
}
