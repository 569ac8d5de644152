// A simulated machine with the tables laid out as start-up lays them out:
// the built-in keyword table in the load image, the table space behind it
// (message table first, a loaded keyword table after it), the workspace
// naming the keyword table in use.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "core/context.h"
#include "core/program.h"
#include "core/workspace.h"
#include "env/dos/machine.h"
#include "errors/messages.h"
#include "front/keywords.h"

namespace quelm::testing {

class Tables {
 public:
  static constexpr uint16_t kImageSegment = 0x0800;
  static constexpr uint16_t kWorkSegment = 0x3000;
  // The built-in keyword table ends the code; the table space follows it,
  // as in the load image.
  static constexpr uint16_t kBuiltinKeywords = 0;
  static constexpr uint16_t kTableSpace = 0x0500;
  static_assert(kTableSpace - kBuiltinKeywords >= kBuiltinKeywordTableSize);

  Tables() : machine_(std::make_unique<Machine>()) {
    image_ = machine_->segment(kImageSegment);
    work_ = machine_->segment(kWorkSegment);
    put(kBuiltinKeywords, builtin_keyword_table());
    messages(builtin_message_table());
  }

  // Places a message table at the start of the table space and uses the
  // built-in keyword table.
  void messages(std::span<const uint8_t> table) {
    message_size_ = uint16_t(message_table_space(uint32_t(table.size())));
    put(kTableSpace, table);
    work_.set_word(ws::kKeywordTable, kBuiltinKeywords);
    bind_tables({image_, work_, kTableSpace});
  }

  // Places a keyword table behind the message table and makes it the one in use.
  void keywords(std::span<const uint8_t> table) {
    uint16_t at = uint16_t(kTableSpace + message_size_);
    put(at, table);
    work_.set_word(ws::kKeywordTable, at);
    reindex_keywords();  // new bytes, possibly at the same offset as before
  }

  // A context for line entry and listing: the program segment 1000h of
  // `machine`, this workspace initialised, the built-in keyword table in use.
  Context line_context(Machine& machine) {
    Context ctx{&machine, machine.segment(0x1000), work_};
    initialize_workspace(ctx, 4096, 4096);
    work_.set_word(ws::kKeywordTable, kBuiltinKeywords);
    return ctx;
  }

  Segment& image() { return image_; }
  Segment& work() { return work_; }

 private:
  void put(uint16_t at, std::span<const uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), image_.bytes(at));
  }

  std::unique_ptr<Machine> machine_;
  Segment image_, work_;
  uint16_t message_size_ = 0;
};

}  // namespace quelm::testing
