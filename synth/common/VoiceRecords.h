// The voice and note-slot records of the synthesis engine and the array
// types through which sample data, filter rows and host outputs are seen.
//
// All records are trivial value records: they are zero-filled before use
// (`= {}` or memset), so every field a builder does not set starts at 0.
// Units: note time in output samples; playback position in frames with 15
// fractional bits; gains linear; sample values in 16-bit units.
#pragma once

#include <cstdint>
#include <type_traits>

#include "synth/common/CCModulator.h"

namespace vstklm {

/// A sample's 16-bit frames (frame 0 = the sample's first frame).
using WaveArr = int16_t;
using PWaveArr = const int16_t*;

/// Cutoff columns of one filter coefficient row: cutoff 1500..13508
/// absolute cents, indexed by cutoff - 1500.
constexpr int kFilterCutoffMin = 1500;
constexpr int kFilterCutoffMax = 13508;
constexpr int kFilterColumns = kFilterCutoffMax - kFilterCutoffMin + 1;  // 12009
/// Rows of a filter coefficient table: resonance div 10, 0..96.
constexpr int kFilterRows = 97;
using TFilterDataArr = float[kFilterColumns];
using PFilterDataArr = const float*;

/// The host's output buffers of one processing call.
using TOutBuffer = float;
using POutBuffer = float*;
using POutBuffers = float**;

/// Most voices one note can have.
constexpr int kMaxVoicesPerNote = 1000;
/// Most controller-time modulators one voice keeps.
constexpr int kMaxVoiceModulators = 100;

/// Key state of a note slot.
enum TKeyStates : uint8_t {
  NO_KEY = 0,    ///< empty, or all voices have fallen silent
  KEY_UP = 1,    ///< released; voices are in their release
  KEY_DOWN = 2,  ///< key held
  KEY_HOLD = 3,  ///< released while sustain or legato pedal is down
  KEY_CUT = 4,   ///< cut short; release of at most 50 ms
};

/// Volume envelope of a voice. `Delay`, `Attack` and `Hold` are absolute
/// note times in samples at which those phases end.
struct TEnvelope {
  uint32_t Delay;
  uint32_t Attack;
  uint32_t Hold;
  uint32_t Release;     ///< release length in samples
  float Envelope;       ///< current level 0..1
  float Sustain;        ///< sustain gain; 1.0 = no decay (or decay finished)
  float AttackStepS;    ///< per-sample increment of a linear attack
  int32_t CountStep;    ///< samples left until the next curve step
  int32_t AttackStep;   ///< samples per attack step, -1 = linear attack
  int32_t DecayStep;    ///< >= 0 samples per curve step, < 0 minus entries per sample
  int32_t ReleaseStep;  ///< the same for the release
  int16_t iDelay;
  int16_t iAttack;
  int16_t iSustain;
  int16_t iHold;
  int16_t iDecay;
  int16_t iRelease;
};

/// Modulation envelope of a voice (note: `AttackStep` precedes `CountStep`
/// here, unlike in `TEnvelope`).
struct TModEnvelope {
  uint32_t Delay;
  uint32_t Attack;
  uint32_t Hold;
  uint32_t Release;   ///< written only by the release setter
  float Envelope;
  float Sustain;      ///< 1 - sustain / 1000
  float AttackStepS;
  int32_t AttackStep;
  int32_t CountStep;
  float DecayDec;     ///< level subtracted per sample in the decay
  float ReleaseDec;   ///< level subtracted per sample in the release
  int16_t iDelay;
  int16_t iAttack;
  int16_t iSustain;
  int16_t iHold;
  int16_t iDecay;
  int16_t iRelease;
};

/// State of a voice's resonant two-pole low-pass filter.
struct LP_FILTER {
  float Gain;        ///< output gain compensating the resonance peak
  float r;           ///< damping coefficient
  float c;           ///< tracking coefficient
  float history_0;   ///< velocity state
  float history_1;   ///< position state (unscaled output)
  float history_01;  ///< second stage; zeroed at construction, unused
  float history_11;  ///< second stage; zeroed at construction, unused
  bool defined;      ///< follow cutoff changes with new coefficients
};

/// One voice: a sample played through envelopes, LFOs and the filter.
struct WNoteWaveRec {
  // Sample and position.
  PWaveArr Wave;        ///< borrowed sample data
  int64_t Wf;           ///< playback position, 15 fractional bits
  int32_t WSLoop;       ///< first frame of the loop
  int32_t WELoop;       ///< last frame of the loop
  uint32_t WSize;       ///< frames a non-looping voice may read
  float WscaleTuning;   ///< key tracking scaleTuning / 100
  float WfSampleRate;   ///< output rate / sample rate

  // Envelopes.
  TEnvelope WVolEnv;
  TModEnvelope WModEnv;

  // LFOs: 2000-entry sine table, phase with 16 fractional bits.
  uint32_t WdelayVibLFO;
  uint32_t WdelayModLFO;
  uint32_t WVibLFOfactor;
  uint32_t WModLFOfactor;
  uint32_t WVibLFOTick;
  uint32_t WModLFOTick;

  // Gains and pan.
  float WAttenuation0;
  float WAttenuation;
  float WLpan;
  float WRpan;
  float WVolumeL;
  float WVolumeR;
  float WCorrection;
  float WVolumeModLFOValue;
  float WVolumeVibLFOValue;

  // Pitch.
  float WShiftFactorOld;
  float WShiftFactor0;
  float WShiftFactorPW;
  float WPortamentoShift;
  uint32_t WPortamentoCount0;
  uint32_t WcShiftFactor;  ///< increment in 1/32768 frames per sample
  float WModLFO;
  float WVibLFO;

  // Filter.
  PFilterDataArr WFilter_c;
  PFilterDataArr WFilter_r;
  LP_FILTER WlpFilter;

  // Modulators evaluated at controller time.
  PCCModulator CCModulators[kMaxVoiceModulators];
  int32_t numCCModulators;

  // Modulation amounts and stored generator values.
  int16_t WVibLFOToPitch;
  int16_t WModEnvToPitch;
  int16_t WModEnvToFilterFc;
  int16_t WiModLFOToPitch;
  int16_t WModLFOToPitch;
  int16_t WiModLFOToFilterFc;
  int16_t WModLFOToFilterFc;
  int16_t WiModLFOToVolume;
  int16_t WModLFOToVolume;
  int16_t WidelayModLFO;
  int16_t WidelayVibLFO;
  int16_t WiVibLFOToPitch;
  int16_t WiModEnvToFilterFc;
  int16_t WiModEnvToPitch;
  int16_t WiModLFOfactor;
  int16_t WiVibLFOfactor;
  uint16_t WlpFilterQ;
  uint16_t WlpFilterQ0;
  uint16_t WFilterFcNew;
  uint16_t WFilterFc;
  uint16_t WFilterFc0;
  uint16_t WVolEnvIx;
  uint16_t WModEnvIx;
  int16_t WKeyShift;
  int16_t WiCorrection;
  int16_t WVibLFOToVol;

  // Flags, sample mode, key and sends.
  bool WplaySampleToEnd;
  uint8_t WLoopType;
  int8_t WOriginKey;
  float WReverb;
  float WChorus;
  bool WHasSound;

  // Pitch factors currently multiplied onto the glide position in
  // WShiftFactorPW (0 = none applied yet, i.e. 1.0): the pitch-wheel bend
  // and the controller-driven fine tune. Kept so that a bend or a fine-tune
  // change replaces its own earlier factor instead of compounding with it.
  float WBendFactor;
  float WTuneFactor;
};
using PWTRz = WNoteWaveRec*;

/// A note slot: one played note and the voices it owns.
struct TNoteEvent {
  uint16_t StartOn;   ///< frame of the note-on in its first block
  uint16_t StartOff;  ///< frame of the note-off in its block
  uint8_t Chnl;
  uint8_t Vel;
  uint8_t Note;
  PWTRz WTRz;         ///< owned voice array of exactly nWTRz records (new[])
  uint16_t nWTRz;
  TKeyStates WKeyState;
  uint8_t WExclusiveClass;
  int8_t PortaNote;
  uint32_t WCount;    ///< note time in samples
};
using PNoteEvent = TNoteEvent*;

static_assert(std::is_trivial_v<WNoteWaveRec> && std::is_standard_layout_v<WNoteWaveRec>);
static_assert(std::is_trivial_v<TNoteEvent> && std::is_standard_layout_v<TNoteEvent>);

}  // namespace vstklm
