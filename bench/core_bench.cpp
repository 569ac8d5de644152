// Speed of the program store, the name table and access name, on the
// simulated segments as the interpreter uses them. Prints one table row per
// operation: nanoseconds per call.
//
//   core_bench [repetitions]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/names.h"
#include "core/program.h"
#include "core/variables.h"
#include "core/workspace.h"
#include "env/dos/machine.h"

namespace {

using namespace quelm;
using Clock = std::chrono::steady_clock;

// The timed lambdas store their results here. A volatile write must be performed, so the compiler
// cannot drop a call as having no effect.
volatile uint32_t sink;

// A comment record numbered n of `length` bytes in the line record buffer.
void put_line(Context& ctx, uint16_t n, uint8_t length) {
  // The length byte counts the whole record, header included: length 16 gives 4 header bytes and
  // 12 bytes of 'x' at offsets 4 to 15.
  ctx.program.set_word(prog::kLineRecordBuffer, n);
  ctx.program.set_byte(prog::kLineRecordBuffer + 2, length);
  ctx.program.set_byte(prog::kLineRecordBuffer + 3, 0x00);
  for (uint16_t i = 4; i < length; ++i) ctx.program.set_byte(uint16_t(prog::kLineRecordBuffer + i), 'x');
}

// Runs without a warm-up, so a lambda that changes the store is called exactly `calls` times. The
// loop's own cost is in the mean, and calls must not be 0.
template <typename F>
double ns_per_call(int calls, F f) {
  const auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i) f(i);
  const auto t1 = Clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
}

void row(const char* what, double ns) { std::printf("| %-44s | %10.1f |\n", what, ns); }

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  Machine machine;
  Context ctx;
  ctx.machine = &machine;
  ctx.program = machine.segment(0x1000);
  ctx.work = machine.segment(0x2000);
  initialize_workspace(ctx, 4096, 4096);
  std::mt19937 rng(1);

  std::printf("| %-44s | %10s |\n", "operation", "ns/call");
  std::printf("|%s|%s|\n", std::string(46, '-').c_str(), std::string(12, '-').c_str());

  // A full 64 KB program: 4,000 lines of 16 bytes, stored in order.
  constexpr int kLines = 4000;
  // Numbers run over the odd values 1, 3, ... 7999, which leaves an even number free between
  // neighbours for the insert row below.
  row("store line, in order, up to 4000 lines", ns_per_call(kLines, [&](int i) {
        put_line(ctx, uint16_t(1 + 2 * i), 16);
        sink = uint32_t(store_line(ctx));
      }));
  std::printf("| %-44s | %10d |\n", "program bytes used", name_table_start(ctx) - 881);

  const int finds = 20000 * reps;
  row("find line, in order", ns_per_call(finds, [&](int i) { sink = find_line(ctx, uint16_t(1 + 2 * (i % kLines))).record; }));
  std::vector<uint16_t> numbers(4096);
  // Drawn before the clock starts. The range 1 to 8000 mixes odd and even, so about half the
  // random finds ask for a line that is not stored; 4096 entries let i & 4095 wrap the index.
  for (uint16_t& n : numbers) n = uint16_t(1 + rng() % (2 * kLines));
  row("find line, at random", ns_per_call(finds, [&](int i) { sink = find_line(ctx, numbers[i & 4095]).record; }));
  row("store line, random replacement (same length)", ns_per_call(finds / 4, [&](int i) {
        put_line(ctx, uint16_t(1 + 2 * (numbers[i & 4095] % kLines)), 16);
        sink = uint32_t(store_line(ctx));
      }));
  row("store line, random insert + delete", ns_per_call(finds / 4, [&](int i) {
        // The result is even, from 2 to 7998, so the line is new and falls between two stored
        // ones. Deleting it again keeps the program from growing over the calls.
        const uint16_t n = uint16_t(2 + 2 * (numbers[i & 4095] % (kLines - 1)));
        put_line(ctx, n, 16);
        sink = uint32_t(store_line(ctx));
        sink = delete_range(ctx, n, n);
      }));

  // 1,000 names behind the program.
  clear_program(ctx);
  std::vector<std::string> names(1000);
  // 7919 shares no factor with 100000, so the 1000 names are distinct, as the adding row needs,
  // yet not in numeric order: i = 13 gives 102947 % 100000, "name2947".
  for (size_t i = 0; i < names.size(); ++i) names[i] = "name" + std::to_string(i * 7919 % 100000);
  row("find or add name, adding 1000 names", ns_per_call(int(names.size()), [&](int i) {
        sink = find_or_add_name(ctx, names[size_t(i)]).ref;
      }));
  row("find or add name, existing (of 1000)", ns_per_call(finds / 4, [&](int i) {
        sink = find_or_add_name(ctx, names[numbers[i & 4095] % 1000]).ref;
      }));

  // Access name: current binding, by reference, and the rebinding of a
  // CLOSED scope (save record and undo).
  const uint16_t stack_top = 2000;
  std::vector<uint16_t> refs;
  for (const std::string& n : names) refs.push_back(find_name(ctx, n));
  for (uint16_t r : refs) create_variable(ctx, r, kind::kReal, stack_top);
  const int accesses = 1000000 * reps;
  row("access name, current binding", ns_per_call(accesses, [&](int i) {
        sink = access_name(ctx, refs[size_t(i) % 1000], stack_top).address;
      }));
  const uint16_t cell = allocate_variable_area(ctx, stack_top, 2);
  // The cell holds the pointer to the first name, and the second name is bound to the cell, so the
  // access below has to go through it.
  ctx.work.set_word(cell, name_pointer(ctx, refs[0]));
  bind(ctx, refs[1], kind::kReal | kind::kByReference, cell);
  row("access name, by reference", ns_per_call(accesses, [&](int) {
        sink = access_name(ctx, refs[1], stack_top).address;
      }));
  const uint16_t bottom = variable_bottom(ctx);
  ctx.work.set_word(ws::kScopeLow, 1338);
  ctx.work.set_word(ws::kScopeHigh, bottom);
  row("access name, rebinding + undo (per name)", ns_per_call(accesses / 10, [&](int i) {
        sink = access_name(ctx, refs[size_t(i) % 1000], stack_top).kind;
        // After a pass over the 1000 names, undoing the bindings and putting the bottom back lets
        // the next pass rebind them without the variable area growing. The undo time is spread
        // over the calls.
        if (i % 1000 == 999) {
          undo_bindings(ctx, 0);
          ctx.work.set_word(ws::kVariableBottom, bottom);
        }
      }));
  return 0;
}
