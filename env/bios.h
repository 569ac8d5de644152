// The PC BIOS services the system uses, over the simulated machine:
// interrupt 10h (video), 16h (keyboard) and 17h (printer), register-style,
// so that module code and the screen driver call them the same way.
//
// The video adapter is a colour VGA in text mode 3 (80 x 25); other modes
// are refused (the mode stays 3). Video memory is B800:0000, the cursor,
// its shape, the mode and the page live in the BIOS data area. The key
// buffer is the one at 0040:001A-003D (15 keys). The printer is the DOS
// layer's PRN device.
#pragma once

#include <cstdint>

#include "env/dos/machine.h"

namespace quelm {

class Dos;

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool zero = false, carry = false;

  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | v << 8); }
  void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | v << 8); }
  void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | v << 8); }
  void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
};

// What the BIOS needs from the host: waiting for a key (the buffer is
// filled by the keyboard reader), storing one, and the bell.
struct BiosHost {
  void* self = nullptr;
  // Blocks until a key is in the buffer or `ms` passed (-1: no limit);
  // false when none came (or none can come: the input has ended).
  bool (*wait_key)(void* self, int ms) = nullptr;
  // Function 05h: a key into the keyboard's queue; false when full.
  bool (*store_key)(void* self, uint16_t code) = nullptr;
  void (*bell)(void* self) = nullptr;
};

class Bios {
 public:
  static constexpr uint8_t kTextMode = 3;
  static constexpr uint8_t kColumns = 80, kRows = 25;
  static constexpr uint8_t kCharHeight = 16;  // scan lines of a character cell

  Bios(Machine& machine, Dos* dos) : machine_(machine), dos_(dos) {}
  ~Bios();

  void set_host(const BiosHost& host) { host_ = host; }

  void video(Registers& r);     // interrupt 10h
  void keyboard(Registers& r);  // interrupt 16h
  void printer(Registers& r);   // interrupt 17h
  // Interrupt 11h: the equipment word.
  uint16_t equipment() { return machine_.bios_data().word(pc::bda::kEquipment); }

  uint8_t border() const { return border_; }
  Machine& machine() { return machine_; }

 private:
  void scroll(const Registers& r, bool up);
  void teletype(uint8_t c);
  void write_cells(uint8_t c, uint8_t attribute, uint16_t n, bool keep_attribute);
  uint8_t printer_status(bool ok) const { return ok ? 0x90 : 0x09; }
  bool open_printer();

  Machine& machine_;
  Dos* dos_;
  BiosHost host_;
  uint8_t border_ = 0;
  uint16_t printer_handle_ = 0;  // 0: not open
};

}  // namespace quelm
