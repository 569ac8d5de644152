// Keyword files from outside: the check, and for every accepted file the
// readers the front end and the messages use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
void require_found_equal(const uint8_t* word, size_t length) {
  uint8_t k = quelm::find_keyword(word, length);
  if (k == 0) return;
  std::span<const uint8_t> s = quelm::keyword_spelling(k);
  require(s.size() == length && std::memcmp(s.data(), word, length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelm;
  static testing::Tables tables;
  if (!check_keyword_file(data, size)) return 0;
  // Start-up refuses a file that does not fit behind the message table.
  if (testing::Tables::kTableSpace + kBuiltinTableSpace + size > 0x10000) return 0;
  tables.keywords({data, size});

  uint8_t caps[255];
  for (unsigned k = 1; k <= kKeywordCount; ++k) {
    std::span<const uint8_t> s = keyword_spelling(k);
    require(!s.empty());
    // The spelling is recognised as itself or as an earlier equal entry.
    uint8_t found = find_keyword(s.data(), s.size());
    require(found >= 1 && found <= k);
    std::span<const uint8_t> first = keyword_spelling(found);
    require(first.size() == s.size() && std::memcmp(first.data(), s.data(), s.size()) == 0);
    require(keyword_in_capitals(k, caps) == s.size());
    // Parts of a spelling are whole other words.
    require_found_equal(s.data(), s.size() - 1);
    require_found_equal(s.data() + 1, s.size() - 1);
  }
  for (unsigned c = 0; c < 256; ++c) {
    clear_message_buffer();
    compose_syntax_code(uint8_t(c));
    compose_syntax_code(uint8_t(c));
    require(message_text().size() <= 80);
  }
  // Back to the built-in spellings for the next input.
  tables.work().set_word(ws::kKeywordTable, testing::Tables::kBuiltinKeywords);
  return 0;
}
