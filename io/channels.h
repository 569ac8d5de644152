// The channel table: the 22 channels every input/output statement shares.
//
// Channel 0 is console output, 1 to 20 are the files of OPEN FILE, 21 is
// console input. The table lives in the workspace header as parallel arrays
// of 16-bit words indexed by channel (handle, column, record number low and
// high word, record length, flags), followed by the cached output handle of
// the running statement, the two temporary handles of the whole-file
// commands, the listing-pause state and the PRINT USING output buffer.
//
// This block takes the last bytes of the workspace header (ws::kIoFields =
// 1024 .. 1337); the other subsystem blocks grow from the end of the shared
// fields upwards and stay below it.
#pragma once

#include <cstdint>

#include "core/workspace.h"
#include "env/dos/machine.h"

namespace quelm {

class Dos;

namespace channel {
inline constexpr unsigned kCount = 22;
inline constexpr uint16_t kConsoleOutput = 0;
inline constexpr uint16_t kFirstFile = 1;
inline constexpr uint16_t kLastFile = 20;
inline constexpr uint16_t kConsoleInput = 21;

// Flags.
inline constexpr uint8_t kInput = 0x01;
inline constexpr uint8_t kOutput = 0x02;
inline constexpr uint8_t kRandom = 0x04;

// Handles. -1 is a closed channel (and an unknown cached handle).
inline constexpr uint16_t kClosed = 0xFFFF;
// Channel 0: 0 the screen through the console driver, 1 DOS standard output.
// Channel 21: -1 the keyboard through the console driver, 0 DOS standard input.
// Channels 1-20: 0 a console device, any other value a DOS handle.
inline constexpr uint16_t kScreen = 0;
inline constexpr uint16_t kStandardOutput = 1;
inline constexpr uint16_t kStandardInput = 0;
}  // namespace channel

namespace ws_io {
inline constexpr uint16_t kBlockStart = ws::kIoFields;
inline constexpr uint16_t kHandle = 1024;        // 22 words, signed
inline constexpr uint16_t kColumn = 1068;        // 22 words
inline constexpr uint16_t kRecordLow = 1112;     // 22 words
inline constexpr uint16_t kRecordHigh = 1156;    // 22 words
inline constexpr uint16_t kRecordLength = 1200;  // 22 words
inline constexpr uint16_t kFlags = 1244;         // 22 words, flags in the low byte
inline constexpr uint16_t kCachedHandle = 1288;  // 16: output handle of the running statement, -1 unknown
inline constexpr uint16_t kTempHandle1 = 1290;   // 16: whole-file commands, -1 none
inline constexpr uint16_t kTempHandle2 = 1292;   // 16
inline constexpr uint16_t kSingleStep = 1294;    // 8: listing pause single-step mode
inline constexpr uint16_t kOutputState = 1295;   // 8: bits below
inline constexpr uint16_t kUsingBuffer = 1296;   // 40 bytes: PRINT USING output
inline constexpr uint16_t kUsingBufferSize = 40;
inline constexpr uint16_t kUsingFill = 1336;     // 16: bytes in the PRINT USING buffer
inline constexpr uint16_t kBlockEnd = 1338;
static_assert(kHandle == kBlockStart);
// Output state bits.
inline constexpr uint8_t kSelected = 0x01;           // a SELECT OUTPUT has redirected DOS standard output
inline constexpr uint8_t kStartedOnStandard = 0x02;  // start-up put channel 0 on DOS standard output
static_assert(kBlockEnd == ws::kHeaderSize);
}  // namespace ws_io

// Field access by channel number (0..21).
inline uint16_t channel_handle(Segment w, unsigned ch) { return w.word(uint16_t(ws_io::kHandle + 2 * ch)); }
inline void set_channel_handle(Segment w, unsigned ch, uint16_t h) { w.set_word(uint16_t(ws_io::kHandle + 2 * ch), h); }
inline uint16_t channel_column(Segment w, unsigned ch) { return w.word(uint16_t(ws_io::kColumn + 2 * ch)); }
inline void set_channel_column(Segment w, unsigned ch, uint16_t c) { w.set_word(uint16_t(ws_io::kColumn + 2 * ch), c); }
inline uint32_t channel_record(Segment w, unsigned ch) {
  return uint32_t(w.word(uint16_t(ws_io::kRecordLow + 2 * ch))) |
         uint32_t(w.word(uint16_t(ws_io::kRecordHigh + 2 * ch))) << 16;
}
inline void set_channel_record(Segment w, unsigned ch, uint32_t r) {
  w.set_word(uint16_t(ws_io::kRecordLow + 2 * ch), uint16_t(r));
  w.set_word(uint16_t(ws_io::kRecordHigh + 2 * ch), uint16_t(r >> 16));
}
inline uint16_t channel_record_length(Segment w, unsigned ch) {
  return w.word(uint16_t(ws_io::kRecordLength + 2 * ch));
}
inline void set_channel_record_length(Segment w, unsigned ch, uint16_t n) {
  w.set_word(uint16_t(ws_io::kRecordLength + 2 * ch), n);
}
inline uint8_t channel_flags(Segment w, unsigned ch) { return w.byte(uint16_t(ws_io::kFlags + 2 * ch)); }
inline void set_channel_flags(Segment w, unsigned ch, uint8_t f) { w.set_word(uint16_t(ws_io::kFlags + 2 * ch), f); }

// The table at start-up: channel 0 on the screen, or on DOS standard output
// when that is not the console (flags input and output); channels 1-20
// closed; channel 21 on the keyboard, or on DOS standard input when that is
// not the console (flags input); cached and temporary handles -1.
void init_channels(Segment work, bool output_redirected, bool input_redirected);

// Closes channels 1 to 20 (RUN, NEW, CLOSE without a number): every handle
// other than 0 and -1 is closed with DOS; the channels are marked closed.
// The first DOS failure is raised once all channels are closed.
void close_file_channels(Segment work, Dos& dos);

}  // namespace quelm
