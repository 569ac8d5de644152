/*
 * Tries check_message_file on whole byte images, good and bad, and table_file_name on values that
 * name a message file. The images are the built-in table, or small ones put together by the
 * helpers, in most refused cases with a single defect. An image starts with the offset of section
 * 2, low byte first; section 1 holds records of number, length and text up to an FFh, and section
 * 2 holds 65 entries, each behind its count byte.
 */
#include "errors/message_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/messages.h"

namespace quelm {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes builtin() {
  std::span<const uint8_t> t = builtin_message_table();
  return {t.begin(), t.end()};
}

// A small table: the given section 1 (records and the FFh), then the given
// section-2 entries, the rest of the 65 empty.
Bytes table(const Bytes& section1, const std::vector<Bytes>& entries) {
  // The offset is filled in once section 1 is in place. With FFh alone as section 1 it is 3, and
  // 65 empty entries make 68 bytes.
  Bytes t = {0, 0};
  t.insert(t.end(), section1.begin(), section1.end());
  size_t w = t.size();
  t[0] = uint8_t(w);
  t[1] = uint8_t(w >> 8);
  for (const Bytes& e : entries) t.insert(t.end(), e.begin(), e.end());
  for (size_t i = entries.size(); i < 65; ++i) t.push_back(0);
  return t;
}

// Changes only the offset in its own copy, so the sections stay where they were and the word
// contradicts them.
Bytes with_word(Bytes t, uint16_t w) {
  t[0] = uint8_t(w);
  t[1] = uint8_t(w >> 8);
  return t;
}

Bytes record(uint8_t number, size_t length, uint8_t fill = 'x') {
  Bytes r = {number, uint8_t(length)};
  r.insert(r.end(), length, fill);
  return r;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(MessageFile, Accepts) {
  Bytes eng = builtin();
  Bytes trailing = eng;
  trailing.insert(trailing.end(), {1, 2, 3, 0, 0});
  // Bytes between the terminator and section 2 are never read.
  Bytes gap = table({3, 1, 'a', 0xFF, 9, 9, 9}, {});
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"the built-in table", eng},
      {"bytes behind the 65th entry", trailing},
      {"no records at all", table({0xFF}, {})},
      {"no record for 233", table(cat({record(7, 2), {0xFF}}), {})},
      {"an 80-byte text", table(cat({record(0, 80), {0xFF}}), {})},
      {"a gap before section 2", gap},
      {"keyword items 1 and 181", table({0xFF}, {{4, 0, 1, 0, 181}, {2, 'a', 'b'}})},
      {"an entry of 255 literals", table({0xFF}, {cat({{255}, Bytes(255, 'y')})})},
  };
  for (const auto& c : cases) EXPECT_TRUE(check_message_file(c.bytes.data(), c.bytes.size())) << c.what;
}

TEST(MessageFile, Refuses) {
  Bytes eng = builtin();
  // 3000 lies behind the start of section 2, so section 1 is still whole and the loss is among the
  // entries.
  Bytes cut(eng.begin(), eng.begin() + 3000);
  Bytes last_cut(eng.begin(), eng.end() - 1);
  const Bytes empty_sections = table({0xFF}, {});
  // All entries are empty here, so the last byte is exactly the count of the 65th.
  Bytes sixty_four(empty_sections.begin(), empty_sections.end() - 1);
  Bytes huge = empty_sections;
  // Zeros behind the 65th entry do no harm by themselves, so it is the size, one more than 16 bits
  // can hold, that is refused.
  huge.resize(0x10000, 0);

  // In the crossing case the text of the record takes bytes 4 to 6 while the offset says 5. In the
  // length-byte case the number is byte 2 and its length would be byte 3, where section 2 already
  // starts.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"ENG.MSG cut to 3000 bytes", cut},
      {"ENG.MSG without its last byte", last_cut},
      {"first word FFFFh", with_word(eng, 0xFFFF)},
      {"section 2 one beyond the end", with_word(empty_sections, uint16_t(empty_sections.size() + 1))},
      {"offset word 2", with_word(empty_sections, 2)},
      {"offset word 0", with_word(empty_sections, 0)},
      {"two bytes", {3, 0}},
      {"nothing", {}},
      {"64 section-2 entries", sixty_four},
      {"81-byte text", table(cat({record(0, 81), {0xFF}}), {})},
      {"no terminator before section 2", table(record(0, 3), {})},
      {"record crossing section 2", with_word(table(cat({record(0, 3), {0xFF}}), {}), 5)},
      {"length byte at section 2", with_word(table(cat({{5}, {0xFF}}), {}), 3)},
      {"keyword item cut by its count", table({0xFF}, {{1, 0, 53}})},
      {"keyword number 0", table({0xFF}, {{2, 0, 0}})},
      {"keyword number 182", table({0xFF}, {{2, 0, 182}})},
      {"entry count beyond the file", table({0xFF}, {{3, 'a'}})},
      {"64 KB", huge},
  };
  for (const auto& c : cases) EXPECT_FALSE(check_message_file(c.bytes.data(), c.bytes.size())) << c.what;
  EXPECT_FALSE(check_message_file(nullptr, 0));
}

// The last entry of the built-in table is not empty, so every cut of it
// loses a part of section 2 and is refused.
TEST(MessageFile, EveryShortenedCopyIsRefused) {
  Bytes eng = builtin();
  for (size_t n = 0; n < eng.size(); ++n) EXPECT_FALSE(check_message_file(eng.data(), n)) << n;
}

// Spaces and commas before the name are skipped, and the next one ends it; a value of separators
// alone gives an empty name.
TEST(MessageFile, NameInTheVariable) {
  const struct {
    std::string_view value, name;
  } cases[] = {
      {"ENG.MSG", "ENG.MSG"}, {"  ,, ENG", "ENG"},          {"A\\B.MSG,C.MSG", "A\\B.MSG"},
      {"x y", "x"},           {"dir/eng.msg ", "dir/eng.msg"}, {" , ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(table_file_name(c.value), c.name) << c.value;
}

}  // namespace
}  // namespace quelm
