// Two figures a user feels: the time from exec to the end of start-up, and
// the resident memory of an idle system, beside the same figures of other
// programs started the same way.
//
//   startup_bench QUELM [runs]
//
// Start-up: `QUELM %` (start-up ends with the banner) against `true` and
// `lua5.4 -e ''`, each started `runs` times (default 200) with standard
// input from /dev/null and standard output to /dev/null; the median and the
// fastest run are shown.
// Idle memory: QUELM with no arguments, and `lua5.4 -i`, with standard input
// a pipe that stays open and empty; once the program sleeps waiting for input
// (or has ended) its resident set is read (VmRSS, or the peak when it
// already ended).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool executable(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Starts argv with the given standard input; returns the child's pid.
pid_t start(const std::vector<std::string>& args, int input) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(input, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Milliseconds from fork to the end of the child, `runs` times.
std::vector<double> time_runs(const std::vector<std::string>& args, int runs) {
  std::vector<double> ms;
  int null = open("/dev/null", O_RDONLY);
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    pid_t pid = start(args, null);
    int status;
    waitpid(pid, &status, 0);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  close(null);
  std::sort(ms.begin(), ms.end());
  return ms;
}

// The process state letter of /proc/<pid>/stat and its VmRSS in KiB.
char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}
long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Resident KiB of the program once it waits for input; the peak when it ends
// by itself first.
long idle_rss(const std::vector<std::string>& args, bool& ended) {
  int p[2];
  if (pipe(p) != 0) return -1;
  pid_t pid = start(args, p[0]);
  close(p[0]);
  ended = false;
  long rss = -1;
  int sleeping = 0;
  for (int i = 0; i < 400; ++i) {  // up to 2 s
    struct timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
    int status;
    struct rusage usage;
    if (wait4(pid, &status, WNOHANG, &usage) == pid) {
      ended = true;
      close(p[1]);
      return usage.ru_maxrss;
    }
    // Idle: asleep on several looks in a row.
    if (state_of(pid) == 'S') {
      if (++sleeping == 10) {
        rss = rss_kib(pid);
        break;
      }
    } else {
      sleeping = 0;
    }
  }
  close(p[1]);
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  return rss;
}

void time_row(const char* what, const std::vector<std::string>& args, int runs) {
  if (!executable(args[0])) {
    std::printf("| %-34s | %10s | %10s |\n", what, "absent", "");
    return;
  }
  std::vector<double> ms = time_runs(args, runs);
  std::printf("| %-34s | %10.2f | %10.2f |\n", what, ms[ms.size() / 2], ms.front());
}

void memory_row(const char* what, const std::vector<std::string>& args) {
  if (!executable(args[0])) {
    std::printf("| %-34s | %10s | %10s |\n", what, "absent", "");
    return;
  }
  bool ended = false;
  long kib = idle_rss(args, ended);
  std::printf("| %-34s | %10.2f | %10s |\n", what, double(kib) / 1024.0, ended ? "peak" : "idle");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_bench QUELM [runs]\n");
    return 2;
  }
  std::string quelm = argv[1];
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  signal(SIGPIPE, SIG_IGN);

  std::printf("| %-34s | %10s | %10s |\n", "start-up (exec to exit)", "median ms", "fastest ms");
  std::printf("|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(12, '-').c_str(),
              std::string(12, '-').c_str());
  time_row("quelm %", {quelm, "%"}, runs);
  time_row("true", {"true"}, runs);
  time_row("lua5.4 -e ''", {"lua5.4", "-e", ""}, runs);
  std::printf("\n");
  std::printf("| %-34s | %10s | %10s |\n", "resident memory", "MiB", "measured");
  std::printf("|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(12, '-').c_str(),
              std::string(12, '-').c_str());
  memory_row("quelm (waiting for input)", {quelm});
  memory_row("lua5.4 -i (waiting for input)", {"lua5.4", "-i"});
  return 0;
}
