// The interpreter over a fresh directory, driven by typed lines: program
// lines are stored, immediate lines executed; what the console receives is
// returned. For the data-file and disk tests and their fuzz targets.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/program.h"
#include "core/workspace.h"
#include "env/console.h"
#include "env/dos/dos.h"
#include "errors/messages.h"
#include "exec/dispatch.h"
#include "exec/housekeeping.h"
#include "front/keywords.h"
#include "front/tokenizer.h"
#include "io/channels.h"
#include "io/console_output.h"

namespace quelm::data_files_test {

class Session {
 public:
  // `dir` must exist; the DOS layer's current directory becomes it.
  explicit Session(const std::string& dir) : console_(fileno(out_)) {
    ctx_.machine = &machine_;
    ctx_.program = machine_.segment(0x1000);
    ctx_.work = machine_.segment(0x2000);
    initialize_workspace(ctx_, 0x8000, 0x8000);
    Segment image = machine_.segment(0x3000);
    const auto keywords = builtin_keyword_table();
    std::copy(keywords.begin(), keywords.end(), image.bytes(0));
    const auto messages = builtin_message_table();
    std::copy(messages.begin(), messages.end(), image.bytes(0x500));
    ctx_.work.set_word(ws::kKeywordTable, 0);
    bind_tables(TableSpace{image, ctx_.work, 0x500});
    init_channels(ctx_.work, false, false);
    attach_console_output(dos_, console_);
    set_message_console({nullptr, screen_write_hook, [](void*) {}});
    ExecHost host;
    host.exit_code = &exit_code_;
    host.bell = false;
    // As the started system does: RUN closes the files of OPEN FILE.
    host.close_all_files = [] { close_file_channels(interp.work, *interp.dos); };
    bind_interpreter(ctx_, dos_, host);
    install_housekeeping_handlers();
    dos_.change_directory(dir);
  }
  ~Session() {
    close_file_channels(ctx_.work, dos_);
    std::fclose(out_);
  }

  // One typed line; returns what was written while it ran (a refused line
  // gives "refused").
  std::string type(std::string_view text) {
    std::string copy(text);
    copy.push_back('\r');
    const LineResult r =
        tokenize_line(ctx_, reinterpret_cast<uint8_t*>(copy.data()), copy.size());
    if (r.kind == LineKind::kRefused) return "refused";
    if (r.kind == LineKind::kProgramLine) {
      store_line(ctx_);
      return "";
    }
    execute_immediate();
    return output();
  }

  std::string output() {
    std::fflush(out_);
    std::string s;
    std::rewind(out_);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out_)) > 0) s.append(buffer, n);
    std::rewind(out_);
    if (ftruncate(fileno(out_), 0) != 0) s += "<truncate failed>";
    return s;
  }

  Context& ctx() { return ctx_; }
  Dos& dos() { return dos_; }

 private:
  Machine machine_;
  Dos dos_{machine_};
  Context ctx_;
  FILE* out_ = std::tmpfile();
  StreamConsole console_;
  uint8_t exit_code_ = 0;
};

// A fresh directory under the host's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string name = (std::filesystem::temp_directory_path() / "quelm-data-XXXXXX").string();
    if (mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~TempDir() {
    std::error_code e;
    std::filesystem::remove_all(path_, e);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  std::string s;
  int c;
  while ((c = std::fgetc(f)) != EOF) s.push_back(char(c));
  std::fclose(f);
  return s;
}
inline void write_file(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace quelm::data_files_test
