// The voice loop's workload, shared by the Google Benchmark program and by
// the plain timing program that also runs on Windows: voices of one kind
// built by the engine from a small bank, each in its own note slot spread
// over the channels, rendered block after block and restarted from their
// note-on state every 1.5 s of audio.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "soundfont/Sf2Riff.h"
#include "synth/SynthEngine.h"
#include "tools/bankwriter/BankWriter.h"

namespace vstklm::bench {

/// The kinds of voice (see VoiceBench.cpp for what each plays).
enum TVoiceKind { kPlain = 0, kModulated = 1, kOneShot = 2, kVibrato = 3 };

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 256;

/// Builds the start-up tables once.
void EnsureTables();

/// A zone with the given generators.
bankwriter::Zone Zone(std::vector<bankwriter::Generator> gens);
/// A sample with a few harmonics, `seconds` long.
std::vector<int16_t> Tone(double seconds);
/// The one-preset bank that plays voices of `kind`.
std::unique_ptr<TSf2Riff> MakeBank(TVoiceKind kind);

/// An engine whose owner has no bank, no reverb and no editor.
class TBenchEngine : public TEngineOwner, public TSynthEngine {
public:
  TBenchEngine() : TSynthEngine(static_cast<TEngineOwner&>(*this)) {}
  TSf2Riff* CurrentBank() override { return nullptr; }
  TMVerb* Reverb() override { return nullptr; }
  TOutputSettings OutputSettings() override { return {}; }
};

/// `voices` voices of one kind in an engine of their own.
class TVoiceLoopWork {
public:
  TVoiceLoopWork(TVoiceKind kind, int voices);
  ~TVoiceLoopWork();
  TVoiceLoopWork(const TVoiceLoopWork&) = delete;
  TVoiceLoopWork& operator=(const TVoiceLoopWork&) = delete;

  /// False when the engine built no voice from the bank.
  bool Ready() const { return Built; }
  /// Renders one block of kFrames frames.
  void RenderBlock();
  /// A sample of the output, for the compiler to keep the work.
  float Probe() const { return Engine->Buffers.chnlBufL[0][0]; }
  int Voices() const { return Count; }

private:
  std::unique_ptr<TSf2Riff> Bank;
  std::unique_ptr<TBenchEngine> Engine;
  std::vector<TNoteEvent> Initial;
  int Count = 0;
  int Block = 0;
  bool Built = false;
};

}  // namespace vstklm::bench
