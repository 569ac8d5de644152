// Disk and directory operations: DIR (CAT), DELETE, RENAME, COPY, MKDIR,
// RMDIR, CHDIR, DIR$, UNIT, UNIT$ and MOUNT. Statements in programs and
// typed commands alike; every DOS failure is raised translated with file
// number 0.
//
// Names are 1 to 80 characters (11). DIR, DELETE, RENAME and COPY
// normalise them as every file name is (blanks out, capitals, the device
// colon cut) with no default extension; MKDIR, RMDIR and CHDIR hand the
// path to DOS as it is written. A drive is a letter and ":" (1 otherwise).
//
// Each operation takes the operand stack top `top` above which the
// workspace is free (DIR's transfer area and print frame, COPY's buffer).
#pragma once

#include <cstdint>

#include "core/context.h"

namespace quelm {

// The two temporary handles of whole-file commands (COPY, LIST and ENTER
// with a file, TRACE to a file) closed, if open: at the command's end and
// when an error abandons it.
void close_temporary_handles(Context& ctx);

// The 41-character line of a directory entry (39 columns, CR, LF) built
// from a search record's attribute, time, date, size and 8.3 name.
inline constexpr uint16_t kDirectoryLine = 41;
void directory_line(uint8_t attribute, uint16_t time, uint16_t date, uint32_t size, const char* name,
                    uint8_t line[kDirectoryLine]);

// The search pattern DIR uses for a normalised name (`given` false: none).
// Writes it NUL-terminated into `out` (room for 85 bytes) and returns its
// length.
uint16_t directory_pattern(const char* name, uint16_t length, bool given, char* out);

void dir_statement(Context& ctx, uint16_t top, const uint8_t* pattern, uint16_t length, bool given);
void delete_file(Context& ctx, const uint8_t* name, uint16_t length);
void rename_file(Context& ctx, const uint8_t* from, uint16_t from_length, const uint8_t* to, uint16_t to_length);
// COPY: the source onto the target (the same file under another spelling
// or path gives 218 and leaves it untouched), the source's date and time
// carried over. Both handles sit in the temporary slots while it runs.
void copy_file(Context& ctx, uint16_t top, const uint8_t* from, uint16_t from_length, const uint8_t* to,
               uint16_t to_length);

enum class DirectoryOperation : uint8_t { kMake, kRemove, kChange };
void directory_operation(Context& ctx, DirectoryOperation op, const uint8_t* path, uint16_t length);

// DIR$: "\" and the current directory, written at `at`; returns the length
// (52 unless it fits with 80 bytes to spare).
uint16_t current_directory(Context& ctx, uint16_t at);

void select_unit(Context& ctx, const uint8_t* drive, uint16_t length);
// UNIT$: the letter and ":".
void current_unit(uint8_t out[2]);
// MOUNT without a drive (`length` 0) uses the current one.
void mount_drive(Context& ctx, const uint8_t* drive, uint16_t length);

}  // namespace quelm
