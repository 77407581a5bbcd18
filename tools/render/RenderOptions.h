// The command line of the renderer: what to render, with which plug-in,
// bank and settings, into which file.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace vstklm::render {

/// Sample format of the output file.
enum class SampleFormat { Pcm16, Pcm24, Float };

/// Container of the output file, chosen by its extension.
enum class FileKind { Wav, Flac };

/// Everything one render needs to know.
struct RenderOptions {
  std::string Input;
  std::string Output;
  std::string PluginPath;  // empty: the default search
  std::string BankPath;    // empty: the bank the plug-in is set up with
  int SampleRate = 44100;
  int BlockSize = 512;
  int Reverb = 0;    // 0 off, 1 to 5 the room programs
  int Loudness = 0;  // 0 off, 1 to 8
  SampleFormat Format = SampleFormat::Pcm16;
  FileKind Kind = FileKind::Wav;
  double TailSeconds = 2.0;
  bool Quiet = false;
  bool Help = false;
};

/// A command line that cannot be used; the message says why.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

constexpr int MaxBlockSize = 1 << 20;

/// Parses the arguments after the program name; throws `UsageError`.
/// With -h/--help only `Help` is set and nothing else is checked.
RenderOptions ParseRenderOptions(const std::vector<std::string>& args);

/// The help text (`program` is the name shown in the usage line).
std::string RenderUsage(const std::string& program, const std::string& defaultPlugin);

/// "16-bit WAV", "float FLAC", ...
std::string DescribeFormat(SampleFormat format, FileKind kind);

}  // namespace vstklm::render
