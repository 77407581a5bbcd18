// What the editor tests that load the plug-in binary share: a host's audio
// thread, which renders blocks for some instances as a host's processing
// thread does and keeps each instance's last peak (so a test sees what the
// editor's clicks did to the sound), the notes they play, and the fields of
// an instance's chunk.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/host/ChunkText.h"
#include "tools/host/PluginHost.h"

namespace vstklm::testing {

using host::PluginInstance;

/// Renders blocks for some instances on a thread of its own, as a host's
/// audio thread does, and keeps each instance's last peak.
class AudioThread {
public:
  explicit AudioThread(std::vector<PluginInstance*> instances)
      : Instances(std::move(instances)), Peaks(Instances.size()), Pending(Instances.size()) {
    for (auto& p : Peaks) p.store(0.0f);
    Thread = std::thread([this] { Run(); });
  }
  ~AudioThread() { Stop(); }
  void Stop() {
    Quit.store(true);
    if (Thread.joinable()) Thread.join();
  }
  void Send(size_t instance, std::vector<PluginInstance::Midi> events) {
    std::lock_guard<std::mutex> lock(Mutex);
    for (auto& e : events) Pending[instance].push_back(e);
  }
  float Peak(size_t instance) const { return Peaks[instance].load(); }
  long Blocks() const { return BlockCount.load(); }

private:
  void Run() {
    std::vector<float> l(512), r(512);
    while (!Quit.load()) {
      for (size_t i = 0; i < Instances.size(); ++i) {
        std::vector<PluginInstance::Midi> events;
        {
          std::lock_guard<std::mutex> lock(Mutex);
          events.swap(Pending[i]);
        }
        if (!events.empty()) Instances[i]->SendMidi(events);
        Instances[i]->Process(l.data(), r.data(), 512);
        float peak = 0.0f;
        for (int k = 0; k < 512; ++k) peak = std::max(peak, std::fabs(l[k]) + std::fabs(r[k]));
        Peaks[i].store(peak);
      }
      ++BlockCount;
      std::this_thread::sleep_for(std::chrono::milliseconds(11));
    }
  }
  std::vector<PluginInstance*> Instances;
  std::vector<std::atomic<float>> Peaks;
  std::vector<std::vector<PluginInstance::Midi>> Pending;
  std::mutex Mutex;
  std::atomic<bool> Quit{false};
  std::atomic<long> BlockCount{0};
  std::thread Thread;
};

/// Note-ons at velocity 100 at the start of the next block.
inline std::vector<PluginInstance::Midi> Notes(int channel, std::initializer_list<int> keys) {
  std::vector<PluginInstance::Midi> out;
  for (int k : keys)
    out.push_back({0, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(k), 100});
  return out;
}

/// What the editor tests play while the window opens: channel 1 plays
/// program 1; channel 0 three notes, channel 1 one, the drum channel two.
inline void SendOpeningNotes(AudioThread& audio) {
  audio.Send(0, {{0, 0xC1, 1, 0}});
  audio.Send(0, Notes(0, {60, 64, 67}));
  audio.Send(0, Notes(1, {72}));
  audio.Send(0, Notes(9, {36, 38}));
}

/// The fields of an instance's state chunk (its text split at '|').
inline std::vector<std::string> ChunkFields(PluginInstance& inst) {
  const std::string text = host::DecodeChunkText(inst.GetChunk());
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    size_t bar = text.find('|', start);
    fields.push_back(text.substr(start, bar == std::string::npos ? bar : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return fields;
}

}  // namespace vstklm::testing
