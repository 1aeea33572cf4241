// SPDX-License-Identifier: Apache-2.0
// Writing one store entry (a key and 20 values) on hives of 10, 1,000 and 10,000 such entries: as 21
// separate changes, each flushed to the disk, and as one transaction, flushed once. A transaction
// changes the hive's tree in place (with an undo log), so its cost should not grow with the hive;
// the CPU column shows it apart from the disk's flush.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "platform/registry/hive.h"
#include "platform/registry/regedit_format.h"

namespace {

constexpr int kValues = 20;

class BenchPrefix {
 public:
  explicit BenchPrefix(int entries) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tillkit-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    ::setenv("TILLKIT_PREFIX", dir_.c_str(), 1);
    tillkit::registry::Hive hive;
    for (int e = 0; e < entries; ++e) {
      for (int v = 0; v < kValues; ++v) {
        hive.Apply({tillkit::registry::HiveOp::SetValue,
                    {"SOFTWARE", "Bench", "E" + std::to_string(e)},
                    {"v" + std::to_string(v), 1, std::string("some text of an entry") + '\0'}});
      }
    }
    std::filesystem::create_directories(dir_ + "/registry");
    std::ofstream(dir_ + "/registry/HKLM.reg")
        << tillkit::registry::SerializeHive(hive, "HKEY_LOCAL_MACHINE");
    tillkit::registry::ForgetAllHives();
  }
  ~BenchPrefix() {
    tillkit::registry::ForgetAllHives();
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
};

void WriteEntry(int n) {
  HKEY key;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Bench\\New" + std::to_string(n)).c_str(), 0,
                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  for (int v = 0; v < kValues; ++v) {
    const std::string data = "value " + std::to_string(v);
    RegSetValueExA(key, ("v" + std::to_string(v)).c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size() + 1));
  }
  RegCloseKey(key);
}

void BM_EntryAsSeparateChanges(benchmark::State& state) {
  BenchPrefix prefix(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) WriteEntry(n++);
}
BENCHMARK(BM_EntryAsSeparateChanges)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EntryInTransaction(benchmark::State& state) {
  BenchPrefix prefix(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    RegTransaction transaction;
    WriteEntry(n++);
    transaction.Commit();
  }
}
BENCHMARK(BM_EntryInTransaction)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
