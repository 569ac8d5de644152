// Message files from outside: the check, and for every accepted file every
// lookup and every composition. The readers must stay inside the file: the
// same file followed by other bytes gives the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "errors/message_file.h"
#include "errors/messages.h"
#include "front/tests/table_fixture.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void append_text(std::string& out) {
  std::span<const uint8_t> t = quelm::message_text();
  require(t.size() <= 80);
  out.append(t.begin(), t.end());
  out.push_back('\n');
}

// Every text the table gives, with `fill` in the bytes behind the file.
std::string all_texts(quelm::testing::Tables& tables, const uint8_t* data, size_t size, uint8_t fill) {
  using namespace quelm;
  tables.messages({data, size});
  uint32_t end = testing::Tables::kTableSpace + uint32_t(size);
  tables.image().fill(uint16_t(end), fill, std::min<uint32_t>(0x10000 - end, 1024));
  std::string out;
  for (unsigned n = 0; n < 256; ++n) {
    look_up_message(uint8_t(n));
    append_text(out);
  }
  for (unsigned c = 0; c < 256; ++c) {
    clear_message_buffer();
    for (int i = 0; i < 4; ++i) compose_syntax_code(uint8_t(c));
    append_text(out);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelm;
  static testing::Tables tables;
  if (!check_message_file(data, size)) return 0;
  // Start-up refuses a file that does not fit the table space.
  if (testing::Tables::kTableSpace + size > 0x10000) return 0;
  require(all_texts(tables, data, size, 0x00) == all_texts(tables, data, size, 0xFF));
  return 0;
}
