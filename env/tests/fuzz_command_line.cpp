// Fuzz target: the command-line parser, the merge with QUELMINIT, the
// environment look-up and the file-name rules of start-up. The input is
// QUELMINIT's value, a line feed, and the command tail (without a line feed
// the whole input is the tail).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "env/command_line.h"
#include "env/load_image.h"

using namespace quelm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<std::string_view> init;
  std::string_view tail = input;
  if (size_t nl = input.find('\n'); nl != std::string_view::npos) {
    init = input.substr(0, nl);
    tail = input.substr(nl + 1);
  }

  // The environment as the process would have it.
  std::string init_entry = "QUELMINIT=" + std::string(init.value_or(""));
  std::string pkg_entry = "QUELMPKG=" + std::string(tail);
  const char* environment[] = {init_entry.c_str(), pkg_entry.c_str(), nullptr};
  std::optional<std::string_view> found = environment_value(environment, "QUELMINIT");
  if (found && init && found->size() > init->size()) abort();

  MergedCommandLine merged;
  if (parse_start_command(init, tail, merged) == CommandLineError::kNone) {
    for (uint16_t s : {merged.dsize, merged.psize})
      if (s < kMinSizeKb * 64 || s > kMaxSizeKb * 64 || s % 64 != 0) abort();
    for (const auto& name : {merged.program, merged.init_program}) {
      if (!name) continue;
      if (name->empty()) abort();
      for (char c : *name)
        if (uint8_t(c) <= ' ' || c == '(' || c == ',') abort();
      std::string file = with_default_extension(*name, "QLM");
      if (file.compare(0, name->size(), *name) != 0) abort();
    }
    if (merged.parameters.size() > init.value_or("").size() + tail.size()) abort();
  }
  for (const std::string& name : split_package_names(tail))
    if (name.empty() || name.find_first_of(" ,") != std::string::npos) abort();
  load_image::free_paragraphs(tail);
  return 0;
}
