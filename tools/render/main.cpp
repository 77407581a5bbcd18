// vstklm-render: renders a MIDI file through the instrument plug-in into a
// WAV or FLAC file, from one command.
#ifdef _WIN32
#include <io.h>
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/midi/MidiFile.h"
#include "tools/render/InputFiles.h"
#include "tools/render/PrivateSettings.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/Renderer.h"

namespace fs = std::filesystem;
using namespace vstklm;
using namespace vstklm::render;

namespace {

constexpr const char* Program = "vstklm-render";
constexpr int ExitUsage = 1;
constexpr int ExitError = 2;

std::atomic<bool> Cancelled{false};

extern "C" void OnSignal(int) { Cancelled.store(true); }

#ifdef _WIN32
constexpr const char* PluginFileName = "VSTKLM.dll";

std::string ExecutableFolder() {
  wchar_t buffer[32768];
  DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  if (n == 0 || n >= 32768) return std::string();
  return fs::path(std::wstring(buffer, n)).parent_path().string();
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
#else
constexpr const char* PluginFileName = "VSTKLM.so";

std::string ExecutableFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }
#endif

std::string BuiltPlugin() {
#ifdef VSTKLM_BUILT_PLUGIN
  return VSTKLM_BUILT_PLUGIN;
#else
  return {};
#endif
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

/// The plug-in given with -p, else the one built with this program, else
/// VSTKLM.so (VSTKLM.dll) beside the program.
std::string FindPlugin(const RenderOptions& options) {
  if (!options.PluginPath.empty()) {
    RequireFile("plug-in", options.PluginPath);
    return fs::absolute(options.PluginPath).string();
  }
  std::string built = BuiltPlugin();
  if (IsFile(built)) return built;
  std::string beside = (fs::path(ExecutableFolder()) / PluginFileName).string();
  if (IsFile(beside)) return beside;
  throw RenderError("no plug-in found (looked for " + (built.empty() ? "" : built + " and ") +
                    beside + "); give one with -p PATH");
}

/// The bank given with -b, else the user's configured bank, else DURAr.SF2
/// beside the plug-in, the same order the plug-in itself uses.
std::string FindBank(const RenderOptions& options, const std::string& plugin) {
  if (!options.BankPath.empty()) return CheckBankFile(options.BankPath);
  std::string configured = UserDefaultBank();
  if (IsFile(configured)) return CheckBankFile(configured);
  std::string beside = (fs::path(plugin).parent_path() / "DURAr.SF2").string();
  if (IsFile(beside)) return CheckBankFile(beside);
  throw RenderError("no SoundFont bank set up; give one with -b FILE");
}

std::string Decibels(float peak) {
  if (peak <= 0.0f) return "-inf dBFS";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
  return text;
}

/// A progress line on standard error, redrawn in place.
class ProgressLine {
public:
  ProgressLine(bool shown, int rate) : Shown(shown), Rate(rate) {}
  void operator()(int64_t done, int64_t total) {
    if (!Shown) return;
    double percent = total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0;
    std::fprintf(stderr, "\rRendering %5.1f%%  %.1f of %.1f s", percent,
                 static_cast<double>(done) / Rate, static_cast<double>(total) / Rate);
    std::fflush(stderr);
    Drawn = true;
  }
  void Clear() {
    if (Drawn) std::fprintf(stderr, "\r\x1b[K");
    Drawn = false;
  }

private:
  bool Shown;
  int Rate;
  bool Drawn = false;
};

}  // namespace

int main(int argc, char** argv) {
  RenderOptions options;
  try {
    options = ParseRenderOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << Program << ": " << e.what() << "\nTry '" << Program << " --help'.\n";
    return ExitUsage;
  }
  if (options.Help) {
    std::cout << RenderUsage(Program, BuiltPlugin());
    return 0;
  }

  ProgressLine progress(!options.Quiet && StandardErrorIsTerminal(), options.SampleRate);
  try {
    RequireFile("MIDI file", options.Input);
    midi::MidiFile song = midi::LoadMidiFile(options.Input);
    std::string plugin = FindPlugin(options);
    std::string bank = FindBank(options, plugin);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    RenderStats stats;
    {
      PrivateSettings settings(bank);
      // A bank the plug-in could not play ends the render here, before any
      // audio is written.
      CheckBankContents(bank);
      try {
        stats = RenderSong(song, options, plugin, bank, std::ref(progress), &Cancelled);
      } catch (...) {
        progress.Clear();
        for (const std::string& text : settings.MessageBoxTexts())
          std::cerr << Program << ": plug-in says: " << text << "\n";
        throw;
      }
      progress.Clear();
      for (const std::string& text : settings.MessageBoxTexts())
        std::cerr << Program << ": plug-in says: " << text << "\n";
    }
    if (stats.Cancelled) {
      std::cerr << Program << ": cancelled; " << options.Output << " not written\n";
      return 128 + SIGINT;
    }
    if (stats.NonFinite > 0)
      std::cerr << Program << ": warning: " << stats.NonFinite
                << " samples were not finite numbers and were written as silence\n";
    if (stats.Peak > 1.0f && options.Format != SampleFormat::Float)
      std::cerr << Program << ": warning: the output clips (peak " << Decibels(stats.Peak)
                << ")\n";
    if (!options.Quiet) {
      std::cout << std::fixed << std::setprecision(2) << "Rendered " << stats.Seconds << " s ("
                << stats.Frames << " frames at " << options.SampleRate << " Hz, "
                << DescribeFormat(options.Format, options.Kind) << ") to " << options.Output
                << "\nPeak " << Decibels(stats.Peak) << "\n";
      if (stats.WallSeconds > 0.0)
        std::cout << std::setprecision(1) << "Realtime factor "
                  << stats.Seconds / stats.WallSeconds << "x\n";
    }
    return 0;
  } catch (const std::exception& e) {
    progress.Clear();
    std::cerr << Program << ": " << e.what() << "\n";
  }
  return ExitError;
}
