// Speed of screen output: a scrolling PRINT loop through the screen driver
// in each output method, and the terminal frames it costs, sent to a sink.
// Prints one table row per measurement.
//
//   screen_bench [lines]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "env/bios.h"
#include "env/screen_driver.h"
#include "env/terminal.h"

namespace {

using namespace quelm;
using Clock = std::chrono::steady_clock;

void row(const char* what, double value, const char* unit) { std::printf("| %-46s | %12.1f %-6s |\n", what, value, unit); }

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Sink {
  size_t bytes = 0;
  static void take(void* self, const char*, size_t n) { static_cast<Sink*>(self)->bytes += n; }
};

// A line as PRINT i; "..." writes it: the number, the text, CR LF.
std::string line_for(long i) {
  return std::to_string(i) + " the quick brown fox jumps over the lazy dog\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
  std::printf("| %-46s | %19s |\n", "measurement", "speed");
  std::printf("|%s|%s|\n", std::string(48, '-').c_str(), std::string(21, '-').c_str());

  struct Method {
    const char* name;
    uint8_t switch_byte;
  };
  for (Method m : {Method{"scrolling PRINT lines, direct video memory", 0x13},
                   Method{"scrolling PRINT lines, retrace wait", 0x12},
                   Method{"scrolling PRINT lines, video BIOS", 0x10}}) {
    Machine machine;
    Bios bios(machine, nullptr);
    ScreenDriver d(machine, bios);
    d.start();
    d.configure(m.switch_byte);
    size_t chars = 0;
    auto t0 = Clock::now();
    for (long i = 0; i < lines; ++i) {
      const std::string s = line_for(i);
      d.out(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      chars += s.size();
    }
    row(m.name, double(lines) / seconds_since(t0) / 1000.0, "k/s");
    (void)chars;
  }

  // The same loop with a frame sent every 1,000 lines (output flowing
  // faster than 1/30 s per 1,000 lines): each frame redraws the changed
  // rows once, however many lines scrolled past.
  {
    Machine machine;
    Bios bios(machine, nullptr);
    ScreenDriver d(machine, bios);
    d.start();
    d.configure(0x13);
    Terminal t;
    Sink sink;
    t.set_sink(Sink::take, &sink);
    long frames = 0;
    auto t0 = Clock::now();
    for (long i = 0; i < lines; ++i) {
      const std::string s = line_for(i);
      d.out(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      if (i % 1000 == 999) {
        t.flush(machine.video().bytes(0), TerminalCursor{d.row(), d.column(), false, false});
        ++frames;
      }
    }
    const double s = seconds_since(t0);
    row("scrolling PRINT lines with frames to a sink", double(lines) / s / 1000.0, "k/s");
    row("terminal bytes per frame", double(sink.bytes) / double(frames), "bytes");
  }

  // Full frames: every cell changed between two flushes.
  {
    Machine machine;
    TerminalRenderer r;
    r.invalidate();
    std::string out;
    const long frames = lines / 100 > 0 ? lines / 100 : 1;
    auto t0 = Clock::now();
    size_t bytes = 0;
    for (long f = 0; f < frames; ++f) {
      Segment v = machine.video();
      for (uint16_t i = 0; i < 2000; ++i) v.set_word(uint16_t(i * 2), uint16_t((((f + i) & 0x3F) + 0x20) | 0x0700));
      out.clear();
      r.frame(v.bytes(0), TerminalCursor{}, out);
      bytes += out.size();
    }
    row("full-screen frames", double(frames) / seconds_since(t0), "1/s");
    row("bytes per full-screen frame", double(bytes) / double(frames), "bytes");
  }
  return 0;
}
