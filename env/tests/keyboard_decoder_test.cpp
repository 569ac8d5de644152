/*
 * Checks how terminal input bytes become PC key codes. Bytes go through a KeyDecoder, which calls
 * back once per finished key; the callback gathers the codes, shift states and break flag for
 * comparison. The decoder keeps unfinished sequences between reads, so the tests also vary where
 * reads end and whether a time-out follows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/keyboard.h"

namespace quelm {
namespace {

// The vectors grow together, one entry per key, so the same index gives a key's code and its shift
// state. A code has the scan code in the high byte and the character in the low byte, zero for
// extended keys.
struct Decoded {
  std::vector<uint16_t> codes;
  std::vector<uint8_t> shifts;
  bool brk = false;
};

void collect(void* self, const DecodedKey& k) {
  Decoded& d = *static_cast<Decoded*>(self);
  d.codes.push_back(k.code);
  d.shifts.push_back(k.shifts);
  // Sticky: once a break key has arrived, later keys do not clear the flag.
  d.brk = d.brk || k.brk;
}

// Feeds each part as one read; a time-out follows the last part when asked.
Decoded decode(std::vector<std::string> parts, bool timeout_after = false) {
  // One decoder serves all the parts, since the state it carries from read to read is what split
  // input tests.
  KeyDecoder decoder;
  Decoded d;
  for (const std::string& p : parts)
    decoder.feed(reinterpret_cast<const uint8_t*>(p.data()), p.size(), collect, &d);
  if (timeout_after) decoder.timeout(collect, &d);
  return d;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> codes;
};

TEST(KeyDecoder, SequencesGiveTheCodesFunction00hReturns) {
  // Rows with swallowed or dropped input end in ordinary characters, which shows that decoding
  // picks up at the right byte: the mouse report takes three bytes after M, and only q comes out,
  // as 0x1071. Some literals are split in two because a hex escape takes in every hex digit that
  // follows it.
  const Case cases[] = {
      {"xterm up", "\x1b[A", {0x4800}},
      {"SS3 up", "\x1bOA", {0x4800}},
      {"shift F1", "\x1b[1;2P", {0x5400}},
      {"ctrl F5", "\x1b[15;5~", {0x6200}},
      {"alt F10", "\x1b[21;3~", {0x7100}},
      {"linux console F1", "\x1b[[A", {0x3B00}},
      {"linux console F5", "\x1b[[E", {0x3F00}},
      {"VT220 home", "\x1b[1~", {0x4700}},
      {"xterm home", "\x1b[H", {0x4700}},
      {"end", "\x1b[4~", {0x4F00}},
      {"ins", "\x1b[2~", {0x5200}},
      {"del", "\x1b[3~", {0x5300}},
      {"page up, page down", "\x1b[5~\x1b[6~", {0x4900, 0x5100}},
      {"ctrl right, ctrl left", "\x1b[1;5C\x1b[1;5D", {0x7400, 0x7300}},
      {"ctrl end, ctrl home", "\x1b[1;5F\x1b[1;5H", {0x7500, 0x7700}},
      {"ctrl page up, down", "\x1b[5;5~\x1b[6;5~", {0x8400, 0x7600}},
      {"F6 and F10", "\x1b[17~\x1b[21~", {0x4000, 0x4400}},
      {"F11 F12", "\x1b[23~\x1b[24~", {0x8500, 0x8600}},
      {"ctrl F12 stands for ctrl PrtSc", "\x1b[24;5~", {0x7200}},
      {"shift tab", "\x1b[Z", {0x0F00}},
      {"alt z", "\x1bz", {0x2C00}},
      {"alt shift Z", "\x1bZ", {0x2C00}},
      {"alt 1 and alt 0", "\x1b" "1\x1b" "0", {0x7800, 0x8100}},
      {"backspace 7Fh", "\x7f", {0x0E08}},
      {"enter", "\r", {0x1C0D}},
      {"tab", "\t", {0x0F09}},
      {"ctrl A", "\x01", {0x1E01}},
      {"ctrl Z is a key", "\x1a", {0x2C1A}},
      {"ctrl S and ctrl Q are keys", "\x13\x11", {0x1F13, 0x1011}},
      {"ctrl backslash", "\x1c", {0x2B1C}},
      {"letters with their scan codes", "aZ1 ", {0x1E61, 0x2C5A, 0x0231, 0x3920}},
      {"a umlaut is 84h", "\xc3\xa4", {0x0084}},
      {"alpha is E0h with no scan code", "\xce\xb1", {0x00E0}},
      {"no code page form: dropped", "\xe2\x82\xac" "a", {0x1E61}},
      {"broken UTF-8: dropped", "\xc3" "a\xff" "b", {0x1E61, 0x3062}},
      {"unknown sequence swallowed whole", "\x1b[99;7xq", {0x1071}},
      {"private sequence swallowed", "\x1b[?1;2cq", {0x1071}},
      {"X10 mouse report swallowed", "\x1b[M !!q", {0x1071}},
      {"keypad enter", "\x1bOM", {0x1C0D}},
      {"modifyOtherKeys ctrl enter", "\x1b[27;5;13~", {0x1C0A}},
      {"ESC ESC: Esc, then Alt", "\x1b\x1bx", {0x011B, 0x2D00}},
  };
  for (const Case& c : cases) {
    // No time-out is sent, so each row must be complete from its bytes alone. ESC ESC x works
    // because the second ESC settles the first as Esc and itself starts Alt-x.
    Decoded d = decode({c.bytes});
    EXPECT_EQ(d.codes, c.codes) << c.name;
  }
}

TEST(KeyDecoder, SplitsAndTimeOuts) {
  // A sequence over two reads is one key.
  EXPECT_EQ(decode({"\x1b[", "A"}).codes, std::vector<uint16_t>{0x4800});
  EXPECT_EQ(decode({"\x1b", "[1;", "5", "C"}).codes, std::vector<uint16_t>{0x7400});
  EXPECT_EQ(decode({"\xc3", "\xa4"}).codes, std::vector<uint16_t>{0x0084});
  // A lone ESC is Esc once the time-out comes, and not before.
  EXPECT_TRUE(decode({"\x1b"}).codes.empty());
  // The time-out is what tells the Esc key from the start of a sequence.
  EXPECT_EQ(decode({"\x1b"}, true).codes, std::vector<uint16_t>{0x011B});
  // Alt-O and Alt-[ begin sequences; alone they are the keys.
  EXPECT_EQ(decode({"\x1bO"}, true).codes, std::vector<uint16_t>{0x1800});
  EXPECT_EQ(decode({"\x1b["}, true).codes, std::vector<uint16_t>{0x1A00});
  // The same first read as the Alt-O case, but the next byte arrives before any time-out, so the
  // result is the up arrow.
  EXPECT_EQ(decode({"\x1bO", "A"}).codes, std::vector<uint16_t>{0x4800});
  // An unfinished sequence at the time-out is dropped; what follows is read.
  KeyDecoder decoder;
  // Driven by hand rather than through decode, because pending has to be looked at between the
  // steps.
  Decoded d;
  decoder.feed(reinterpret_cast<const uint8_t*>("\x1b[1;"), 4, collect, &d);
  EXPECT_TRUE(decoder.pending());
  decoder.timeout(collect, &d);
  EXPECT_FALSE(decoder.pending());
  decoder.feed(reinterpret_cast<const uint8_t*>("b"), 1, collect, &d);
  // 0x3062 is a plain b; with Alt it would have no character byte. So nothing of the dropped
  // sequence clings to the next key.
  EXPECT_EQ(d.codes, std::vector<uint16_t>{0x3062});
}

TEST(KeyDecoder, ShiftStateComesWithTheKey) {
  struct ShiftCase {
    std::string bytes;
    uint8_t shifts;
  };
  // In xterm sequences the modifier parameter is one more than a bit sum of shift 1, alt 2 and
  // ctrl 4, so 2, 3 and 5 are the single modifiers. For ESC k and 01h the shift state follows from
  // the byte form itself.
  const ShiftCase cases[] = {
      {"\x1b[1;2A", shift::kLeftShift},
      {"\x1b[1;5A", shift::kCtrl},
      {"\x1b[1;3A", shift::kAlt},
      {"\x1bk", shift::kAlt},
      {"\x01", shift::kCtrl},
      {"A", 0},  // a capital letter carries no shift
      {"\x1b[A", 0},
  };
  for (const ShiftCase& c : cases) {
    Decoded d = decode({c.bytes});
    // Must stop the test on failure, as the next line reads element 0.
    ASSERT_EQ(d.shifts.size(), 1u) << c.bytes;
    EXPECT_EQ(d.shifts[0], c.shifts) << c.bytes;
  }
}

TEST(KeyDecoder, CtrlCIsTheBreakKey) {
  Decoded d = decode({"\x03"});
  EXPECT_TRUE(d.brk);
  // Break still reaches the callback as a key, with code 0, so a receiver has to look at the flag
  // and not just the code.
  EXPECT_EQ(d.codes, std::vector<uint16_t>{0x0000});
}

TEST(KeyDecoder, CodePageReverse) {
  EXPECT_EQ(cp437_from_unicode(0x00C7), 0x80);
  EXPECT_EQ(cp437_from_unicode(0x2591), 0xB0);
  EXPECT_EQ(cp437_from_unicode(0x03B1), 0xE0);
  // FFh is a valid result and must stay distinct from -1, which means that there is no typed form.
  EXPECT_EQ(cp437_from_unicode(0x00A0), 0xFF);
  EXPECT_EQ(cp437_from_unicode(0x263A), -1);  // below 80h in the code page: not typed
  EXPECT_EQ(cp437_from_unicode(0x20AC), -1);
}

}  // namespace
}  // namespace quelm
