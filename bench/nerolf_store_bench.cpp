// SPDX-License-Identifier: Apache-2.0
// The OPOS device store on stores of 10, 1,000 and 10,000 entries: start-up loading and the three
// changing operations. Each change is durable (fdatasync) before it returns, as it must be.
#include <benchmark/benchmark.h>

#include "bench/store_prefix.h"

namespace {

using tillkit::bench::PrefixOf;

void BM_StartUpLoading(benchmark::State& state) {
  PrefixOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    DeviceList.Clear();
    tillkit::registry::ForgetAllHives();  // a new process reads the hive anew
    state.ResumeTiming();
    LoadOposStore();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AddThenRemove(benchmark::State& state) {
  PrefixOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        AddEntry("Bench", DeviceClass::PosPrinter, {PortKind::Com, 1, {}}, 4, 0));
    benchmark::DoNotOptimize(RemoveEntry("Bench"));
  }
}

void BM_UpdatePort(benchmark::State& state) {
  PrefixOf(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    PortChoice port{PortKind::Net, 0, {11, 0, 0, static_cast<std::uint8_t>(1 + (i++ % 200))}};
    benchmark::DoNotOptimize(UpdatePort("LDN0", port, 0, 0));
  }
}

void BM_RemoveEntry(benchmark::State& state) {
  PrefixOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    AddEntry("Bench", DeviceClass::PosPrinter, {PortKind::Com, 1, {}}, 4, 0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(RemoveEntry("Bench"));
  }
}

}  // namespace

BENCHMARK(BM_StartUpLoading)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddThenRemove)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdatePort)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveEntry)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
