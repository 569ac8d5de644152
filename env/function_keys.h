// The function keys: 80 definitions in a pool of 1299 bytes.
//
// Definitions 0-9 are F1-F10, 10-19 Shift-F1 to Shift-F10, 20-29 Ctrl-F1
// to Ctrl-F10, 30-39 Alt-F1 to Alt-F10 at command level; 40-79 are the same
// keys while a program or a direct command executes. Each definition is a
// record of the pool: [record length = text length + 8][7-character label]
// [text]; an index of 80 offsets finds the records (none: undefined). A
// redefinition removes the old record, closes the gap and appends the new
// record at the end; a full pool leaves the key undefined.
//
// A text may hold extended keys as 0 and the scan code. While a key's text
// is typed, the rest of it is the pending expansion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelm {

class FunctionKeys {
 public:
  static constexpr uint16_t kPoolSize = 1299;
  static constexpr uint8_t kKeys = 80;
  static constexpr uint8_t kLabelLength = 7;
  static constexpr uint8_t kRunningOffset = 40;

  FunctionKeys() { restore_defaults(); }

  // The default definitions (and no others).
  void restore_defaults();
  // Removes definition `key` (0..79; others are ignored).
  void remove(uint8_t key);
  // Defines `key`: the label cut to 7 characters (blank-filled), the text
  // as given. False when the pool has no room (the key is then undefined)
  // or the key number is not 0..79.
  bool define(uint8_t key, const uint8_t* text, size_t n, const uint8_t* label, size_t label_n);

  bool defined(uint8_t key) const { return key < kKeys && offset_[key] != kNone; }
  // The label (7 characters) of a key; blanks for an undefined one.
  void label(uint8_t key, uint8_t out[kLabelLength]) const;
  // The text of a defined key (nullptr and 0 for an undefined one).
  const uint8_t* text(uint8_t key, size_t& n) const;
  uint16_t used() const { return used_; }

  // The definition a BIOS scan code starts (F1-F10 3Bh-44h, Shift-, Ctrl-
  // and Alt-F1 to F10 54h-71h), +40 while a program runs; -1 for other keys.
  static int key_for_scan(uint8_t scan, bool running);

  // The pending expansion: start typing `key` (nothing for an undefined
  // one), and its next character (-1 when none is pending).
  void start(uint8_t key);
  int next();
  void cancel() { pending_left_ = 0; }
  bool pending() const { return pending_left_ != 0; }

 private:
  static constexpr uint16_t kNone = 0xFFFF;
  uint8_t pool_[kPoolSize];
  uint16_t offset_[kKeys];
  uint16_t used_ = 0;
  uint16_t pending_at_ = 0, pending_left_ = 0;
};

}  // namespace quelm
