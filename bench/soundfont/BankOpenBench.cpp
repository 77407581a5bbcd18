// Opening a bank: construction time and memory for the system's General
// MIDI banks, beside what the fluidsynth program needs to load the same
// file (wall time and peak resident memory of the whole process, measured
// with /usr/bin/time).
//
//   build/bench/soundfont/vstklm_soundfont_bench
//
// Counters: rss_delta_MB is the growth of this process's resident memory
// while one bank is opened, measured in a fresh child process before any
// benchmark runs; heap_MB is what the open bank holds on the heap.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "soundfont/Sf2Riff.h"

extern char** environ;

namespace {

using vstklm::TSf2Riff;

const char* const kBanks[] = {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"};
const char* const kFluidsynth = "/usr/bin/fluidsynth";

/// Resident memory of this process in bytes.
int64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

/// Heap bytes in use.
int64_t HeapBytes() { return static_cast<int64_t>(mallinfo2().uordblks); }

/// RSS growth of opening each bank, measured in children forked before the
/// benchmarks run, so that no freed memory of earlier runs is reused.
std::map<std::string, double> RssDeltaMB;

void MeasureRssDeltas() {
  for (const char* path : kBanks) {
    if (!std::filesystem::exists(path)) continue;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      int64_t before = ResidentBytes();
      TSf2Riff bank(path);
      int64_t delta = ResidentBytes() - before;
      ssize_t w = write(fds[1], &delta, sizeof delta);
      _exit(w == sizeof delta ? 0 : 1);
    }
    close(fds[1]);
    int64_t delta = 0;
    if (pid > 0 && read(fds[0], &delta, sizeof delta) == sizeof delta)
      RssDeltaMB[path] = static_cast<double>(delta) / (1024.0 * 1024.0);
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
}

void OpenBank(benchmark::State& state, const char* path) {
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("bank not installed");
    return;
  }
  {
    int64_t before = HeapBytes();
    auto bank = std::make_unique<TSf2Riff>(path);
    state.counters["heap_MB"] = static_cast<double>(HeapBytes() - before) / (1024.0 * 1024.0);
    state.counters["presets"] = bank->numPresets;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    if (RssDeltaMB.count(path)) state.counters["rss_delta_MB"] = RssDeltaMB[path];
  }
  for (auto _ : state) {
    TSf2Riff bank(path);
    benchmark::DoNotOptimize(bank.Presets);
  }
}

void PreloadAllPresets(benchmark::State& state, const char* path) {
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("bank not installed");
    return;
  }
  int64_t heap = 0;
  for (auto _ : state) {
    int64_t before = HeapBytes();
    TSf2Riff bank(path);
    for (int i = 0; i < bank.numPresets; ++i)
      bank.GetRPresetData(bank.Presets[i].Bank, bank.Presets[i].Preset, false);
    heap = HeapBytes() - before;
  }
  state.counters["heap_MB"] = static_cast<double>(heap) / (1024.0 * 1024.0);
}

const char* const kTime = "/usr/bin/time";

/// Runs fluidsynth without shell, audio or MIDI input, loading `path`,
/// under /usr/bin/time (its own child, so that the peak memory is that of
/// fluidsynth alone). Answers the wall time in seconds and the peak RSS.
bool RunFluidsynth(const char* path, double& seconds, int64_t& maxRss) {
  std::string report = std::filesystem::temp_directory_path() / ("vstklm_fluid_" + std::to_string(getpid()));
  std::vector<std::string> args = {kTime, "-f", "%e %M", "-o", report, kFluidsynth, "-a", "file",
                                   "-o", "audio.file.name=/dev/null", "-n", "-i", "-q", path};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, kTime, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  std::FILE* f = std::fopen(report.c_str(), "r");
  if (!f) return false;
  long kb = 0;
  bool ok = std::fscanf(f, "%lf %ld", &seconds, &kb) == 2;
  std::fclose(f);
  std::filesystem::remove(report);
  maxRss = static_cast<int64_t>(kb) * 1024;
  return ok;
}

void FluidsynthLoad(benchmark::State& state, const char* path) {
  if (!std::filesystem::exists(kFluidsynth) || !std::filesystem::exists(kTime) || !std::filesystem::exists(path)) {
    state.SkipWithError("fluidsynth, /usr/bin/time or the bank is not installed");
    return;
  }
  int64_t maxRss = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!RunFluidsynth(path, seconds, maxRss)) {
      state.SkipWithError("fluidsynth did not run");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["max_rss_MB"] = static_cast<double>(maxRss) / (1024.0 * 1024.0);
}

BENCHMARK_CAPTURE(OpenBank, FluidR3_GM, kBanks[0])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenBank, TimGM6mb, kBanks[1])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreloadAllPresets, FluidR3_GM, kBanks[0])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(PreloadAllPresets, TimGM6mb, kBanks[1])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(FluidsynthLoad, FluidR3_GM, kBanks[0])->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(FluidsynthLoad, TimGM6mb, kBanks[1])->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  MeasureRssDeltas();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
