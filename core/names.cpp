/*
 * Looks up, adds and unbinds identifier records by walking the length bytes from the table start.
 * Adding searches first, so a spelling gets one record, and new records go at the end, which keeps
 * earlier references valid. Unbinding leaves lengths and spellings alone for the same reason.
 */
#include "core/names.h"

#include <cstring>

namespace quelm {

uint16_t find_name(const Context& ctx, std::string_view name) {
  if (name.empty()) return 0;
  const Segment& p = ctx.program;
  const uint16_t start = name_table_start(ctx);
  const uint16_t end = name_table_end(ctx);
  const uint32_t wanted = uint32_t(name.size()) + 4;
  // 32 bits wide, so adding a length near the segment end cannot wrap to the start.
  uint32_t r = start;
  while (r < end) {
    const uint8_t length = p.byte(uint16_t(r));
    if (length == 0) break;
    // The name ab has length 6: as the first record it gives reference 1, and the record after it
    // gives 7.
    if (length == wanted && r + length <= end &&
        std::memcmp(p.bytes(uint16_t(r + 4)), name.data(), name.size()) == 0)
      return uint16_t(r + 1 - start);
    r += length;
  }
  return 0;
}

NameResult find_or_add_name(Context& ctx, std::string_view name) {
  if (name.empty()) return {0, StoreResult::kBadRecord};
  if (name.size() > kMaxNameLength) return {0, StoreResult::kNameTooLong};
  if (const uint16_t ref = find_name(ctx, name)) return {ref, StoreResult::kDone};
  const uint16_t length = uint16_t(name.size() + 4);
  const uint16_t at = uint16_t(name_table_end(ctx) - 1);  // the terminating zero
  // Just the terminating zero moves up; the lines and the table start stay put, hence false for
  // program_change.
  const StoreResult room = make_room(ctx, at, length, false);
  if (room != StoreResult::kDone) return {0, room};
  Segment& p = ctx.program;
  p.set_byte(at, uint8_t(length));
  p.set_byte(uint16_t(at + 1), 0);
  p.set_word(uint16_t(at + 2), 0);
  std::memcpy(p.bytes(uint16_t(at + 4)), name.data(), name.size());
  return {uint16_t(at + 1 - name_table_start(ctx)), StoreResult::kDone};
}

std::string_view name_text(const Context& ctx, uint16_t ref) {
  const uint16_t kind = name_address(ctx, ref);
  const uint8_t length = ctx.program.byte(uint16_t(kind - 1));
  // Keeps length - 4 from wrapping to a huge size.
  if (length < 4) return {};
  return {reinterpret_cast<const char*>(ctx.program.bytes(uint16_t(kind + name_record::kText))), size_t(length - 4)};
}

void unbind_all(Context& ctx) {
  Segment& p = ctx.program;
  const uint16_t end = name_table_end(ctx);
  uint32_t r = name_table_start(ctx);
  while (r < end) {
    const uint8_t length = p.byte(uint16_t(r));
    if (length == 0) break;
    p.set_byte(uint16_t(r + 1), 0);
    p.set_word(uint16_t(r + 2), 0);
    r += length;
  }
}

}  // namespace quelm
