#include "tools/render/Renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <memory>
#include <vector>

#include "tools/host/ChunkText.h"
#include "tools/host/PluginHost.h"
#include "tools/midi/BlockEvents.h"
#include "tools/render/AudioFileWriter.h"

namespace vstklm::render {

namespace {

/// The version text the plug-in writes into its own chunk (field 1), or
/// "1.000" when it offers none.
std::string PluginVersionText(host::PluginInstance& instance) {
  std::string text = host::DecodeChunkText(instance.GetChunk());
  size_t first = text.find('|');
  if (first == std::string::npos) return "1.000";
  size_t second = text.find('|', first + 1);
  std::string version = text.substr(first + 1, second == std::string::npos
                                                   ? std::string::npos
                                                   : second - first - 1);
  return version.empty() ? "1.000" : version;
}

std::unique_ptr<host::PluginInstance> CreateInstance(const host::PluginLibrary& library) {
  host::HostIdentity identity;
  identity.ProductString = "vstklm-render";
  auto instance = std::make_unique<host::PluginInstance>(library, identity);
  vst2::AEffect* fx = instance->Effect();
  if (!fx) throw RenderError("the plug-in refused to create an instance");
  if (fx->magic != vst2::kEffectMagic)
    throw RenderError("the plug-in's entry did not answer a VST effect record");
  if (fx->numOutputs < 2 || !fx->processReplacing)
    throw RenderError("the plug-in has no stereo replacing output");
  return instance;
}

/// The chunk with the bank and the settings. The plug-in already read the
/// bank from the private settings file; a path the chunk cannot carry (one
/// holding the field separator "|", or too long for the chunk) is left out
/// so that the reverb and loudness still arrive.
std::vector<uint8_t> SettingsChunk(host::PluginInstance& instance, const std::string& bankPath,
                                   const RenderOptions& options) {
  std::string version = PluginVersionText(instance);
  auto text = [&](const std::string& bank) {
    return host::SettingsChunkText(version, bank, ChunkSetting(options.Reverb),
                                   ChunkSetting(options.Loudness));
  };
  if (bankPath.find('|') == std::string::npos) {
    try {
      return host::EncodeChunkText(text(bankPath));
    } catch (const std::exception&) {
      // Falls through to the chunk without the path.
    }
  }
  try {
    return host::EncodeChunkText(text(""));
  } catch (const std::exception& e) {
    throw RenderError(std::string("cannot build the settings chunk: ") + e.what());
  }
}

}  // namespace

int ChunkSetting(int value) { return value > 0 ? value : -1; }

int64_t SongFrames(const midi::MidiFile& song, int sampleRate, double tailSeconds) {
  return midi::SecondsToFrame(song.EndSeconds, sampleRate) +
         midi::SecondsToFrame(tailSeconds, sampleRate);
}

RenderStats RenderSong(const midi::MidiFile& song, const RenderOptions& options,
                       const std::string& pluginPath, const std::string& bankPath,
                       const ProgressFn& progress, const std::atomic<bool>* cancel) {
  std::unique_ptr<host::PluginLibrary> library;
  try {
    library = std::make_unique<host::PluginLibrary>(pluginPath);
  } catch (const std::exception& e) {
    throw RenderError(std::string("cannot load the plug-in: ") + e.what());
  }
  if (!library->Entry())
    throw RenderError("no VST entry (VSTPluginMain or main) in " + pluginPath);

  std::unique_ptr<host::PluginInstance> instance = CreateInstance(*library);
  instance->Start(static_cast<float>(options.SampleRate), options.BlockSize);
  instance->SetChunk(SettingsChunk(*instance, bankPath, options));

  std::vector<midi::FrameEvent> events = midi::ToFrameEvents(song.Events, options.SampleRate);
  midi::BlockEventCursor cursor(events);
  const int64_t total = SongFrames(song, options.SampleRate, options.TailSeconds);

  std::unique_ptr<AudioFileWriter> writer;
  try {
    writer = std::make_unique<AudioFileWriter>(options.Output, options.SampleRate, options.Format,
                                               options.Kind);
  } catch (const std::exception& e) {
    throw RenderError(e.what());
  }

  RenderStats stats;
  try {
    std::vector<float> left(static_cast<size_t>(options.BlockSize));
    std::vector<float> right(static_cast<size_t>(options.BlockSize));
    std::vector<host::PluginInstance::Midi> blockEvents;
    auto started = std::chrono::steady_clock::now();
    auto lastReport = started;
    if (progress) progress(0, total);

    while (stats.Frames < total) {
      if (cancel && cancel->load()) {
        stats.Cancelled = true;
        break;
      }
      int frames = static_cast<int>(std::min<int64_t>(options.BlockSize, total - stats.Frames));
      blockEvents.clear();
      for (const midi::FrameEvent& e : cursor.Next(frames))
        blockEvents.push_back({cursor.Offset(e), e.Status, e.Data1, e.Data2});
      if (!blockEvents.empty()) {
        instance->SendMidi(blockEvents);
        stats.Events += blockEvents.size();
      }
      std::fill(left.begin(), left.begin() + frames, 0.0f);
      std::fill(right.begin(), right.begin() + frames, 0.0f);
      instance->Process(left.data(), right.data(), frames);
      for (std::vector<float>* channel : {&left, &right}) {
        for (int i = 0; i < frames; ++i) {
          float& s = (*channel)[static_cast<size_t>(i)];
          if (!std::isfinite(s)) {
            s = 0.0f;
            ++stats.NonFinite;
          }
          stats.Peak = std::max(stats.Peak, std::fabs(s));
        }
      }
      try {
        writer->Write(left.data(), right.data(), frames);
      } catch (const std::exception& e) {
        throw RenderError(e.what());
      }
      stats.Frames += frames;
      auto now = std::chrono::steady_clock::now();
      if (progress && now - lastReport >= std::chrono::milliseconds(100)) {
        progress(stats.Frames, total);
        lastReport = now;
      }
    }
    stats.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stats.Seconds = static_cast<double>(stats.Frames) / options.SampleRate;
    if (progress && !stats.Cancelled) progress(stats.Frames, total);
  } catch (...) {
    writer.reset();
    std::remove(options.Output.c_str());  // a half-written file is of no use
    throw;
  }
  if (stats.Cancelled) {
    writer.reset();
    std::remove(options.Output.c_str());
  }
  instance->Close();  // effMainsChanged(0), effClose
  instance.reset();
  if (writer) {
    try {
      writer->Close();
    } catch (const std::exception& e) {
      std::remove(options.Output.c_str());
      throw RenderError(e.what());
    }
  }
  return stats;
}

}  // namespace vstklm::render
