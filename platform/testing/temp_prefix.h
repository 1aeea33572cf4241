// SPDX-License-Identifier: Apache-2.0
// A temporary prefix for tests: a fresh folder named by TILLKIT_PREFIX for the life of the fixture.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tillkit::testing {

// Gives a test its own folder and points TILLKIT_PREFIX at it until the destructor puts the former
// value back and deletes the folder with its content. The environment belongs to the whole
// process, so fixtures that overlap must end in the reverse order of their start.
class TempPrefix {
 public:
  TempPrefix() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tillkit-test-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    old_ = std::getenv("TILLKIT_PREFIX") ? std::getenv("TILLKIT_PREFIX") : "";
    ::setenv("TILLKIT_PREFIX", dir_.c_str(), 1);
  }
  ~TempPrefix() {
    // An empty old_ stands for a variable that was not set, so it is removed again.
    if (old_.empty()) {
      ::unsetenv("TILLKIT_PREFIX");
    } else {
      ::setenv("TILLKIT_PREFIX", old_.c_str(), 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempPrefix(const TempPrefix&) = delete;
  TempPrefix& operator=(const TempPrefix&) = delete;

  const std::string& dir() const { return dir_; }
  std::string hive_path() const { return dir_ + "/registry/HKLM.reg"; }

 private:
  std::string dir_;
  std::string old_;
};

// A file that cannot be opened reads as an empty string.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tillkit::testing
