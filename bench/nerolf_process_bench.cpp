// SPDX-License-Identifier: Apache-2.0
// `nerolf add`, `nerolf configure` and `nerolf apply` as whole processes (start-up, loading, the
// operation, exit) on stores of 10 and 1,000 entries, as provisioning scripts run them; 50 entries by
// one apply against 50 adds. Besides the time, each benchmark
// reports how many fdatasync and fsync calls one operation makes, counted once with strace (left out
// when strace is missing): every one is a wait for the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/store_prefix.h"
#include "platform/testing/paths.h"

extern char** environ;

namespace {

using tillkit::bench::PrefixOf;

// Runs a program with arguments, its output discarded; its exit status.
int Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Nerolf(std::vector<std::string> args) {
  args.insert(args.begin(), tillkit::testing::DistDir() + "/nerolf");
  return args;
}

// The calls of one run of the command, by strace's summary; -1 when strace cannot run.
struct SyncCounts {
  int fdatasync = -1, fsync = -1;
};
SyncCounts CountSyncs(const std::vector<std::string>& command, const std::string& dir) {
  const std::string summary = dir + "/strace.txt";
  std::vector<std::string> traced{
      "strace", "-f", "-c", "-o", summary, "-e", "trace=fdatasync,fsync"};
  traced.insert(traced.end(), command.begin(), command.end());
  SyncCounts counts;
  if (Run(traced) < 0) return counts;
  std::ifstream in(summary);
  if (!in) return counts;
  counts = {0, 0};
  std::string line;
  while (std::getline(in, line)) {
    // "  0.00    0.000123           5        21           fdatasync"
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (words.size() < 5) continue;
    if (words.back() == "fdatasync") counts.fdatasync = std::stoi(words[3]);
    if (words.back() == "fsync") counts.fsync = std::stoi(words[3]);
  }
  return counts;
}

void Report(benchmark::State& state, const SyncCounts& counts) {
  if (counts.fdatasync < 0) return;
  state.counters["fdatasyncs"] = counts.fdatasync;
  state.counters["fsyncs"] = counts.fsync;
}

// One add of a new COM entry, timed; the remove that keeps the store's size is not.
void BM_NerolfAdd(benchmark::State& state) {
  const auto& prefix = PrefixOf(static_cast<int>(state.range(0)));
  const auto add = Nerolf({"add", "posprinter", "Bench", "COM1"});
  const auto remove = Nerolf({"remove", "Bench"});
  for (auto _ : state) {
    if (Run(add) != 0) state.SkipWithError("nerolf add failed");
    state.PauseTiming();
    Run(remove);
    state.ResumeTiming();
  }
  Report(state, CountSyncs(add, prefix.dir()));
  Run(remove);
}

// One change of a serial entry's settings (Port, Parity and BaudRate written), alternating between
// two baud rates.
void BM_NerolfConfigure(benchmark::State& state) {
  const auto& prefix = PrefixOf(static_cast<int>(state.range(0)));
  Run(Nerolf({"add", "posprinter", "BenchCom", "COM2"}));
  int i = 0;
  const auto configure = [&] {
    return Nerolf({"configure", "BenchCom", "COM2", i++ % 2 ? "9600" : "19200"});
  };
  for (auto _ : state) {
    if (Run(configure()) != 0) state.SkipWithError("nerolf configure failed");
  }
  Report(state, CountSyncs(configure(), prefix.dir()));
  Run(Nerolf({"remove", "BenchCom"}));
}

// The hive file's bytes, to put the store back as it was between runs (untimed).
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A till description of 50 new entries (printers on network ports, a few drawers on serial ports).
std::string FiftyEntries(const std::string& dir) {
  const std::string path = dir + "/fifty.yaml";
  std::ofstream out(path, std::ios::trunc);
  out << "devices:\n";
  for (int i = 0; i < 50; ++i) {
    if (i < 10) {
      out << "  - {class: cashdrawer, ldn: Drawer" << i << ", port: COM" << i + 1
          << ", baud: 9600}\n";
    } else {
      out << "  - {class: posprinter, ldn: Fleet" << i << ", port: 172.16.0." << i << "}\n";
    }
  }
  return path;
}

// `nerolf apply` of 50 new entries (one process, one registry transaction) on a store of n entries.
void BM_NerolfApply50(benchmark::State& state) {
  const auto& prefix = PrefixOf(static_cast<int>(state.range(0)));
  const std::string hive = prefix.dir() + "/registry/HKLM.reg";
  const std::string before = ReadBytes(hive);
  const auto apply = Nerolf({"apply", FiftyEntries(prefix.dir())});
  for (auto _ : state) {
    if (Run(apply) != 0) state.SkipWithError("nerolf apply failed");
    state.PauseTiming();
    WriteBytes(hive, before);
    state.ResumeTiming();
  }
  Report(state, CountSyncs(apply, prefix.dir()));
  WriteBytes(hive, before);
}

// The same 50 entries as 50 `nerolf add` processes, one after the other.
void BM_NerolfAdd50(benchmark::State& state) {
  const auto& prefix = PrefixOf(static_cast<int>(state.range(0)));
  const std::string hive = prefix.dir() + "/registry/HKLM.reg";
  const std::string before = ReadBytes(hive);
  std::vector<std::vector<std::string>> adds;
  for (int i = 0; i < 50; ++i) {
    if (i < 10) {
      adds.push_back(Nerolf({"add", "cashdrawer", "Drawer" + std::to_string(i),
                             "COM" + std::to_string(i + 1), "9600"}));
    } else {
      adds.push_back(Nerolf(
          {"add", "posprinter", "Fleet" + std::to_string(i), "172.16.0." + std::to_string(i)}));
    }
  }
  SyncCounts total{0, 0};
  for (auto _ : state) {
    for (const auto& add : adds) {
      if (Run(add) != 0) state.SkipWithError("nerolf add failed");
    }
    state.PauseTiming();
    WriteBytes(hive, before);
    state.ResumeTiming();
  }
  for (const auto& add : adds) {
    const SyncCounts counts = CountSyncs(add, prefix.dir());
    if (counts.fdatasync < 0) {
      total = counts;
      break;
    }
    total.fdatasync += counts.fdatasync;
    total.fsync += counts.fsync;
  }
  Report(state, total);
  WriteBytes(hive, before);
}

}  // namespace

BENCHMARK(BM_NerolfApply50)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NerolfAdd50)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NerolfAdd)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NerolfConfigure)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
