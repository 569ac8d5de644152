// Message files from outside: the check, and for every accepted file every
// lookup and every composition.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "errors/message_file.h"
#include "errors/messages.h"
#include "front/tests/table_fixture.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelm;
  static testing::Tables tables;
  if (!check_message_file(data, size)) return 0;
  // Start-up refuses a file that does not fit the table space.
  if (testing::Tables::kTableSpace + size > 0x10000) return 0;
  tables.messages({data, size});

  for (unsigned n = 0; n < 256; ++n) {
    look_up_message(uint8_t(n));
    require(message_text().size() <= 80);
  }
  for (unsigned c = 0; c < 256; ++c) {
    clear_message_buffer();
    for (int i = 0; i < 4; ++i) compose_syntax_code(uint8_t(c));
    require(message_text().size() <= 80);
  }
  return 0;
}
