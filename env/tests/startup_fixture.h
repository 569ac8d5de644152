// Start-up run inside a test process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "env/startup.h"

namespace quelm {

namespace fs = std::filesystem;

// Start-up in this process, in a fresh directory, with handle 1 written to a
// file.
class StartupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quelm-startup-XXXXXX").string();
    // mkdtemp writes the final name over the X's in pattern, so the string must be writable.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = fs::canonical(pattern);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    dos_ = std::make_unique<Dos>(machine_);
    uint16_t out;
    ASSERT_EQ(dos_->create("OUT.TXT", 0, out), 0);
    // Handle 1 now refers to OUT.TXT too, so the file stays open for start-up's output after the
    // first handle is closed.
    ASSERT_EQ(dos_->force_duplicate(out, 1), 0);
    ASSERT_EQ(dos_->close(out), 0);
  }
  void TearDown() override {
    // Startup was given a reference to *dos_, so it goes first. The directory is left before it is
    // removed.
    startup_.reset();
    dos_.reset();
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  int run(const std::string& tail, std::vector<std::string> env = {}) {
    env_ = std::move(env);
    pointers_.clear();
    // The pointers are taken once env_ is complete and end with a null, like a process
    // environment. Both vectors are members, so they stay valid while tests inspect startup_ after
    // the run.
    for (std::string& e : env_) pointers_.push_back(e.c_str());
    pointers_.push_back(nullptr);
    startup_ = std::make_unique<Startup>(machine_, *dos_, hooks_);
    return startup_->run(tail, pointers_.data());
  }
  void clear_output() {
    fs::resize_file(dir_ / "OUT.TXT", 0);
    uint32_t pos;
    // Without the seek the next write would land at the old offset, behind a gap of zero bytes.
    dos_->seek(1, 0, 0, pos);
  }
  std::string output() {
    std::ifstream in(dir_ / "OUT.TXT", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void make_file(const std::string& name, std::span<const uint8_t> bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  uint16_t open_handles() {
    uint16_t n = 0;
    for (uint16_t h = 3; h < Dos::kMaxHandles; ++h) {
      uint16_t info;
      if (dos_->device_info(h, info) == 0) ++n;
    }
    return n;
  }

  Machine machine_;
  fs::path dir_, old_cwd_;
  std::unique_ptr<Dos> dos_;
  StartupHooks hooks_;
  std::unique_ptr<Startup> startup_;
  std::vector<std::string> env_;
  std::vector<const char*> pointers_;
};

}  // namespace quelm
