// The check of a message file before it replaces the built-in message table
// (also used for the table bound into a stand-alone program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelm {

// True when the bytes hold a usable message table: at least 3 bytes, below
// 64 KB; the offset word W lies from 3 to the size; walking from offset 2,
// every record lies wholly before W with at most 80 text bytes, and an FFh
// number byte comes before W; from W, 65 entries lie wholly inside the file,
// every zero item followed inside its count by a keyword number 1 to 181.
// Bytes behind the 65th entry are ignored; a table without a record for 233
// is accepted.
bool check_message_file(const uint8_t* data, size_t size);

// The file name in the value of QUELMMSG (and QUELMKW): leading blanks and
// commas are skipped, the name runs up to the next blank, comma or the end.
// The default extension is added by the caller.
std::string_view table_file_name(std::string_view value);

}  // namespace quelm
