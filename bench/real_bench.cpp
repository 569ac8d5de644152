// Real arithmetic and number conversion against the host: format real with
// snprintf, read number with strtod, and the basic operations of this build
// with the bare host operators. Prints one line per figure: name, ns per
// operation for both, and the ratio (host time / our time: above 1 is faster).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exec/real/number.h"
#include "exec/real/real.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile uint64_t g_sink;

// Twenty untimed rounds come first, then the clock is read once per 20 rounds until 300 ms have
// passed, which keeps its own cost small. per_round must equal the operations in one round: 2000
// rounds of 1024 in 300 ms give about 146.5 ns.
template <typename F>
double ns_per_op(size_t per_round, F&& round) {
  for (int i = 0; i < 20; ++i) round();
  size_t rounds = 0;
  Clock::time_point start = Clock::now(), now;
  do {
    for (int i = 0; i < 20; ++i) round();
    rounds += 20;
    now = Clock::now();
  } while (now - start < std::chrono::milliseconds(300));
  return std::chrono::duration<double, std::nano>(now - start).count() / (double(rounds) * double(per_round));
}

void report(const char* name, double ours, double host) {
  std::printf("%-34s %8.1f ns  host %8.1f ns  ratio %5.2f\n", name, ours, host, host / ours);
}

// An xorshift generator: the state must not be 0, since it would then stay 0. The fixed start
// gives each run the same values.
struct Rng {
  uint64_t s = 42;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Values as programs print them: whole numbers, money, measurements,
// results of divisions, and arbitrary reals over the whole range.
std::vector<double> sample_values() {
  // The order of the groups matters: main takes its operands from indexes 0 to 767, which are
  // never negative, and the arbitrary bit patterns from 768 to 1023.
  std::vector<double> v;
  Rng r;
  for (int i = 0; i < 256; ++i) v.push_back(double(r.next() % 100000));
  for (int i = 0; i < 256; ++i) v.push_back(double(r.next() % 1000000) / 100);
  for (int i = 0; i < 256; ++i) v.push_back(double(r.next() % 1000 + 1) / double(r.next() % 997 + 3));
  for (int i = 0; i < 256; ++i) {
    uint64_t b = r.next();
    unsigned field = unsigned(b >> 52) & 0x7FF;
    // Exponent field 0 means zero or a subnormal, 0x7FF infinity or NaN. Flipping bit 62 turns 0
    // into 0x400 and 0x7FF into 0x3FF, so only normal numbers, of either sign, remain.
    if (field == 0 || field == 0x7FF) b ^= 0x4000000000000000ull;
    double x;
    std::memcpy(&x, &b, 8);
    v.push_back(x);
  }
  return v;
}

}  // namespace

int main() {
  using namespace quelm;
  std::printf("build: %s\n", kCoprocessor ? "quelm87 (host IEEE rules)" : "quelm (software rules)");
  const std::vector<double> values = sample_values();

  char out[64];
  double ours = ns_per_op(values.size(), [&] {
    uint64_t s = 0;
    for (double x : values) s += format_real(x, 15, false, out);
    g_sink = s;
  });
  double host = ns_per_op(values.size(), [&] {
    uint64_t s = 0;
    for (double x : values) s += uint64_t(std::snprintf(out, sizeof out, "%.15g", x));
    g_sink = s;
  });
  report("format real P=15 / %.15g", ours, host);

  std::vector<double> far;
  for (int i = 0; i < 256; ++i) far.push_back(values[768 + i % 256] * (i % 2 ? 1e-30 : 1e30));
  // Multiples such as 3.1e21 (i = 0) and 3.4e-7 (i = 1) lie outside the range that %.15g writes
  // without an exponent.
  for (int i = 0; i < 256; ++i) far.push_back(double(i + 1) * (i % 2 ? 1.7e-7 : 3.1e21));
  ours = ns_per_op(far.size(), [&] {
    uint64_t s = 0;
    for (double x : far) s += format_real(x, 15, false, out);
    g_sink = s;
  });
  host = ns_per_op(far.size(), [&] {
    uint64_t s = 0;
    for (double x : far) s += uint64_t(std::snprintf(out, sizeof out, "%.15g", x));
    g_sink = s;
  });
  report("format real P=15, far / %.15g", ours, host);

  ours = ns_per_op(values.size(), [&] {
    uint64_t s = 0;
    for (double x : values) s += list_real(x, out);
    g_sink = s;
  });
  host = ns_per_op(values.size(), [&] {
    uint64_t s = 0;
    for (double x : values) s += uint64_t(std::snprintf(out, sizeof out, "%.17g", x));
    g_sink = s;
  });
  report("list real (15..17) / %.17g", ours, host);

  for (const char* form : {"%.15g", "%.17g"}) {
    std::vector<std::string> texts;
    for (double x : values) {
      // The sign is dropped, so both readers get text without a leading minus.
      std::snprintf(out, sizeof out, form, x < 0 ? -x : x);
      texts.emplace_back(out);
    }
    ours = ns_per_op(texts.size(), [&] {
      uint64_t s = 0;
      for (const std::string& t : texts) {
        NumberRead r = read_number(reinterpret_cast<const uint8_t*>(t.data()), t.size());
        // Adding both fields uses the result whichever of them the text filled. The real goes in
        // as bits, so no floating-point addition is timed with it.
        s += uint64_t(r.integer) + real_bits::bits(r.real);
      }
      g_sink = s;
    });
    host = ns_per_op(texts.size(), [&] {
      uint64_t s = 0;
      for (const std::string& t : texts) s += real_bits::bits(std::strtod(t.c_str(), nullptr));
      g_sink = s;
    });
    char name[64];
    std::snprintf(name, sizeof name, "read number / strtod, %s", form);
    report(name, ours, host);
  }

  std::vector<double> a, b;
  Rng r;
  for (int i = 0; i < 1024; ++i) {
    // Only the first 768 values serve as operands. The offsets keep a between 1 and 100000 and b
    // between 0.5 and 99999.5, so no divisor is 0 and no result overflows.
    a.push_back(values[r.next() % 768] + 1);
    b.push_back(values[r.next() % 768] + 0.5);
  }
  // Each result goes to memory, as the interpreter's operand stack takes it.
  std::vector<double> c(a.size());
  // Each operation arrives as a lambda of its own type, so the compiler can inline it into the
  // loop, ours and the host's alike.
  auto op_bench = [&](const char* name, auto ours_op, auto host_op) {
    double o = ns_per_op(a.size(), [&] {
      // Passed by reference to our operations and added to the sink, so whatever they write to it
      // has to be computed.
      uint8_t pending = 0;
      for (size_t i = 0; i < a.size(); ++i) c[i] = ours_op(a[i], b[i], pending);
      g_sink = real_bits::bits(c[a.size() / 2]) + pending;
    });
    double h = ns_per_op(a.size(), [&] {
      for (size_t i = 0; i < a.size(); ++i) c[i] = host_op(a[i], b[i]);
      g_sink = real_bits::bits(c[a.size() / 2]);
    });
    report(name, o, h);
  };
  op_bench("add / +", [](double x, double y, uint8_t& p) { return add(x, y, p); },
           [](double x, double y) { return x + y; });
  op_bench("multiply / *", [](double x, double y, uint8_t& p) { return multiply(x, y, p); },
           [](double x, double y) { return x * y; });
  op_bench("divide / /", [](double x, double y, uint8_t& p) { return divide(x, y, p); },
           [](double x, double y) { return x / y; });
  return 0;
}
