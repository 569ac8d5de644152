// What the program-file fuzz targets share: a machine whose DOS works in a
// directory of its own, the built-in keyword and message tables in an image
// segment, the input written to a file there, and fresh segments for each
// input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/program.h"
#include "env/dos/dos.h"
#include "errors/messages.h"
#include "front/keywords.h"

namespace quelm::program_files_fuzz {

constexpr uint16_t kImageSegment = 0x0800, kProgramSegment = 0x1000, kWorkSegment = 0x2000, kArena = 0x3000;

inline void require(bool ok) {
  if (!ok) __builtin_trap();
}

struct World {
  Machine machine;
  std::unique_ptr<Dos> dos;

  // `directory` starts the name of the temporary directory made for the run.
  explicit World(const char* directory) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(directory) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) __builtin_trap();
    dos = std::make_unique<Dos>(machine);
    dos->memory().reset(kArena);
    Segment image = machine.segment(kImageSegment);
    const auto keywords = builtin_keyword_table();
    std::copy(keywords.begin(), keywords.end(), image.bytes(0));
    const auto messages = builtin_message_table();
    std::copy(messages.begin(), messages.end(), image.bytes(0x500));
  }

  // The program and workspace segments made afresh, the tables bound.
  Context fresh_context(uint16_t program_paragraphs) {
    Context ctx;
    ctx.machine = &machine;
    ctx.program = machine.segment(kProgramSegment);
    ctx.work = machine.segment(kWorkSegment);
    initialize_workspace(ctx, program_paragraphs, 4096);
    ctx.work.set_word(ws::kKeywordTable, 0);
    bind_tables(TableSpace{machine.segment(kImageSegment), ctx.work, 0x500});
    return ctx;
  }
};

// Writes the bytes of the input to file `name` of the current directory.
inline void write_input(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  require(f != nullptr);
  if (size > 0) require(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
}

}  // namespace quelm::program_files_fuzz
