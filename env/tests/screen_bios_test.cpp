#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "env/bios.h"
#include "env/dos/dos.h"

namespace quelm {
namespace {

struct Pc {
  Machine machine;
  Bios bios{machine, nullptr};
  Registers call10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    bios.video(r);
    return r;
  }
  Registers call16(uint16_t ax, uint16_t cx = 0) {
    Registers r;
    r.ax = ax;
    r.cx = cx;
    bios.keyboard(r);
    return r;
  }
  uint16_t cell(int row, int column) { return machine.video().word(uint16_t((row * 80 + column) * 2)); }
  std::string text(int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(cell(row, c) & 0xFF);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  void teletype(const std::string& s) {
    for (char c : s) call10(uint16_t(0x0E00 | uint8_t(c)));
  }
};

TEST(VideoBios, ModeCursorAndShape) {
  Pc pc;
  Registers r = pc.call10(0x0F00);
  EXPECT_EQ(r.ax, 0x5003);  // 80 columns, mode 3
  EXPECT_EQ(r.bh(), 0);
  pc.call10(0x0200, 0, 0, 0x0A05);
  pc.call10(0x0100, 0, 0x0E0F);
  r = pc.call10(0x0300);
  EXPECT_EQ(r.dx, 0x0A05);
  EXPECT_EQ(r.cx, 0x0E0F);
  // Only the colour text mode exists; setting it clears the screen.
  pc.machine.video().set_word(0, 0x1E41);
  pc.call10(0x0013);
  EXPECT_EQ(pc.cell(0, 0), 0x1E41);
  EXPECT_EQ(pc.call10(0x0F00).al(), 3);
  pc.call10(0x0083);  // bit 7: keep the screen
  EXPECT_EQ(pc.cell(0, 0), 0x1E41);
  pc.call10(0x0003);
  EXPECT_EQ(pc.cell(0, 0), 0x0720);
  // A VGA: the EGA information and 25 rows of 16 lines.
  r = pc.call10(0x1200, 0x0010);
  EXPECT_NE(r.bl(), 0x10);
  EXPECT_LT(r.cl(), 0x0C);
  r = pc.call10(0x1130);
  EXPECT_EQ(r.dl(), 24);
  EXPECT_EQ(r.cx, 16);
}

TEST(VideoBios, WritingAndReadingCells) {
  Pc pc;
  pc.call10(0x0200, 0, 0, 0x004E);  // row 0, column 78
  pc.call10(0x0941, 0x001E, 4);     // four 'A' in 1Eh, across the row's end
  EXPECT_EQ(pc.cell(0, 78), 0x1E41);
  EXPECT_EQ(pc.cell(1, 1), 0x1E41);
  EXPECT_EQ(pc.cell(1, 2), 0x0720);
  EXPECT_EQ(pc.call10(0x0300).dx, 0x004E);  // the cursor stays
  pc.call10(0x0A42, 0, 2);                  // characters only
  EXPECT_EQ(pc.cell(0, 78), 0x1E42);
  EXPECT_EQ(pc.cell(0, 79), 0x1E42);
  EXPECT_EQ(pc.call10(0x0800).ax, 0x1E42);
  // The last cell of the page: nothing is written beyond it.
  pc.call10(0x0200, 0, 0, 0x184F);
  pc.call10(0x0958, 0x0007, 10);
  EXPECT_EQ(pc.cell(24, 79), 0x0758);
}

TEST(VideoBios, ScrollingRectangles) {
  Pc pc;
  for (int row = 0; row < 5; ++row) {
    pc.call10(0x0200, 0, 0, uint16_t(row << 8));
    pc.call10(uint16_t(0x0900 | ('a' + row)), 0x07, 10);
  }
  // Rows 1-3, columns 2-5, up by one in 70h.
  pc.call10(0x0601, 0x7000, 0x0102, 0x0305);
  EXPECT_EQ(pc.text(1), "bbccccbbbb");
  EXPECT_EQ(pc.text(2), "ccddddcccc");
  EXPECT_EQ(pc.cell(3, 2), 0x7020);
  EXPECT_EQ(pc.cell(3, 6), 0x0764);
  // Down by two.
  pc.call10(0x0702, 0x1700, 0x0000, 0x0409);
  EXPECT_EQ(pc.cell(0, 0), 0x1720);
  EXPECT_EQ(pc.text(2), "aaaaaaaaaa");
  // 0 lines: the rectangle is cleared.
  pc.call10(0x0600, 0x0700, 0x0000, 0x184F);
  for (int row = 0; row < 25; ++row) EXPECT_EQ(pc.text(row), "");
}

TEST(VideoBios, Teletype) {
  Pc pc;
  pc.teletype("ab\bc\r\nline 2");
  EXPECT_EQ(pc.text(0), "ac");
  EXPECT_EQ(pc.text(1), "line 2");
  // At the bottom the screen scrolls in the attribute of the cursor's cell.
  pc.call10(0x0200, 0, 0, 0x1800);
  pc.machine.video().set_byte(uint16_t((24 * 80 + 4) * 2 + 1), 0x1F);  // where "last" ends
  pc.teletype("last\n");
  EXPECT_EQ(pc.text(23), "last");
  EXPECT_EQ(pc.cell(24, 0), 0x1F20);
  EXPECT_EQ(pc.text(0), "line 2");
  // The bell reaches the host; nothing is written.
  int bells = 0;
  pc.bios.set_host(BiosHost{&bells, nullptr, nullptr, [](void* self) { ++*static_cast<int*>(self); }});
  pc.teletype("\a");
  EXPECT_EQ(bells, 1);
}

TEST(KeyboardBios, BufferFunctions) {
  Pc pc;
  EXPECT_TRUE(pc.call16(0x0100).zero);
  EXPECT_EQ(pc.call16(0x0500, 0x1E61).al(), 0);
  EXPECT_EQ(pc.call16(0x0500, 0x48E0).al(), 0);
  Registers r = pc.call16(0x0100);
  EXPECT_FALSE(r.zero);
  EXPECT_EQ(r.ax, 0x1E61);
  EXPECT_EQ(pc.call16(0x0000).ax, 0x1E61);
  // The standard function has no grey keys; the enhanced one keeps E0h.
  EXPECT_EQ(pc.call16(0x0100).ax, 0x4800);
  EXPECT_EQ(pc.call16(0x1100).ax, 0x48E0);
  EXPECT_EQ(pc.call16(0x1000).ax, 0x48E0);
  // Fifteen keys fit; the sixteenth is refused.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(pc.call16(0x0500, uint16_t(0x0231 + i)).al(), 0);
  EXPECT_EQ(pc.call16(0x0500, 0x0300).al(), 1);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(pc.call16(0x0000).ax, uint16_t(0x0231 + i));
  // The shift state.
  pc.machine.bios_data().set_byte(pc::bda::kKeyboardFlags, 0x0C);
  EXPECT_EQ(pc.call16(0x0200).al(), 0x0C);
  // No key and none can come: the read returns 0.
  EXPECT_EQ(pc.call16(0x0000).ax, 0);
}

TEST(PrinterBios, CharactersToThePrinterDevice) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quelm-bios-XXXXXX").string();
  char* dir = mkdtemp(pattern.data());
  ASSERT_NE(dir, nullptr);
  const std::string file = std::string(dir) + "/printer";
  setenv("QUELMLPT1", file.c_str(), 1);
  {
    Machine machine;
    Dos dos(machine);
    Bios bios(machine, &dos);
    for (char c : std::string("hi\r\n")) {
      Registers r;
      r.ax = uint16_t(uint8_t(c));
      bios.printer(r);
      EXPECT_EQ(r.ah() & 0x01, 0) << "time-out";
    }
    Registers other;
    other.ax = 0x0041;
    other.dx = 1;  // printer 1 is not there
    bios.printer(other);
    EXPECT_EQ(other.ah() & 0x01, 1);
  }
  std::ifstream in(file, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "hi\r\n");
  // A printer that cannot be opened times out.
  setenv("QUELMLPT1", (std::string(dir) + "/missing/dir/printer").c_str(), 1);
  {
    Machine machine;
    Dos dos(machine);
    Bios bios(machine, &dos);
    Registers r;
    r.ax = 0x0041;
    bios.printer(r);
    EXPECT_EQ(r.ah() & 0x01, 1);
  }
  unsetenv("QUELMLPT1");
  unlink(file.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace quelm
