// The working state of one voice while the voice renderer works through a
// block: the voice's block constants and its evolving state, taken from the
// voice at the start and written back at the end.
#pragma once

#include <cstdint>

#include "synth/SynthEngine.h"
#include "synth/common/LookupTables.h"
#include "synth/simd/FilterLanes.h"

namespace vstklm::voiceloop {

using simd::TFilterLane;

/// Frames of one chunk of a block.
constexpr uint32_t kChunk = 512;
/// Voices rendered side by side.
constexpr int kMaxLanes = 32;

/// One voice's working state for one block.
struct TVoiceRun {
  WNoteWaveRec* v;
  // Block constants.
  bool held, looping;
  int32_t loopBack, sLoop, eLoop;
  int64_t size;
  const int16_t* wave;
  bool attackLinear, releaseFast, decayFast, modAttackLinear;
  bool envToPitch, envToCutoff, vibToPitch, lfoToVolume, lfoToPitch, lfoToCutoff, modLfoOn;
  double vibVol;
  // Evolving state.
  uint32_t t, wait;
  bool decayPending, modDecayPending, modEnvOn;
  float env, sustain;
  int32_t countStep;
  uint32_t volIx;
  float modEnv;
  int32_t modCount;
  uint32_t modIx;
  uint32_t vibTick, modTick;
  float vibLfo, modLfo, lfoVolume;
  float shiftPW;
  uint32_t portaCount;
  float shiftOld;
  uint32_t cShift;
  uint32_t fcNew;
  bool defined;
  float c, r;        ///< current coefficients
  TFilterLane lane;  ///< filter state; its c, r hold the chunk's starting ones
  int64_t wf;
  bool sounding;
  // The last sample stepped in full: its pitch flags and its level.
  bool stepped;
  bool lastEnvPitch, lastVib, lastLfoPitch;
  float amp;
  // Frames of the current chunk this voice produced: [lo, hi).
  uint32_t lo, hi;
};

/// Takes a voice's state at note time t with release wait `wait` (`held`:
/// its key is down or held by a pedal).
inline void BeginRun(TVoiceRun& s, WNoteWaveRec& v, bool held, uint32_t t, uint32_t wait) {
  s.v = &v;
  s.held = held;
  s.looping = (v.WLoopType & 1) && !(!s.held && (v.WLoopType & 3) == 3);
  s.loopBack = v.WSLoop - v.WELoop - 1;
  s.sLoop = v.WSLoop;
  s.eLoop = v.WELoop;
  s.size = v.WSize;
  s.wave = v.Wave;
  const TEnvelope& ve = v.WVolEnv;
  const TModEnvelope& me = v.WModEnv;
  s.attackLinear = ve.AttackStep < 0;
  s.releaseFast = ve.ReleaseStep < 0;
  s.decayFast = ve.DecayStep < 0;
  s.modAttackLinear = me.AttackStep < 0;
  s.envToPitch = v.WModEnvToPitch != 0;
  s.envToCutoff = v.WModEnvToFilterFc != 0;
  s.vibToPitch = v.WVibLFOToPitch != 0;
  s.lfoToVolume = v.WModLFOToVolume != 0;
  s.lfoToPitch = v.WModLFOToPitch != 0;
  s.lfoToCutoff = v.WModLFOToFilterFc != 0;
  s.modLfoOn = s.lfoToVolume || s.lfoToPitch || s.lfoToCutoff;
  s.vibVol = v.WVolumeVibLFOValue;

  s.t = t;
  s.wait = wait;
  s.decayPending = ve.Sustain < 1.0f;
  s.modDecayPending = me.Sustain < 1.0f;
  s.modEnvOn = s.envToPitch || s.envToCutoff;
  s.env = ve.Envelope;
  s.sustain = ve.Sustain;
  s.countStep = ve.CountStep;
  s.volIx = v.WVolEnvIx;
  s.modEnv = me.Envelope;
  s.modCount = me.CountStep;
  s.modIx = v.WModEnvIx;
  s.vibTick = v.WVibLFOTick;
  s.modTick = v.WModLFOTick;
  s.vibLfo = v.WVibLFO;
  s.modLfo = v.WModLFO;
  s.lfoVolume = v.WVolumeModLFOValue;
  s.shiftPW = v.WShiftFactorPW;
  s.portaCount = v.WPortamentoCount0;
  s.shiftOld = v.WShiftFactorOld;
  s.cShift = v.WcShiftFactor;
  s.fcNew = v.WFilterFcNew;
  s.defined = v.WlpFilter.defined;
  s.c = v.WlpFilter.c;
  s.r = v.WlpFilter.r;
  s.lane.h0 = v.WlpFilter.history_0;
  s.lane.h1 = v.WlpFilter.history_1;
  s.lane.gain = v.WlpFilter.Gain;
  s.lane.limit = simd::FilterLimit(v.WlpFilter.Gain, v.WVolumeL, v.WVolumeR);
  s.wf = v.Wf;
  s.sounding = true;
  s.stepped = false;
  s.lastEnvPitch = s.lastVib = s.lastLfoPitch = false;
  s.amp = 0.0f;
}

/// Writes the state back into the voice.
inline void EndRun(const TVoiceRun& s) {
  WNoteWaveRec& v = *s.v;
  v.WVolEnv.Envelope = s.env;
  v.WVolEnv.Sustain = s.sustain;
  v.WVolEnv.CountStep = s.countStep;
  v.WVolEnvIx = static_cast<uint16_t>(s.volIx);
  v.WModEnv.Envelope = s.modEnv;
  v.WModEnv.CountStep = s.modCount;
  v.WModEnvIx = static_cast<uint16_t>(s.modIx);
  v.WVibLFOTick = s.vibTick;
  v.WModLFOTick = s.modTick;
  v.WVibLFO = s.vibLfo;
  v.WModLFO = s.modLfo;
  v.WVolumeModLFOValue = s.lfoVolume;
  v.WShiftFactorPW = s.shiftPW;
  v.WPortamentoCount0 = s.portaCount;
  v.WShiftFactorOld = s.shiftOld;
  v.WcShiftFactor = s.cShift;
  v.WFilterFcNew = static_cast<uint16_t>(s.fcNew);
  v.WlpFilter.defined = s.defined;
  v.WlpFilter.c = s.c;
  v.WlpFilter.r = s.r;
  v.WlpFilter.history_0 = s.lane.h0;
  v.WlpFilter.history_1 = s.lane.h1;
  v.Wf = s.wf;
  v.WHasSound = s.sounding;
}

}  // namespace vstklm::voiceloop
