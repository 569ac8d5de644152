// Speed of the lister and the command loop: a corpus of lines tokenized and
// listed, and a 5,000-line program entered and listed in stream mode.
// Prints one table row per measurement.
//
//   lister_bench [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/workspace.h"
#include "env/load_image.h"
#include "errors/messages.h"
#include "front/command_loop.h"
#include "front/keywords.h"
#include "front/lister.h"
#include "front/tokenizer.h"

namespace {

using namespace quelm;
using Clock = std::chrono::steady_clock;

// Each entry needs a space after its number: the stream program below cuts the line there, and
// substr would throw if find returned npos.
const char* const kCorpus[] = {
    "10 proc greet(n$, ref a#, b(,)) closed",
    "20 print \"hi \";n$;tab(5);a#,b(1,2)",
    "30 for i#:=1 to 100 step 2 do x:+a(i#,1)*2.5-sin(x)/3",
    "40 if a=5 and then b$<>\"x\" or else not c then x:=1; y:=2; p(1,x)",
    "50 data 1,-2.5,\"x\",true,$ff,%101,1e300",
    "60 dim a(10), b$(2,3) of 5, s$ of 20",
    "70 while x<3 do x:+1",
    "80 x$:=str$(x)+chr$(65)+a$(2:3)+get$(1,2)",
    "90 open file 1,\"data.dat\",random 20 // a comment",
    "100 endproc greet",
};

// Stands at the end of the command loop's output: bytes are counted and dropped, so the timing
// holds no terminal or file writes.
struct Sink {
  size_t bytes = 0;
};
void discard(void* self, const uint8_t*, size_t n) { static_cast<Sink*>(self)->bytes += n; }

// Input for the command loop, served from memory. A read copies at most n bytes and returns 0 once
// the text is used up; setting `at` back to 0 replays it.
struct Text {
  std::string bytes;
  size_t at = 0;
  static uint16_t read(void* self, uint8_t* out, uint16_t n) {
    auto* t = static_cast<Text*>(self);
    size_t take = std::min<size_t>(n, t->bytes.size() - t->at);
    std::copy_n(t->bytes.data() + t->at, take, out);
    t->at += take;
    return uint16_t(take);
  }
};

void row(const char* what, double value, const char* unit) { std::printf("| %-46s | %12.1f %-6s |\n", what, value, unit); }

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  Machine machine;
  Segment image = machine.segment(0x0800);
  Segment work = machine.segment(0x3000);
  // The keyword table goes to offset 0, the value put in ws::kKeywordTable below. It must end
  // before kMessageTableOffset, or the message table would overwrite its tail.
  std::copy(builtin_keyword_table().begin(), builtin_keyword_table().end(), image.bytes(0));
  std::copy(builtin_message_table().begin(), builtin_message_table().end(), image.bytes(load_image::kMessageTableOffset));
  Context ctx{&machine, machine.segment(0x1000), work};
  initialize_workspace(ctx, 4096, 4096);
  work.set_word(ws::kKeywordTable, 0);
  bind_tables({image, work, load_image::kMessageTableOffset});

  std::printf("| %-46s | %19s |\n", "measurement", "time");
  std::printf("|%s|%s|\n", std::string(48, '-').c_str(), std::string(21, '-').c_str());

  // Corpus lines tokenized, then listed.
  Lister lister(ctx);
  std::vector<std::string> lines(std::begin(kCorpus), std::end(kCorpus));
  const int rounds = 20000 * reps;
  std::string text;
  auto t0 = Clock::now();
  size_t listed = 0;
  for (int r = 0; r < rounds; ++r) {
    text = lines[size_t(r) % lines.size()];
    text += '\r';
    // The carriage return is in the buffer but not in the length: the 20 characters of the while
    // line make a 21-byte text, and 20 is passed.
    tokenize_line(ctx, reinterpret_cast<uint8_t*>(text.data()), text.size() - 1);
    // Reads the record that tokenize_line has just left in the line record buffer, so the two
    // calls must stay in this order.
    listed += lister.list_line(prog::kLineRecordBuffer).size();
  }
  auto t1 = Clock::now();
  row("tokenize and list one corpus line", std::chrono::duration<double, std::nano>(t1 - t0).count() / rounds, "ns");
  t0 = Clock::now();
  // The same loop without the listing, so the difference between the two rows is roughly the cost
  // of listing alone.
  for (int r = 0; r < rounds; ++r) {
    text = lines[size_t(r) % lines.size()];
    text += '\r';
    tokenize_line(ctx, reinterpret_cast<uint8_t*>(text.data()), text.size() - 1);
  }
  t1 = Clock::now();
  row("tokenize one corpus line", std::chrono::duration<double, std::nano>(t1 - t0).count() / rounds, "ns");

  // A 5,000-line program entered and listed in stream mode.
  Text session;
  for (int n = 1; n <= 5000; ++n) {
    const std::string& line = lines[size_t(n) % lines.size()];
    // Replaces the corpus number and keeps the space after it: n = 12 takes lines[2] and gives "12
    // for i#:=1 to 100 ...".
    session.bytes += std::to_string(n) + line.substr(line.find(' ')) + "\n";
  }
  session.bytes += "list\n";
  double ms = 0;
  for (int r = 0; r < reps; ++r) {
    // Each repetition starts from a newly initialized workspace and rewound text, so no run works
    // on the program of the one before. Only run() is timed.
    initialize_workspace(ctx, 4096, 4096);
    work.set_word(ws::kKeywordTable, 0);
    session.at = 0;
    Sink sink;
    StreamLineInput input(ByteSource{&session, Text::read});
    CommandLoopHost host;
    host.output = &sink;
    host.write = discard;
    CommandLoop loop(ctx, host, input);
    auto s0 = Clock::now();
    loop.run();
    ms += std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
  }
  row("5,000 lines entered and listed, stream mode", ms / reps, "ms");
  // Gives the listing results a use; the exit status is 1 only if nothing was listed.
  return listed == 0;
}
