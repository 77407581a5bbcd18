#include "tools/render/RenderOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vstklm::render {

namespace {

int ParseInt(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end)
    throw UsageError(option + " needs a whole number, not \"" + text + "\"");
  if (value < low || value > high)
    throw UsageError(option + " must be from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not " + text);
  return value;
}

double ParseSeconds(const std::string& option, const std::string& text) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
    throw UsageError(option + " needs a number of seconds, not \"" + text + "\"");
  if (value < 0.0 || value > 3600.0)
    throw UsageError(option + " must be from 0 to 3600 seconds, not " + text);
  return value;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

FileKind KindOf(const std::string& path) {
  std::string lower = Lower(path);
  auto endsWith = [&](const std::string& ext) {
    return lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
  };
  if (endsWith(".wav")) return FileKind::Wav;
  if (endsWith(".flac")) return FileKind::Flac;
  throw UsageError("cannot tell the output format of \"" + path +
                   "\": use a file name ending in .wav or .flac");
}

}  // namespace

RenderOptions ParseRenderOptions(const std::vector<std::string>& args) {
  RenderOptions o;
  std::vector<std::string> files;
  bool formatGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    // The option's name and, for "--name=value" and "-xvalue", its value.
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        hasValue = true;
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
      hasValue = true;
    }
    auto takeValue = [&]() -> std::string {
      if (hasValue) return value;
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      return args[++i];
    };
    auto noValue = [&] {
      if (hasValue) throw UsageError(name + " takes no value");
    };
    if (name == "-h" || name == "--help") {
      noValue();
      RenderOptions help;
      help.Help = true;
      return help;
    } else if (name == "-q" || name == "--quiet") {
      noValue();
      o.Quiet = true;
    } else if (name == "-p" || name == "--plugin") {
      o.PluginPath = takeValue();
      if (o.PluginPath.empty()) throw UsageError(name + " needs a path");
    } else if (name == "-b" || name == "--bank") {
      o.BankPath = takeValue();
      if (o.BankPath.empty()) throw UsageError(name + " needs a path");
    } else if (name == "-r" || name == "--rate") {
      o.SampleRate = ParseInt(name, takeValue(), 8000, 384000);
    } else if (name == "--block") {
      o.BlockSize = ParseInt(name, takeValue(), 1, MaxBlockSize);
    } else if (name == "--reverb") {
      o.Reverb = ParseInt(name, takeValue(), 0, 5);
    } else if (name == "--loudness") {
      o.Loudness = ParseInt(name, takeValue(), 0, 8);
    } else if (name == "--format") {
      std::string f = Lower(takeValue());
      if (f == "16") o.Format = SampleFormat::Pcm16;
      else if (f == "24") o.Format = SampleFormat::Pcm24;
      else if (f == "float" || f == "32f" || f == "f32") o.Format = SampleFormat::Float;
      else throw UsageError("--format must be 16, 24 or float, not \"" + f + "\"");
      formatGiven = true;
    } else if (name == "--tail") {
      o.TailSeconds = ParseSeconds(name, takeValue());
    } else {
      throw UsageError("unknown option " + name);
    }
  }
  if (files.size() != 2)
    throw UsageError(files.size() < 2 ? "needs an input MIDI file and an output file"
                                      : "too many file names");
  o.Input = files[0];
  o.Output = files[1];
  o.Kind = KindOf(o.Output);
  if (o.Kind == FileKind::Flac && o.Format == SampleFormat::Float)
    throw UsageError(std::string("FLAC files hold 16 or 24 bits") +
                     (formatGiven ? "; --format float needs a .wav file" : ""));
  return o;
}

std::string RenderUsage(const std::string& program, const std::string& defaultPlugin) {
  return "Usage: " + program + " [options] input.mid output.wav|output.flac\n"
         "\n"
         "Renders a Standard MIDI File (format 0 or 1) through the VSTKLM instrument\n"
         "plug-in and writes the audio as WAV or FLAC (chosen by the extension).\n"
         "\n"
         "Options:\n"
         "  -p, --plugin PATH   plug-in library to load\n"
         "                      (default: " + (defaultPlugin.empty() ? "VSTKLM.so beside this program" : defaultPlugin) + ")\n"
         "  -b, --bank FILE     SoundFont 2 bank to play (default: the bank set up for\n"
         "                      the plug-in, else DURAr.SF2 beside the plug-in)\n"
         "  -r, --rate HZ       sample rate, 8000 to 384000 (default 44100)\n"
         "      --block N       frames per processing block, 1 to " + std::to_string(MaxBlockSize) + " (default 512)\n"
         "      --reverb N      reverb: 0 off, 1 Subtle, 2 Cupboard, 3 Dark, 4 Club,\n"
         "                      5 Stadium (default 0)\n"
         "      --loudness N    loudness stage: 0 off, 1 to 8 (default 0)\n"
         "      --format F      samples: 16, 24 or float (default 16; FLAC: 16 or 24)\n"
         "      --tail SECONDS  time rendered after the last event (default 2.0)\n"
         "  -q, --quiet         print nothing but errors\n"
         "  -h, --help          show this help\n"
         "\n"
         "Your own plug-in settings are never changed: the plug-in runs with private\n"
         "settings that hold only the bank; reverb and loudness come from the options.\n"
         "Exit status: 0 done, 1 bad command line, 2 input, bank, plug-in or output error.\n";
}

std::string DescribeFormat(SampleFormat format, FileKind kind) {
  std::string samples = format == SampleFormat::Pcm16   ? "16-bit"
                        : format == SampleFormat::Pcm24 ? "24-bit"
                                                        : "32-bit float";
  return samples + (kind == FileKind::Wav ? " WAV" : " FLAC");
}

}  // namespace vstklm::render
