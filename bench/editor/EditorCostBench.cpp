// What an open editor costs, measured on the plug-in binary in a private X
// server (Xvfb with Mesa's software OpenGL):
//   - the processing block's time with the editor open and closed, while
//     eight notes play on four channels (the editor's activity display
//     updating every 100 ms);
//   - with --idle-seconds=N (default 10), the CPU time the process and the
//     X server use while one editor stands open and nothing changes, and
//     while it shows activity; printed as a share of one core.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

// The host before Xlib, whose macros would clash with its names.
#include "tools/host/PluginHost.h"
#include "tests/editor/EditorTestBanks.h"
#include "tests/support/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using vstklm::host::PluginInstance;
using vstklm::host::PluginLibrary;

/// The plug-in, a bank and an X server, set up once for the process.
struct Rig {
  Rig() {
    Root = fs::temp_directory_path() / ("vstklm-editor-bench-" + std::to_string(::getpid()));
    fs::create_directories(Root / "config");
    setenv("XDG_CONFIG_HOME", (Root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", Root.c_str(), 1);
    setenv("VSTKLM_LOG", (Root / "log.txt").c_str(), 1);
    std::string bank = (Root / "bench.sf2").string();
    vstklm::bankwriter::WriteBank(vstklm::testing::NamedPresetBank({{"Bench Piano", 0, 0}, {"Bench Kit", 128, 0}}),
                                  bank);
    std::ofstream(Root / "config" / "VSTKLM.ini") << "[VSTKLM]\nDefault SoundFont=" << bank << "\n";
    X = std::make_unique<vstklm::testing::XvfbServer>(96);
    Lib = std::make_unique<PluginLibrary>(VSTKLM_PLUGIN_PATH);
    Inst = std::make_unique<PluginInstance>(*Lib);
    Inst->Start(44100.0f, 512);
    std::vector<PluginInstance::Midi> notes;
    for (int ch = 0; ch < 4; ++ch)
      for (int k = 0; k < 2; ++k) notes.push_back({0, static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(60 + 7 * k), 100});
    Inst->SendMidi(notes);
    if (X->Ok()) Parent = X->MakeParent(0, 0, 320, 435);
  }
  ~Rig() {
    Inst.reset();
    Lib.reset();
    X.reset();
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
  void Open() {
    Inst->Dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(Parent));
    vstklm::testing::WaitFor([&] { return !X->Children(Parent).empty(); });
  }
  void Close() { Inst->Dispatch(vst2::effEditClose); }

  fs::path Root;
  std::unique_ptr<vstklm::testing::XvfbServer> X;
  std::unique_ptr<PluginLibrary> Lib;
  std::unique_ptr<PluginInstance> Inst;
  Window Parent = 0;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void Block(benchmark::State& state, bool open) {
  Rig& rig = TheRig();
  if (!rig.X->Ok()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  if (open) rig.Open();
  std::vector<float> l(512), r(512);
  for (auto _ : state) {
    rig.Inst->Process(l.data(), r.data(), 512);
    benchmark::DoNotOptimize(l.data());
  }
  if (open) rig.Close();
  state.SetItemsProcessed(state.iterations() * 512);
}

void BM_BlockEditorClosed(benchmark::State& state) { Block(state, false); }
void BM_BlockEditorOpen(benchmark::State& state) { Block(state, true); }
// Alternating, so the load of the machine affects both alike.
BENCHMARK(BM_BlockEditorClosed)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_BlockEditorOpen)->MinTime(1.0)->Repetitions(3);

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/// CPU seconds of another process (user + system) from /proc.
double OtherCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void MeasureIdle(double seconds) {
  Rig& rig = TheRig();
  if (!rig.X->Ok()) {
    std::printf("idle CPU: Xvfb did not start\n");
    return;
  }
  auto measure = [&](const char* what, bool playing) {
    std::atomic<bool> stop{false};
    std::thread audio;
    if (playing)
      audio = std::thread([&] {
        std::vector<float> l(512), r(512);
        for (int i = 0; !stop.load(); ++i) {
          // A changing count every block, so the display has to update.
          rig.Inst->SendMidi({{0, 0x90, static_cast<uint8_t>(30 + i % 60), 90}});
          rig.Inst->Process(l.data(), r.data(), 512);
          std::this_thread::sleep_for(std::chrono::microseconds(11600));
        }
      });
    double selfBefore = ProcessCpuSeconds();
    double serverBefore = OtherCpuSeconds(rig.X->ServerPid());
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double self = ProcessCpuSeconds() - selfBefore;
    double server = OtherCpuSeconds(rig.X->ServerPid()) - serverBefore;
    stop.store(true);
    if (audio.joinable()) audio.join();
    std::printf("%s over %.1f s: plug-in process %.3f%% of a core, X server %.3f%%\n", what, wall,
                100.0 * self / wall, 100.0 * server / wall);
  };
  rig.Open();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  measure("editor open, idle", false);
  measure("editor open, notes changing (audio thread included)", true);
  rig.Close();
  measure("editor closed, notes changing (audio thread included)", true);
}

}  // namespace

int main(int argc, char** argv) {
  double idleSeconds = 0.0;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0) idleSeconds = std::atof(argv[i] + 15);
    else if (std::strcmp(argv[i], "--idle") == 0) idleSeconds = 10.0;
    else args.push_back(argv[i]);
  }
  if (idleSeconds > 0.0) {
    MeasureIdle(idleSeconds);
    return 0;
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
