// A machine as start-up leaves it for line entry: the built-in keyword and
// message tables in the load image, a program segment and a workspace in
// their initial state, and helpers that tokenize a line and show the record.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/names.h"
#include "core/program.h"
#include "core/workspace.h"
#include "env/dos/machine.h"
#include "errors/messages.h"
#include "front/keywords.h"
#include "front/tokenizer.h"

namespace quelm::testing {

class TokenizerFixture : public ::testing::Test {
 protected:
  static constexpr uint16_t kImageSegment = 0x0800;
  static constexpr uint16_t kBuiltinKeywords = 0x0100;
  static constexpr uint16_t kTableSpace = 0x0800;
  static constexpr uint16_t kProgramSegment = 0x1000;
  static constexpr uint16_t kWorkSegment = 0x2000;

  void SetUp() override {
    Segment image = machine.segment(kImageSegment);
    std::span<const uint8_t> keywords = builtin_keyword_table();
    std::copy(keywords.begin(), keywords.end(), image.bytes(kBuiltinKeywords));
    std::span<const uint8_t> messages = builtin_message_table();
    std::copy(messages.begin(), messages.end(), image.bytes(kTableSpace));
    ctx.machine = &machine;
    ctx.program = machine.segment(kProgramSegment);
    ctx.work = machine.segment(kWorkSegment);
    initialize_workspace(ctx, 4096, 4096);
    ctx.work.set_word(ws::kKeywordTable, kBuiltinKeywords);
    bind_tables({image, ctx.work, kTableSpace});
  }

  // Tokenizes `line` (a copy: the tokenizer lower-cases words in place).
  LineResult enter(std::string_view line, uint8_t numbering = 0) {
    text.assign(line.begin(), line.end());
    text.push_back(13);
    return tokenize_line(ctx, text.data(), text.size(), numbering);
  }

  // The record in the line record buffer as hex bytes "0A 00 04 88"; with
  // `with_return`, the 5 bytes behind it too.
  std::string record(bool with_return = false) const {
    const uint16_t at = prog::kLineRecordBuffer;
    unsigned n = ctx.program.byte(uint16_t(at + 2));
    if (with_return) n += 5;
    return hex(at, n);
  }
  std::string hex(uint16_t at, unsigned n) const {
    std::string s;
    char b[4];
    for (unsigned i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, "%02X", ctx.program.byte(uint16_t(at + i)));
      if (!s.empty()) s += ' ';
      s += b;
    }
    return s;
  }

  // The message of a refused line, numbered or composed.
  std::string message(const LineResult& r) const {
    look_up_message(r.failure.number);
    std::span<const uint8_t> t = message_text();
    return {t.begin(), t.end()};
  }

  uint16_t name_ref(std::string_view name) const { return find_name(ctx, name); }

  // Stores the line in the buffer into the program.
  void store(std::string_view line) {
    LineResult r = enter(line);
    ASSERT_EQ(r.kind, LineKind::kProgramLine) << line << ": " << message(r);
    ASSERT_EQ(store_line(ctx), StoreResult::kDone);
  }

  Machine machine;
  Context ctx;
  std::vector<uint8_t> text;
};

}  // namespace quelm::testing
