/*
 * Sets the channel table to its start-up state and closes the file channels in one sweep. Both
 * functions work on the table in the workspace segment through the inline accessors; start-up only
 * writes fields, while closing also calls DOS and may raise an error at its end.
 */
#include "io/channels.h"

#include "env/dos/dos.h"
#include "errors/raise.h"

namespace quelm {

void init_channels(Segment work, bool output_redirected, bool input_redirected) {
  for (unsigned ch = 0; ch < channel::kCount; ++ch) {
    set_channel_handle(work, ch, channel::kClosed);
    set_channel_column(work, ch, 0);
    set_channel_record(work, ch, 0);
    set_channel_record_length(work, ch, 0);
    set_channel_flags(work, ch, 0);
  }
  set_channel_handle(work, channel::kConsoleOutput, output_redirected ? channel::kStandardOutput : channel::kScreen);
  set_channel_flags(work, channel::kConsoleOutput, channel::kInput | channel::kOutput);
  set_channel_handle(work, channel::kConsoleInput, input_redirected ? channel::kStandardInput : channel::kClosed);
  set_channel_flags(work, channel::kConsoleInput, channel::kInput);
  work.set_word(ws_io::kCachedHandle, channel::kClosed);
  work.set_word(ws_io::kTempHandle1, channel::kClosed);
  work.set_word(ws_io::kTempHandle2, channel::kClosed);
  work.set_byte(ws_io::kSingleStep, 0);
  work.set_byte(ws_io::kOutputState, output_redirected ? ws_io::kStartedOnStandard : 0);
  work.set_word(ws_io::kUsingFill, 0);
}

void close_file_channels(Segment work, Dos& dos) {
  uint16_t first_error = 0;
  uint8_t failing = 0;
  for (unsigned ch = channel::kFirstFile; ch <= channel::kLastFile; ++ch) {
    const uint16_t handle = channel_handle(work, ch);
    // The entry is cleared before DOS is called, so a channel whose close fails is still marked
    // closed and isn't closed twice.
    set_channel_handle(work, ch, channel::kClosed);
    set_channel_flags(work, ch, 0);
    set_channel_column(work, ch, 0);
    if (handle == channel::kClosed || handle == 0) continue;
    // Only the first failure is kept: if channels 3 and 7 both fail, the error raised names
    // channel 3.
    if (uint16_t e = dos.close(handle); e != 0 && first_error == 0) {
      first_error = e;
      failing = uint8_t(ch);
    }
  }
  if (first_error != 0) raise_file_error(uint8_t(first_error), failing);
}

}  // namespace quelm
