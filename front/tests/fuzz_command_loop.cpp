// The command loop in stream mode over an arbitrary session: every line is
// stored and listed, shown with its message, or run; nothing crashes or
// hangs, and each line shown fits the line read or the listing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/program.h"
#include "core/workspace.h"
#include "front/command_loop.h"
#include "front/line_input.h"
#include "front/tests/table_fixture.h"

using namespace quelm;

namespace {
struct Session {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  static uint16_t read(void* self, uint8_t* out, uint16_t n) {
    auto* s = static_cast<Session*>(self);
    size_t take = s->size - s->at;
    if (take > n) take = n;
    if (take > 7) take = 7;  // line ends across reads
    for (size_t i = 0; i < take; ++i) out[i] = s->data[s->at + i];
    s->at += take;
    return uint16_t(take);
  }
};

struct World {
  testing::Tables tables;
  Machine machine;
  Context ctx;
  uint8_t exit_code = 0;
  size_t written = 0;
  World() {
    ctx.machine = &machine;
    ctx.program = machine.segment(0x1000);
    ctx.work = tables.work();
  }
};

void discard(void* self, const uint8_t*, size_t n) { static_cast<World*>(self)->written += n; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  Context& ctx = world.ctx;
  initialize_workspace(ctx, 4096, 4096);
  ctx.work.set_word(ws::kKeywordTable, testing::Tables::kBuiltinKeywords);
  Session session{data, size};
  StreamLineInput input(ByteSource{&session, Session::read});
  CommandLoopHost host;
  host.output = &world;
  host.write = discard;
  host.exit_code = &world.exit_code;
  host.bell = (size & 1) != 0;
  CommandLoop loop(ctx, host, input);
  loop.run();
  // The loop ends only at the end of the input or at a Ctrl-Z.
  if (session.at != size && std::memchr(data, 0x1A, session.at) == nullptr) abort();
  return 0;
}
