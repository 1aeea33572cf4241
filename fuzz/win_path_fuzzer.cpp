// SPDX-License-Identifier: Apache-2.0
// Windows paths as programs and scripts name files: any path (GBK or not) translates to a Linux path,
// and a path on a drive stays inside that drive's folder of the prefix, whatever ".." it holds. The
// prefix is a temporary folder with a few folders to match without regard to case.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win_path.h"

namespace {
std::string g_prefix;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/win_path_fuzzer.XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  g_prefix = pattern;
  namespace fs = std::filesystem;
  fs::create_directories(g_prefix + "/drive_c/Windows/System32");
  fs::create_directories(g_prefix +
                         "/drive_c/Program Files/OPOS/\xe6\x89\x93\xe5\x8d\xb0");  // 打印
  fs::create_directories(g_prefix + "/drive_d/Bmp");
  ::setenv("TILLKIT_PREFIX", g_prefix.c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(g_prefix); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A path arrives as a C string.
  std::string path(reinterpret_cast<const char*>(data), size);
  path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
  const std::string linux_path = tillkit::TranslateWindowsPath(path);
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    const std::string drive =
        g_prefix + "/drive_" + static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    if (linux_path.compare(0, drive.size(), drive) != 0) __builtin_trap();
    const std::string rest = linux_path.substr(drive.size());
    if (!rest.empty() && rest[0] != '/') __builtin_trap();  // another folder beside the drive's
    if ((rest + "/").find("/../") != std::string::npos) __builtin_trap();
  }
  return 0;
}
