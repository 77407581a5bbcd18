// Cost of building the lookup tables: the start-up tables once per library
// load, the filter coefficient tables at every sample-rate change.
#include <benchmark/benchmark.h>

#include <memory>

#include "synth/common/FilterTables.h"
#include "synth/common/LookupTables.h"

namespace {

void BM_BuildFilterTables(benchmark::State& state) {
  auto tables = std::make_unique<vstklm::TFilterTables>();
  const auto rate = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    tables->Build(rate);
    benchmark::ClobberMemory();
  }
  state.SetLabel("97 x 12009 coefficient pairs");
}
BENCHMARK(BM_BuildFilterTables)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

void BM_BuildStartupTables(benchmark::State& state) {
  for (auto _ : state) {
    vstklm::BuildEnvelopeTables();
    vstklm::BuildVelocityCurve();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildStartupTables)->Unit(benchmark::kMicrosecond);

}  // namespace
