// The clock, the interrupt vectors, execute and the country tables of the
// DOS layer.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "env/dos/dos.h"
#include "env/dos/dos_impl.h"

namespace quelm {

namespace {

struct LocalNow {
  struct tm tm;
  long hundredths;
};

// Seconds and hundredths come from one clock reading, so they belong to the same moment. The
// division cuts off and gives 0 to 99.
LocalNow local_now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  LocalNow now{};
  time_t t = ts.tv_sec;
  localtime_r(&t, &now.tm);
  now.hundredths = ts.tv_nsec / 10000000;
  return now;
}

// Code page 437: the upper-case forms of 80h-FFh as the US country table
// gives them (accented small letters without a capital of their own become
// the plain capital).
constexpr uint8_t kUpper437[128] = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// The collating sequence: small letters sort with their capitals, accented
// letters with their plain capital; everything else by its code.
struct Collating {
  uint8_t table[256];
  // Works in layers, each overwriting the one before: every code as itself, small letters,
  // accented letters with a plain capital, then the listed rest.
  constexpr Collating() : table() {
    for (int c = 0; c < 256; ++c) table[c] = uint8_t(c);
    for (int c = 'a'; c <= 'z'; ++c) table[c] = uint8_t(c - 'a' + 'A');
    for (int c = 0x80; c < 0xA6; ++c) {
      uint8_t u = kUpper437[c - 0x80];
      // Takes only results that are plain letters: 82h gives 'E', while 81h gives 9Ah and is left
      // to the list below.
      if (u < 0x80) table[c] = u;
    }
    constexpr uint8_t plain[][2] = {{0x80, 'C'}, {0x81, 'U'}, {0x84, 'A'}, {0x86, 'A'}, {0x87, 'C'}, {0x8E, 'A'},
                                    {0x8F, 'A'}, {0x90, 'E'}, {0x91, 'A'}, {0x92, 'A'}, {0x94, 'O'}, {0x99, 'O'},
                                    {0x9A, 'U'}, {0xA4, 'N'}, {0xA5, 'N'}};
    // Adds the letters whose upper-case form is accented itself, so 84h and 8Eh both sort as 'A'.
    for (const auto& p : plain) table[p[0]] = p[1];
  }
};
constexpr Collating kCollating437;

// The host fd behind a DOS handle for a child's standard handle; the
// console's own handles stand for the process's standard ones.
int child_fd(Dos::Impl& impl, int handle) {
  const HandleSlot& s = impl.handles[handle];
  if (s.kind == HandleSlot::Kind::kFree) return -1;
  if (s.kind == HandleSlot::Kind::kConsole) return impl.std_fds[handle];
  return s.fd;
}

// A run of blanks, commas and tabs separates once, so no empty words arise: "a, b" gives two.
// Quotes have no special meaning here.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

DosDate Dos::date() const {
  LocalNow now = local_now();
  // struct tm counts years from 1900 and months from 0; its weekday already starts with Sunday as
  // 0.
  return DosDate{uint16_t(now.tm.tm_year + 1900), uint8_t(now.tm.tm_mon + 1), uint8_t(now.tm.tm_mday),
                 uint8_t(now.tm.tm_wday)};
}

DosTime Dos::time() const {
  LocalNow now = local_now();
  return DosTime{uint8_t(now.tm.tm_hour), uint8_t(now.tm.tm_min), uint8_t(now.tm.tm_sec), uint8_t(now.hundredths)};
}

uint32_t Dos::clock() const {
  LocalNow now = local_now();
  // Hundredths of a second since local midnight: 23:59:59.99 gives 8639999.
  return uint32_t(((now.tm.tm_hour * 60 + now.tm.tm_min) * 60 + now.tm.tm_sec) * 100 + now.hundredths);
}

uint32_t Dos::get_vector(uint8_t number) const {
  // A vector takes four bytes from address 0 on, so number 1Bh is at 6Ch.
  return machine_.segment(0).dword(uint16_t(number * 4));
}

void Dos::set_vector(uint8_t number, uint32_t vector) { machine_.segment(0).set_dword(uint16_t(number * 4), vector); }

// Starts at code 80h, so callers index it with the code minus 80h; the collating table is indexed
// with the code itself.
const uint8_t* Dos::upper_case_table() const { return kUpper437; }
const uint8_t* Dos::collating_table() const { return kCollating437.table; }

// Runs a program and waits for its end. With direct set, the text is split into words and the
// first one is the program; otherwise a command interpreter gets the whole text as one argument. A
// return of 0 means that the program was started, however it ended; its own result goes to
// child_exit_code_.
uint16_t Dos::execute(std::string_view text, bool direct) {
  std::vector<std::string> args;
  std::string program;
  if (direct) {
    args = split_words(text);
    if (args.empty()) return dos_error::kFileNotFound;
    const std::string& word = args.front();
    if (word.find_first_of("\\/:") != std::string::npos) {
      if (uint16_t e = resolve(word, program)) return e;
    } else {
      // The current directory first, as DOS looks there; then the host's PATH.
      std::string local;
      struct stat st;
      // A file found here becomes a path with a slash, which picks execv below; a bare word goes
      // to execvp and its PATH search.
      if (resolve(word, local) == 0 && stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode)) program = local;
      else program = word;
    }
  } else {
    const char* comspec = std::getenv("COMSPEC");
    program = comspec && *comspec ? comspec : "/bin/sh";
    args = {program, comspec && *comspec ? "/C" : "-c", std::string(text)};
  }

  std::vector<char*> argv;
  // argv borrows the buffers of the strings, so args must stay unchanged until the exec.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[3];
  for (int i = 0; i < 3; ++i) fds[i] = child_fd(*impl_, i);

  // The child reports a failed exec through a pipe that closes on exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return dos_error_from_errno(errno);
  // Writes out buffered output now, so that it comes before what the child prints.
  fflush(nullptr);
  if (impl_->console) impl_->console->child_starts();
  pid_t pid = fork();
  if (pid < 0) {
    // Saved first, because the calls that follow may change errno.
    int error = errno;
    if (impl_->console) impl_->console->child_ended();
    ::close(report[0]);
    ::close(report[1]);
    return error == EAGAIN || error == ENOMEM ? dos_error::kInsufficientMemory : dos_error_from_errno(error);
  }
  if (pid == 0) {
    // Standard handles as DOS handles 0-2 stand; 3 and up are the system's own.
    int moved[3];
    // Copies all three to 10 and above before touching 0 to 2. If handle 0 stood on descriptor 1
    // and handle 1 on descriptor 0, a direct dup2 would overwrite one of them before it was
    // copied.
    for (int i = 0; i < 3; ++i) moved[i] = fds[i] >= 0 ? fcntl(fds[i], F_DUPFD, 10) : -1;
    for (int i = 0; i < 3; ++i) {
      if (moved[i] >= 0) dup2(moved[i], i);
      else ::close(i);
    }
    for (int fd : moved)
      if (fd >= 0) ::close(fd);
    // Ignored signals stay ignored across exec, so the child would otherwise inherit that from
    // this process.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (!impl_->cwd.empty() && ::chdir(impl_->cwd.c_str()) != 0) _exit(127);
    if (program.find('/') != std::string::npos) execv(program.c_str(), argv.data());
    else execvp(program.c_str(), argv.data());
    int error = errno;
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  ::close(report[1]);
  // With the parent's write end closed, read returns 0 once exec has closed the child's; a failed
  // exec delivers its errno instead.
  int error = 0;
  ssize_t got;
  do got = ::read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  // Waits after a failed exec too, so that no zombie process remains.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (impl_->console) impl_->console->child_ended();
  if (got == sizeof error) {
    child_exit_code_ = 0;
    return error == ENOENT || error == ENOTDIR ? dos_error::kFileNotFound
           : error == ENOEXEC                  ? dos_error::kInvalidFormat
                                               : dos_error_from_errno(error);
  }
  // A child ended by a signal reports 128 plus its number: SIGTERM (15) gives 143.
  child_exit_code_ = WIFEXITED(status) ? uint8_t(WEXITSTATUS(status)) : uint8_t(128 + WTERMSIG(status));
  return 0;
}

}  // namespace quelm
