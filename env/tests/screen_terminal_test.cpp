#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/terminal.h"

namespace quelm {
namespace {

struct Screen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(TerminalRenderer::kRows * TerminalRenderer::kColumns * 2);
  Screen() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  void put(int row, int column, uint8_t c, uint8_t a) {
    cells[2 * (row * 80 + column)] = c;
    cells[2 * (row * 80 + column) + 1] = a;
  }
};

TEST(TerminalRenderer, SgrSwapsColourBitsAndSendsBrightAndBlink) {
  struct Case {
    uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},    {0x70, "\x1b[0;30;47m"}, {0x1E, "\x1b[0;93;44m"},
      {0x8C, "\x1b[0;5;91;40m"}, {0x0F, "\x1b[0;97;40m"}, {0x41, "\x1b[0;34;41m"},
      {0x36, "\x1b[0;33;46m"},    {0xF8, "\x1b[0;5;90;47m"},
  };
  for (const Case& c : cases) {
    std::string out;
    TerminalRenderer::sgr(c.attribute, out);
    EXPECT_EQ(out, c.sgr) << int(c.attribute);
  }
}

TEST(TerminalRenderer, OnlyChangedCellsAreSent) {
  TerminalRenderer r;
  r.invalidate();
  Screen s;
  std::string out;
  TerminalCursor cursor{0, 0, true, false};
  r.frame(s.cells.data(), cursor, out);
  EXPECT_FALSE(out.empty());  // the first frame draws everything

  // Nothing changed: nothing is sent.
  out.clear();
  r.frame(s.cells.data(), cursor, out);
  EXPECT_EQ(out, "");

  // One changed cell, the cursor behind it: one move, its SGR, its glyph.
  s.put(3, 5, 'X', 0x1E);
  cursor = {3, 6, true, false};
  out.clear();
  r.frame(s.cells.data(), cursor, out);
  EXPECT_EQ(out, "\x1b[4;6H\x1b[0;93;44mX");

  // Neighbouring cells in one attribute need no further move or SGR.
  s.put(10, 0, 'a', 0x70);
  s.put(10, 1, 'b', 0x70);
  cursor = {10, 2, true, false};
  out.clear();
  r.frame(s.cells.data(), cursor, out);
  EXPECT_EQ(out, "\x1b[11;1H\x1b[0;30;47mab");

  // The cursor alone: its move, its visibility, its shape.
  out.clear();
  r.frame(s.cells.data(), TerminalCursor{0, 0, true, false}, out);
  EXPECT_EQ(out, "\x1b[1;1H");
  out.clear();
  r.frame(s.cells.data(), TerminalCursor{0, 0, false, true}, out);
  EXPECT_EQ(out, "\x1b[?25l\x1b[1 q");
}

TEST(TerminalRenderer, GlyphsAreCodePage437AsUtf8) {
  struct Case {
    uint8_t c;
    const char* utf8;
  };
  const Case cases[] = {{0x00, " "},  {0xFF, " "},          {0x01, "\u263A"}, {0x1A, "\u2192"},
                        {0xB0, "\u2591"}, {0x84, "\u00E4"}, {0x7F, "\u2302"}, {'A', "A"}};
  for (const Case& c : cases) {
    TerminalRenderer r;
    r.invalidate();
    Screen s;
    std::string out;
    r.frame(s.cells.data(), TerminalCursor{12, 40, true, false}, out);
    s.put(0, 0, c.c, 0x07);
    out.clear();
    r.frame(s.cells.data(), TerminalCursor{0, 1, true, false}, out);
    if (c.c == 0x00 || c.c == 0xFF) {
      // Blank either way: the cell differs in memory, so it is sent as a blank.
      EXPECT_EQ(out, "\x1b[1;1H ") << int(c.c);
    } else {
      EXPECT_EQ(out, std::string("\x1b[1;1H") + c.utf8) << int(c.c);
    }
  }
}

TEST(TerminalRenderer, BottomRightCellLeavesTheCursorUnknown) {
  // With autowrap off the terminal's cursor stays in the last column, so the
  // next cell needs a move of its own.
  TerminalRenderer r;
  r.invalidate();
  Screen s;
  std::string out;
  r.frame(s.cells.data(), TerminalCursor{12, 40, true, false}, out);
  s.put(24, 79, 'Z', 0x07);
  s.put(0, 0, 'A', 0x07);
  out.clear();
  r.frame(s.cells.data(), TerminalCursor{0, 1, true, false}, out);
  EXPECT_EQ(out, "\x1b[1;1HA\x1b[25;80HZ\x1b[1;2H");
}

TEST(TerminalFlush, SinkGetsTheFrame) {
  Terminal t;
  std::string got;
  t.set_sink([](void* self, const char* p, size_t n) { static_cast<std::string*>(self)->append(p, n); }, &got);
  Screen s;
  t.flush(s.cells.data(), TerminalCursor{});
  EXPECT_FALSE(got.empty());
  got.clear();
  t.flush(s.cells.data(), TerminalCursor{});
  EXPECT_EQ(got, "");
}

}  // namespace
}  // namespace quelm

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

namespace quelm {
namespace {

// The terminal is given back on every way out: a child takes a
// pseudo-terminal and leaves by exit(), std::terminate, a fatal signal or
// SIGTERM; the bytes it sent end with the give-back sequence and the
// terminal's settings are as they were.
TEST(TerminalRestore, EveryWayOutGivesTheTerminalBack) {
  enum How { kExit, kTerminate, kSegv, kTerm };
  for (How how : {kExit, kTerminate, kSegv, kTerm}) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
      Terminal t;
      if (!t.open(slave)) _exit(99);
      termios raw = before;
      cfmakeraw(&raw);
      tcsetattr(slave, TCSANOW, &raw);  // as the keyboard leaves it
      switch (how) {
        case kExit: std::exit(3);
        case kTerminate: std::terminate();
        case kSegv: raise(SIGSEGV); break;
        case kTerm: raise(SIGTERM); break;
      }
      _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (how == kExit) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << how;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status)) << how;
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string sent;
    char buf[512];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) sent.append(buf, size_t(n));
    const std::string give_back = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";
    ASSERT_GE(sent.size(), give_back.size()) << how;
    EXPECT_EQ(sent.substr(sent.size() - give_back.size()), give_back) << how;
    EXPECT_EQ(sent.find("\x1b[?1049h"), 0u) << how;  // the alternate screen was taken first
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << how;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << how;
    EXPECT_EQ(after.c_oflag, before.c_oflag) << how;
    ::close(master);
    ::close(slave);
  }
}

}  // namespace
}  // namespace quelm
