// The instrument's stereo reverb engine and its room programs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "reverb/Allpass.h"
#include "reverb/Allpass4Tap.h"
#include "reverb/DelayLine4Tap.h"
#include "reverb/DelayLine8Tap.h"
#include "reverb/StateVariable.h"

namespace vstklm {

/// Parameter indices of `TMVerb::setParameter`.
enum TParams : int32_t {
  rDAMPINGFREQ = 0,
  rDENSITY = 1,
  rBANDWIDTHFREQ = 2,
  rDECAY = 3,
  rSIZE = 4,
  rMIX = 5,
  rEARLYMIX = 6,
};

/// Stereo figure-of-eight tank reverb working in place on 16-bit sample
/// units. The input is band-limited, diffused by four allpasses and fed into
/// two cross-coupled chains whose taps form the left and right outputs;
/// early reflections add discrete echoes; `Mix` blends wet and dry.
///
/// Programs: 1 Subtle, 2 Cupboard, 3 Dark, 4 Club, 5 Stadium; 0 bypasses
/// the reverb; any other number only sets `Mix` to 0 (dry signal, gated).
///
/// Threads: `Process` and the program switch it performs run on the
/// processing thread. `SelectNewProgram` may be called from any thread at
/// any time; it only stores a pending program number that the next
/// `Process` takes at its start. The constructor, `SetRate`, `Reset`,
/// `SelectProgram` and `setParameter` run before or between processing
/// calls. Only the constructor and `SetRate`/`Reset` allocate; `Process`
/// never allocates, locks or does I/O (the tank is reserved for its largest
/// size, so a program change inside `Process` re-sizes without allocating).
class TMVerb {
 public:
  /// The sample rates the engine sizes itself for; `SetRate` holds a rate
  /// outside this range at the nearer bound.
  static constexpr int32_t kMinSampleRate = 1000;
  static constexpr int32_t kMaxSampleRate = 768000;

  /// Builds the engine at 44100 Hz with program 1 (Subtle) in effect.
  TMVerb();
  TMVerb(const TMVerb&) = delete;
  TMVerb& operator=(const TMVerb&) = delete;

  /// Sets the audio sample rate in Hz and clears all reverb memory.
  void SetRate(int32_t sampleRate);
  /// Clears the reverb state and re-sizes every buffer from the sample rate
  /// and `Size`.
  void Reset();
  /// Clears the reverb's memory (its tail): every buffer, the four filters'
  /// states and the tank feedback, without re-sizing anything. Allocates
  /// nothing, so it may run on the processing thread.
  void Clear();
  /// Sets one parameter. Values below 0 are ignored, values above 1 are
  /// taken as 1. `rDENSITY` and `rDECAY` have no effect. `rSIZE` re-sizes
  /// and clears the tank.
  void setParameter(TParams pindex, float value);
  /// Applies a program at once (not from another thread while `Process`
  /// runs).
  void SelectProgram(int32_t prog);
  /// Requests a program for the start of the next `Process`; safe from any
  /// thread. The latest request wins.
  void SelectNewProgram(int32_t newProg) {
    newProgNum.store(newProg, std::memory_order_relaxed);
  }

  /// Processes `numSamples` frames of the stereo mix in place: `Left` and
  /// `Right` each point to `numSamples` Singles in 16-bit sample units
  /// (full scale +-32767), e.g.
  ///   MainVerb->Process(mixL, mixR, static_cast<int32_t>(sample_Frames));
  /// Takes a pending program first; program 0 leaves the buffers untouched.
  /// A count of 0 or less (or a null buffer) processes nothing. Blocks may
  /// have any length; the engine keeps no per-block buffers. An input
  /// sample that is not finite would stay in the tank for good: it is taken
  /// as silence and the reverb's memory is cleared; so is the memory when
  /// its feedback has overflowed.
  void Process(float* Left, float* Right, int32_t numSamples);
  /// The same processing frame by frame through each building block's own
  /// `Process`, without taking a pending program: what `Process` computes,
  /// written the plain way (and the way it takes if a buffer is empty).
  void ProcessFrames(float* Left, float* Right, int32_t numSamples);

  int32_t GetSampleRate() const { return SampleRate; }
  int32_t CurrentProgram() const { return currProgNum; }
  int32_t PendingProgram() const { return newProgNum.load(std::memory_order_relaxed); }
  float GetDampingFreq() const { return DampingFreq; }
  float GetBandwidthFreq() const { return BandwidthFreq; }
  float GetDecay() const { return Decay; }
  float GetMix() const { return Mix; }
  float GetEarlyMix() const { return EarlyMix; }
  float GetSize() const { return Size; }

  /// The building blocks, for inspection.
  const std::array<TAllpass, 4>& InputDiffusers() const { return Allpass; }
  const std::array<TAllpass4Tap, 4>& TankAllpasses() const { return allpassFourTap; }
  const std::array<TDelayLine4Tap, 4>& TankDelays() const { return staticDelayLine; }
  const TDelayLine8Tap& EarlyReflectionsLeft() const { return earlyReflectionsDelayL; }
  const TDelayLine8Tap& EarlyReflectionsRight() const { return earlyReflectionsDelayR; }
  const TStateVariable& BandwidthFilter(int side) const {
    return side == 0 ? bandwidthFilter0 : bandwidthFilter1;
  }
  const TStateVariable& DampingFilter(int chain) const {
    return chain == 0 ? damping0 : damping1;
  }

 private:
  /// Sizes the tank allpasses and delays for the current `Size` and sets
  /// their taps; this clears them.
  void SizeTank();
  /// Puts a program in effect: `currProgNum` and the program's parameters.
  void ApplyProgram(int32_t prog);
  /// `Process` after its program switch and its checks: the frames in runs
  /// in which no buffer index wraps.
  void ProcessRuns(float* Left, float* Right, int32_t numSamples);

  std::array<TAllpass, 4> Allpass;
  std::array<TAllpass4Tap, 4> allpassFourTap;
  TStateVariable bandwidthFilter0{44100};
  TStateVariable bandwidthFilter1{44100};
  TStateVariable damping0{44100};
  TStateVariable damping1{44100};
  std::array<TDelayLine4Tap, 4> staticDelayLine;
  TDelayLine8Tap earlyReflectionsDelayL;
  TDelayLine8Tap earlyReflectionsDelayR;
  int32_t SampleRate = 44100;
  float PreviousLeftTank = 0.0f;
  float PreviousRightTank = 0.0f;
  int32_t currProgNum = 0;
  std::atomic<int32_t> newProgNum{0};
  float DampingFreq = 1.0f;
  float BandwidthFreq = 1.0f;
  float Decay = 0.4f;
  float Mix = 1.0f;
  float EarlyMix = 1.0f;
  float Size = 1.0f;
};

}  // namespace vstklm
