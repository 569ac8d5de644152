// A machine with a program segment and a workspace segment in their initial
// state, and helpers to put records and names into them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/names.h"
#include "core/program.h"

namespace quelm::testing {

class CoreFixture : public ::testing::Test {
 protected:
  static constexpr uint16_t kProgramSegment = 0x1000;
  static constexpr uint16_t kWorkSegment = 0x2000;

  void SetUp() override { start(4096, 4096); }

  // Fresh segments of the given sizes in paragraphs.
  void start(uint16_t program_paragraphs, uint16_t work_paragraphs) {
    ctx.machine = &machine;
    ctx.program = machine.segment(kProgramSegment);
    ctx.work = machine.segment(kWorkSegment);
    ctx.program.fill(0, 0xEE, 0x10000);
    ctx.work.fill(0, 0xEE, 0x10000);
    initialize_workspace(ctx, program_paragraphs, work_paragraphs);
  }

  std::vector<uint8_t> program_bytes(uint16_t from, uint16_t n) const {
    return {ctx.program.bytes(from), ctx.program.bytes(from) + n};
  }
  std::vector<uint8_t> work_bytes(uint16_t from, uint16_t n) const {
    return {ctx.work.bytes(from), ctx.work.bytes(from) + n};
  }

  // Puts a record into the line record buffer and stores it.
  StoreResult store(const std::vector<uint8_t>& record) {
    for (size_t i = 0; i < record.size(); ++i) ctx.program.set_byte(uint16_t(prog::kLineRecordBuffer + i), record[i]);
    return store_line(ctx);
  }
  // A record numbered n of `length` bytes whose codes are comment text.
  static std::vector<uint8_t> line(uint16_t n, uint8_t length, uint8_t fill = 'x') {
    std::vector<uint8_t> r(length, fill);
    r[0] = uint8_t(n);
    r[1] = uint8_t(n >> 8);
    r[2] = length;
    r[3] = 0x00;
    return r;
  }
  uint16_t add_name(std::string_view name) {
    NameResult r = find_or_add_name(ctx, name);
    EXPECT_EQ(r.status, StoreResult::kDone);
    return r.ref;
  }
  uint8_t status() const { return ctx.work.byte(ws::kStatus); }
  void clear_status() { ctx.work.set_byte(ws::kStatus, 0); }

  Machine machine;
  Context ctx;
};

}  // namespace quelm::testing
