// Data files: the 20 file channels of OPEN FILE, the transfers of READ FILE
// and INPUT FILE, GET$, EOF, FREEFILE and CREATE. PRINT FILE and WRITE FILE
// write through the print frame of io/print.h.
//
// A file channel (1..20 of the channel table) holds a DOS handle (-1
// closed, 0 a console device: reading takes DOS standard input, writing goes
// to the screen), its flags (input, output, random access), the column
// counter of a sequential channel or the position in the record of a
// random-access channel, the record number (from 0) and the record length.
//
// Random access: the byte of (record r, position p) is r * length + p, which
// must fit in 32 bits (5). A statement moves forward through one record and
// may not pass its end (208); reading past the end of the file gives 201.
// The record and position reached are kept in the channel when the
// statement ends (print_close), so an error leaves the channel where the
// last completed statement left it.
//
// Every statement operation runs inside the print frame of its statement
// (the current frame); the FILE clause fills the frame's channel and, for a
// random-access channel, its record fields. Failures are thrown as Failure
// with the channel as the error's file number (errors/raise.h).
#pragma once

#include <cstdint>

#include "core/context.h"

namespace quelm {

namespace file_error {
inline constexpr uint8_t kArgument = 1;
inline constexpr uint8_t kValueOutOfRange = 5;
inline constexpr uint8_t kOutOfMemory = 52;
inline constexpr uint8_t kAssignFunction = 56;
inline constexpr uint8_t kEndOfFile = 201;
inline constexpr uint8_t kAlreadyOpen = 202;
inline constexpr uint8_t kNotOpen = 203;
inline constexpr uint8_t kNotInput = 204;
inline constexpr uint8_t kNotOutput = 205;
inline constexpr uint8_t kNotRandom = 207;
inline constexpr uint8_t kRecordTooLong = 208;
inline constexpr uint8_t kIllegalOperation = 218;
inline constexpr uint8_t kDiskFull = 224;
inline constexpr uint8_t kAlreadyExists = 225;
}  // namespace file_error

enum class FileMode : uint8_t { kRead, kWrite, kAppend, kRandom };

// The size of the blocks INPUT FILE reads from a disk file.
inline constexpr uint16_t kInputBlock = 32;

// OPEN FILE n, name, mode: the name with the default extension DAT (RAN
// for RANDOM), n 1..20 (5), the channel closed (202), `record_length`
// 0..65535 for RANDOM (5). READ and APPEND of a missing file give 216;
// WRITE creates or empties; RANDOM opens for both, creating a missing file.
// A console device becomes handle 0; RANDOM on any device gives 207; other
// devices are switched to raw mode for WRITE and APPEND.
void open_file(Context& ctx, int32_t n, const uint8_t* name, uint16_t length, FileMode mode, int32_t record_length);

// CLOSE FILE n (n 1..20, else 5; a closed channel is left alone) and CLOSE.
void close_file(Context& ctx, int32_t n);
void close_files(Context& ctx);

// FREEFILE: the lowest closed file number, 0 when all 20 are open.
int32_t free_file(const Context& ctx);

// EOF(n): true when DOS reports no input ready for the channel's handle.
bool end_of_file(Context& ctx, int32_t n);

// The FILE clause of the current print frame: `count` numbers n[, r[, p]].
// n 1..20, r >= 1, p 1..65535 (5); r and p on a channel that is not random
// access give 207 (203 when it is closed). A random-access channel without
// r continues at its kept record and position.
void file_clause(Context& ctx, int32_t n, int32_t r, int32_t p, int count);

// Exactly n bytes from the current frame's channel into the workspace at
// `at` (201 when the file ends first; 203, 204, 208 and DOS errors as the
// transfer rules say).
void file_read(Context& ctx, uint16_t at, uint16_t n);
// Reads and drops n bytes through the free workspace from `scratch` up to
// the variable area (52 when there is none).
void file_skip(Context& ctx, uint16_t scratch, uint32_t n);

// GET$(n, count): up to `count` bytes (fewer at the end of the file or the
// record) at `at`; returns how many. 52 when they cannot fit below the
// variable area.
uint16_t file_get(Context& ctx, int32_t n, int32_t count, uint16_t at);

// INPUT FILE: one text field of the current frame's channel, its characters
// collected at `at` (52 when they reach the variable area). A string field
// returns its length; a numeric field its value as VAL gives it (1 for a
// field that is not one number).
uint16_t input_string_field(Context& ctx, uint16_t at);
double input_number_field(Context& ctx, uint16_t at);

// CREATE name, records, length: a random-access file (default extension
// RAN) of records * length zero bytes, written through the free workspace
// from `scratch`. An existing file gives 225, a device 207; a failure after
// the file was made removes it again, so a failed CREATE leaves nothing.
void create_file(Context& ctx, const uint8_t* name, uint16_t length, int32_t records, int32_t record_length,
                 uint16_t scratch);

}  // namespace quelm
