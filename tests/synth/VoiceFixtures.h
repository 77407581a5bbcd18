// Hand-built voices and slots for the rendering tests: a voice with every
// field the renderer reads set explicitly, no bank needed.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "synth/SynthEngine.h"

namespace vstklm::test {

/// A sounding voice over `wave` at unit pitch: no delay, an instant
/// attack to 1.0, sustain 1.0, fast release, no modulation, filter open
/// (cutoff 13508, row 0), centre pan at full gain.
inline WNoteWaveRec PlainVoice(TSynthEngine& e, const std::vector<int16_t>& wave) {
  WNoteWaveRec v = {};
  v.Wave = wave.data();
  v.WSize = static_cast<uint32_t>(wave.size());
  v.WscaleTuning = 1.0f;
  v.WfSampleRate = 1.0f;
  v.WVolEnv.Sustain = 1.0f;
  v.WVolEnv.AttackStep = -1;
  v.WVolEnv.DecayStep = 1;
  v.WVolEnv.ReleaseStep = -100;
  v.WVolEnv.Release = 10;
  v.WModEnv.Sustain = 1.0f;
  v.WModEnv.AttackStep = -1;
  v.WModEnv.ReleaseDec = 0.01f;
  v.WModEnv.DecayDec = 0.01f;
  v.WAttenuation0 = v.WAttenuation = 1.0f;
  v.WLpan = v.WRpan = 0.5f;
  v.WVolumeL = v.WVolumeR = 1.0f;
  v.WCorrection = 1.0f;
  v.WVolumeModLFOValue = v.WVolumeVibLFOValue = 1.0f;
  v.WShiftFactorOld = 1000000.0f;
  v.WShiftFactor0 = v.WShiftFactorPW = 1.0f;
  v.WcShiftFactor = 32768;
  v.WFilter_c = e.FilterTables.RowC(0);
  v.WFilter_r = e.FilterTables.RowR(0);
  v.WFilterFc = v.WFilterFc0 = 13508;
  v.WlpFilter.Gain = 1.0f;
  v.WlpFilter.c = v.WFilter_c[13508 - 1500];
  v.WlpFilter.r = v.WFilter_r[13508 - 1500];
  v.WlpFilter.defined = false;
  v.WHasSound = true;
  return v;
}

/// Opens slot `NumNoteEvents` holding copies of `voices` (the slot owns
/// them, as after voice construction) and answers it.
inline TNoteEvent& AddSlot(TSynthEngine& e, const std::vector<WNoteWaveRec>& voices, int channel = 0,
                           TKeyStates state = KEY_DOWN, uint16_t startOn = 0) {
  TNoteEvent& s = e.Slots.NoteEvents[e.Slots.NumNoteEvents++];
  s = TNoteEvent{};
  s.Chnl = static_cast<uint8_t>(channel);
  s.Vel = 100;
  s.Note = 60;
  s.StartOn = startOn;
  s.WKeyState = state;
  s.nWTRz = static_cast<uint16_t>(voices.size());
  s.WTRz = new WNoteWaveRec[voices.size()];
  std::memcpy(static_cast<void*>(s.WTRz), voices.data(), sizeof(WNoteWaveRec) * voices.size());
  return s;
}

/// Renders one block of `frames` frames.
inline void Render(TSynthEngine& e, uint32_t frames) {
  e.PlayNotes_Complete(frames);
}

}  // namespace vstklm::test
