// Entry of the interactive system.
#include <string>

#include "env/dos/dos.h"
#include "env/dos/machine.h"
#include "env/startup.h"

extern char** environ;

int main(int argc, char** argv) {
  // The DOS command tail: the arguments joined with single blanks.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  quelm::Machine machine;
  quelm::Dos dos(machine);
  quelm::Startup startup(machine, dos);
  return startup.run(tail, environ);
}
