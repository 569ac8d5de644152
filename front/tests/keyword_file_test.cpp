/*
 * Checks which byte sequences are accepted as a keyword file. Each case starts from the built-in
 * table and changes one property, such as the entry count, a length byte or the final zero, so
 * that a refusal points to that property. entry_at finds the place to change by stepping over the
 * entries before it.
 */
#include "front/keyword_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "front/keywords.h"

namespace quelm {
namespace {

std::vector<uint8_t> builtin() {
  std::span<const uint8_t> t = builtin_keyword_table();
  return {t.begin(), t.end()};
}

// Offset of entry k's length byte.
size_t entry_at(const std::vector<uint8_t>& t, unsigned k) {
  // Each step skips a length byte and its spelling: after a first entry of one character, entry 2
  // starts at offset 2.
  size_t at = 0;
  for (unsigned i = 1; i < k; ++i) at += 1 + t[at];
  return at;
}

TEST(KeywordFile, Accepts) {
  std::vector<uint8_t> t = builtin();
  EXPECT_TRUE(check_keyword_file(t.data(), t.size()));
  std::vector<uint8_t> trailing = t;
  trailing.insert(trailing.end(), {1, 2, 3, 0xFF});
  EXPECT_TRUE(check_keyword_file(trailing.data(), trailing.size()));
  // A 255-byte spelling.
  std::vector<uint8_t> long_entry = t;
  // Entry 181 is the last, so erasing from its length byte also removes the final zero, which is
  // put back after the new spelling.
  size_t at = entry_at(long_entry, 181);
  long_entry.erase(long_entry.begin() + at, long_entry.end());
  long_entry.push_back(255);
  long_entry.insert(long_entry.end(), 255, 'x');
  long_entry.push_back(0);
  EXPECT_TRUE(check_keyword_file(long_entry.data(), long_entry.size()));
}

TEST(KeywordFile, Refuses) {
  std::vector<uint8_t> t = builtin();
  size_t last = entry_at(t, 181);

  std::vector<uint8_t> entries_180(t.begin(), t.begin() + last);
  entries_180.push_back(0);
  std::vector<uint8_t> no_zero(t.begin(), t.end() - 1);
  std::vector<uint8_t> extra_entry = t;
  // Inserted before the final zero, so the file is still closed properly and just the count is
  // wrong.
  extra_entry.insert(extra_entry.end() - 1, {2, 'x', 'y'});
  // Keeps the length byte and two characters of the last spelling.
  std::vector<uint8_t> cut_in_entry(t.begin(), t.begin() + last + 3);
  std::vector<uint8_t> zero_length = t;
  zero_length[entry_at(t, 60)] = 0;
  std::vector<uint8_t> overlong_last = t;
  overlong_last[last] = 200;  // runs past the end of the file
  std::vector<uint8_t> huge(0x10000, 1);

  const struct {
    const char* what;
    const std::vector<uint8_t>& bytes;
  } cases[] = {
      {"180 entries and the zero byte", entries_180}, {"no final zero byte", no_zero},
      {"182 entries", extra_entry},                   {"cut inside an entry", cut_in_entry},
      {"zero length inside", zero_length},            {"last entry beyond the file", overlong_last},
      {"64 KB", huge},
  };
  for (const auto& c : cases) EXPECT_FALSE(check_keyword_file(c.bytes.data(), c.bytes.size())) << c.what;
  EXPECT_FALSE(check_keyword_file(t.data(), 0));
  EXPECT_FALSE(check_keyword_file(nullptr, 0));
}

}  // namespace
}  // namespace quelm
