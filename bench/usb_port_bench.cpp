// SPDX-License-Identifier: Apache-2.0
// The USB port poll of the install dialog (FindUsbPrinterPort, every 500 ms while the dialog is open)
// on a fake sysfs tree with 1 and with 32 attached printers, the first usable one being the last in
// enumeration order (so that the poll looks at every printer), with and without the linked check.
//
// Besides the time per poll, each run reports what 10,000 polls leave behind: the change in open
// descriptors (fd_growth) and in resident memory (rss_growth_kib), both expected to stay at 0.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "harvo/usb/usb_port_discovery.h"
#include "platform/testing/fake_usb_system.h"
#include "platform/testing/temp_prefix.h"

namespace {

int OpenDescriptors() {
  int n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++n;
    ::closedir(dir);
  }
  return n;
}

long ResidentKib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE) / 1024;
}

bool Poll() {
  char port[kUsbPortTextSize];
  std::memcpy(port, kUnknownUsbPort, sizeof port);
  return FindUsbPrinterPort(port);
}

// printers attached; all but the last are of an unknown vendor, so the poll examines each.
void BM_FindUsbPrinterPort(benchmark::State& state) {
  tillkit::testing::TempPrefix prefix;
  tillkit::testing::FakeUsbSystem usb;
  const int printers = static_cast<int>(state.range(0));
  for (int i = 0; i < printers; ++i) {
    const bool last = i == printers - 1;
    usb.Add({.port = "1-1." + std::to_string(i + 1),
             .vendor = last ? "0416" : "04b8",
             .serial = "S" + std::to_string(i),
             .lp = i});
  }
  SkipLinkedCheck = state.range(1) != 0;
  if (!Poll()) state.SkipWithError("no printer found");
  for (int i = 0; i < 100; ++i) Poll();  // warm: the registry and the scan have their caches
  const int fds_before = OpenDescriptors();
  const long rss_before = ResidentKib();
  for (int i = 0; i < 10000; ++i) Poll();
  state.counters["fd_growth"] = OpenDescriptors() - fds_before;
  state.counters["rss_growth_kib"] = static_cast<double>(ResidentKib() - rss_before);
  for (auto _ : state) benchmark::DoNotOptimize(Poll());
}
BENCHMARK(BM_FindUsbPrinterPort)
    ->ArgNames({"printers", "skip_linked"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({32, 1})
    ->Args({32, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
