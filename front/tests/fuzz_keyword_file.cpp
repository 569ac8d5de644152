// Keyword files from outside: the check, and for every accepted file the
// readers the front end and the messages use. The readers must stay inside
// the file: the same file followed by other bytes gives the same results.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/messages.h"
#include "front/keyword_file.h"
#include "front/keywords.h"
#include "front/letter_case.h"
#include "front/tests/table_fixture.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// find_keyword gives 0 or an entry spelled exactly like the word.
uint8_t find_equal(const uint8_t* word, size_t length) {
  uint8_t k = quelm::find_keyword(word, length);
  if (k != 0) {
    std::span<const uint8_t> s = quelm::keyword_spelling(k);
    require(s.size() == length && std::memcmp(s.data(), word, length) == 0);
  }
  return k;
}

// Every result the readers give, with `fill` in the bytes behind the file.
std::string all_results(quelm::testing::Tables& tables, const uint8_t* data, size_t size, uint8_t fill) {
  using namespace quelm;
  tables.keywords({data, size});
  uint32_t end = tables.work().word(ws::kKeywordTable) + uint32_t(size);
  tables.image().fill(uint16_t(end), fill, std::min<uint32_t>(0x10000 - end, 1024));
  std::string out;
  uint8_t caps[255];
  for (unsigned k = 1; k <= kKeywordCount; ++k) {
    std::span<const uint8_t> s = keyword_spelling(k);
    require(!s.empty());
    // The spelling is recognised as itself or as an earlier equal entry;
    // parts of it are whole other words.
    uint8_t found = find_equal(s.data(), s.size());
    require(found >= 1 && found <= k);
    out.push_back(char(found));
    out.push_back(char(find_equal(s.data(), s.size() - 1)));
    out.push_back(char(find_equal(s.data() + 1, s.size() - 1)));
    size_t n = keyword_in_capitals(k, caps);
    require(n == s.size());
    out.append(caps, caps + n);
  }
  for (unsigned c = 0; c < 256; ++c) {
    clear_message_buffer();
    compose_syntax_code(uint8_t(c));
    compose_syntax_code(uint8_t(c));
    std::span<const uint8_t> t = message_text();
    require(t.size() <= 80);
    out.append(t.begin(), t.end());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelm;
  static testing::Tables tables;
  if (!check_keyword_file(data, size)) return 0;
  // Start-up refuses a file that does not fit behind the message table.
  if (testing::Tables::kTableSpace + kBuiltinTableSpace + size > 0x10000) return 0;
  require(all_results(tables, data, size, 0x00) == all_results(tables, data, size, 0xFF));
  // Back to the built-in spellings for the next input.
  tables.work().set_word(ws::kKeywordTable, testing::Tables::kBuiltinKeywords);
  return 0;
}
