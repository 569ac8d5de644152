// A whole interpreter over a simulated machine: program and workspace
// segments, DOS services, the console writing into a host file that the
// test reads back, and helpers that build line records by hand.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/codes.h"
#include "core/names.h"
#include "core/program.h"
#include "core/variables.h"
#include "env/console.h"
#include "env/dos/dos.h"
#include "exec/dispatch.h"
#include "exec/tests/world.h"

namespace quelm::testing {

// Bytes of a record are given as a list; names go in as two bytes.
struct B {
  std::vector<uint8_t> bytes;
  B(std::initializer_list<int> list) {
    for (int v : list) bytes.push_back(uint8_t(v));
  }
  B(std::vector<uint8_t> v) : bytes(std::move(v)) {}
};

class ExecFixture : public ::testing::Test {
 protected:
  Machine machine;
  Dos dos{machine};
  Context ctx;
  FILE* out = std::tmpfile();
  StreamConsole console{fileno(out)};
  uint8_t exit_code = 0;

  void SetUp() override { bind_world(machine, dos, ctx, console, exit_code); }
  void TearDown() override { std::fclose(out); }

  // Everything written so far (and forgotten afterwards).
  std::string output() {
    std::fflush(out);
    std::string s;
    std::rewind(out);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) s.append(buffer, n);
    std::rewind(out);
    if (ftruncate(fileno(out), 0) != 0) ADD_FAILURE() << "truncate";
    return s;
  }

  // A name as its two reference bytes.
  B nm(std::string_view name) {
    const uint16_t r = find_or_add_name(ctx, name).ref;
    return B(std::vector<uint8_t>{uint8_t(r), uint8_t(r >> 8)});
  }
  uint16_t ref(std::string_view name) { return find_or_add_name(ctx, name).ref; }

  static std::vector<uint8_t> codes(std::initializer_list<B> parts) {
    std::vector<uint8_t> all;
    for (const B& p : parts) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
  }
  // Stores program line `number` with the given codes.
  void line(uint16_t number, std::initializer_list<B> parts) {
    const std::vector<uint8_t> c = codes(parts);
    const uint16_t at = prog::kLineRecordBuffer;
    ctx.program.set_word(at, number);
    ctx.program.set_byte(uint16_t(at + 2), uint8_t(3 + c.size()));
    for (size_t i = 0; i < c.size(); ++i) ctx.program.set_byte(uint16_t(at + 3 + i), c[i]);
    ASSERT_EQ(store_line(ctx), StoreResult::kDone);
  }
  // Executes an immediate line with the given codes; returns its output.
  std::string immediate(std::initializer_list<B> parts) {
    const std::vector<uint8_t> c = codes(parts);
    const uint16_t at = prog::kLineRecordBuffer;
    ctx.program.set_word(at, 0);
    ctx.program.set_byte(uint16_t(at + 2), uint8_t(3 + c.size()));
    for (size_t i = 0; i < c.size(); ++i) ctx.program.set_byte(uint16_t(at + 3 + i), c[i]);
    const uint16_t ret = uint16_t(at + 3 + c.size());
    const uint8_t return_record[5] = {0, 0, 5, 1, 0};
    for (int i = 0; i < 5; ++i) ctx.program.set_byte(uint16_t(ret + i), return_record[i]);
    execute_immediate();
    return output();
  }
  std::string run() { return immediate({{0x01, ext::kRun}}); }

  // Values of variables after a run.
  Binding binding(std::string_view name) { return access_name(ctx, ref(name), ws::kStackAreaStart); }
  int32_t integer(std::string_view name) { return ctx.work.integer(binding(name).address); }
  double real(std::string_view name) { return ctx.work.real(binding(name).address); }
  std::string string(std::string_view name) {
    const uint16_t a = binding(name).address;
    return std::string(reinterpret_cast<const char*>(ctx.work.bytes(uint16_t(a + 4))), ctx.work.word(uint16_t(a + 2)));
  }
};

// Code fragments.
inline B i8(int v) { return {code::kPushInt8, v & 0xFF}; }
inline B i16(int v) { return {code::kPushInt16, v & 0xFF, (v >> 8) & 0xFF}; }
inline B i32(int32_t v) {
  const uint32_t u = uint32_t(v);
  return {code::kPushInt32, int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), int(u >> 24)};
}
inline B r64(double v) {
  std::vector<uint8_t> b{code::kPushReal};
  uint8_t raw[8];
  std::memcpy(raw, &v, 8);
  b.insert(b.end(), raw, raw + 8);
  return B(b);
}
inline B str(std::string_view s) {
  std::vector<uint8_t> b{code::kPushString, uint8_t(s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return B(b);
}
inline B x(int c) { return {code::kExtended, c}; }

}  // namespace quelm::testing
