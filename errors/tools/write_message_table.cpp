// Writes the built-in message table as a message file (ENG.MSG).
#include <cstdio>
#include <span>

#include "errors/messages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_message_table FILE\n");
    return 2;
  }
  std::span<const uint8_t> table = quelm::builtin_message_table();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(table.data(), 1, table.size(), f) == table.size();
  // Buffered bytes may reach the disk only in fclose, so its result counts too; it stands before
  // `&& ok` so that the file is closed even after a failed write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::perror(argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
