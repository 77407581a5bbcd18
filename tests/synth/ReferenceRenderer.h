// A plain, step-by-step voice renderer used as the oracle for the engine's
// optimised renderer: it works on the voice fields directly, one sample at
// a time, in the order the rendering rules are written, with no shortcuts.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "synth/SynthEngine.h"
#include "synth/common/LookupTables.h"

namespace vstklm::test {

inline uint32_t RefRound32(double x) {
  if (!(x == x) || x <= 0.0) return 0;
  const double r = std::nearbyint(x);
  return r >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(r);
}

/// Renders one block of every sounding voice of `e` into its channel buffers.
inline void ReferencePlayNotes(TSynthEngine& e) {
  const uint32_t frames = e.sample_Frames < kMaxBlockFrames ? e.sample_Frames : kMaxBlockFrames;
  for (int c = 0; c < kNumChannels; ++c)
    for (uint32_t i = 0; i < frames; ++i) e.chnlBufL[c][i] = e.chnlBufR[c][i] = 0.0f;

  for (int32_t s = 0; s < e.NumNoteEvents; ++s) {
    TNoteEvent& slot = e.NoteEvents[s];
    if (slot.nWTRz == 0 || slot.WKeyState == NO_KEY) continue;
    const bool held = slot.WKeyState == KEY_DOWN || slot.WKeyState == KEY_HOLD;
    uint32_t lastT = slot.WCount;
    uint32_t lastWait = slot.StartOff;
    float* bufL = e.chnlBufL[slot.Chnl & 15];
    float* bufR = e.chnlBufR[slot.Chnl & 15];
    for (int vi = 0; vi < slot.nWTRz; ++vi) {
      WNoteWaveRec& v = slot.WTRz[vi];
      if (!v.WHasSound) continue;
      uint32_t first = held ? slot.StartOn : 0;
      uint32_t wait = held ? 0 : slot.StartOff;
      uint32_t t = slot.WCount;
      const bool looping = (v.WLoopType & 1) && !(!held && (v.WLoopType & 3) == 3);
      const int32_t loopBack = v.WSLoop - v.WELoop - 1;
      TEnvelope& ve = v.WVolEnv;
      TModEnvelope& me = v.WModEnv;
      const bool attackLinear = ve.AttackStep < 0;
      const bool releaseFast = ve.ReleaseStep < 0;
      bool decayPending = ve.Sustain < 1.0f;
      const bool decayFast = ve.DecayStep < 0;
      const bool modAttackLinear = me.AttackStep < 0;
      bool modDecayPending = me.Sustain < 1.0f;
      const bool envToPitch = v.WModEnvToPitch != 0;
      const bool envToCutoff = v.WModEnvToFilterFc != 0;
      bool modEnvOn = envToPitch || envToCutoff;
      const bool vibToPitch = v.WVibLFOToPitch != 0;
      const bool lfoToVolume = v.WModLFOToVolume != 0;
      const bool lfoToPitch = v.WModLFOToPitch != 0;
      const bool lfoToCutoff = v.WModLFOToFilterFc != 0;
      const bool modLfoOn = lfoToVolume || lfoToPitch || lfoToCutoff;

      for (uint32_t i = first; i < frames; ++i) {
        bool cutoffChanged = false, envPitch = false, vibActive = false, lfoPitch = false;
        bool ends = false;
        if (held || wait > 0) {
          if (!held) --wait;
          // Volume envelope, attack to sustain.
          if (t < ve.Delay) {
          } else if (t < ve.Attack) {
            if (attackLinear) {
              ve.Envelope = static_cast<float>(static_cast<double>(ve.Envelope) + ve.AttackStepS);
            } else if (ve.CountStep == 0) {
              if (v.WVolEnvIx < 499) {
                ve.Envelope = AttackCurve[v.WVolEnvIx];
                v.WVolEnvIx += 1;
              }
              ve.CountStep = ve.AttackStep;
            } else {
              ve.CountStep -= 1;
            }
          } else if (t == ve.Attack) {
            ve.Envelope = 1.0f;
            v.WVolEnvIx = 0;
            ve.CountStep = ve.DecayStep;
          } else if (decayPending && t > ve.Hold) {
            if (ve.Envelope < 0.001f) {
              ends = true;
            } else if (ve.Envelope > ve.Sustain) {
              if (decayFast) {
                ve.Envelope = ReleaseCurve[v.WVolEnvIx];
                int ix = v.WVolEnvIx - ve.DecayStep;
                v.WVolEnvIx = static_cast<uint16_t>(ix > 1499 ? 1499 : ix);
              } else if (ve.CountStep == 0) {
                v.WVolEnvIx += 1;
                if (v.WVolEnvIx > 1499) {
                  ends = true;
                } else {
                  ve.Envelope = ReleaseCurve[v.WVolEnvIx];
                  ve.CountStep = ve.DecayStep;
                }
              } else {
                ve.CountStep -= 1;
              }
            } else {
              decayPending = false;
              ve.Sustain = 1.0f;
            }
          }
          // Modulation envelope.
          if (!ends && modEnvOn && t >= me.Delay) {
            if (t < me.Attack) {
              if (modAttackLinear) {
                me.Envelope = static_cast<float>(static_cast<double>(me.Envelope) + me.AttackStepS);
              } else if (me.CountStep == 0) {
                if (v.WModEnvIx < 499) {
                  v.WModEnvIx += 1;
                  me.Envelope = AttackCurve[v.WModEnvIx];
                }
                me.CountStep = me.AttackStep;
              } else {
                me.CountStep -= 1;
              }
            } else if (t == me.Attack) {
              me.Envelope = 1.0f;
              v.WModEnvIx = 0;
            } else if (t > me.Hold && modDecayPending) {
              if (me.Envelope > me.Sustain && me.Envelope > me.DecayDec)
                me.Envelope = static_cast<float>(static_cast<double>(me.Envelope) - me.DecayDec);
              else
                modDecayPending = false;
            }
            envPitch = envToPitch;
            cutoffChanged = cutoffChanged || envToCutoff;
          }
        } else {
          if (releaseFast) {
            if (ve.Envelope <= 0.001f) {
              ends = true;
            } else {
              ve.Envelope = ReleaseCurve[v.WVolEnvIx];
              int ix = v.WVolEnvIx - ve.ReleaseStep;
              v.WVolEnvIx = static_cast<uint16_t>(ix > 1499 ? 1499 : ix);
            }
          } else if (ve.CountStep == 0) {
            v.WVolEnvIx += 1;
            if (v.WVolEnvIx > 1499) {
              ends = true;
            } else {
              ve.Envelope = ReleaseCurve[v.WVolEnvIx];
              ve.CountStep = ve.ReleaseStep;
            }
          } else {
            ve.CountStep -= 1;
          }
          if (!ends && ve.Envelope < 0.001f) ends = true;
          if (!ends && modEnvOn) {
            if (me.Envelope < 0.0f) {
              me.Envelope = 0.0f;
              modEnvOn = false;
            }
            if (me.Envelope > me.ReleaseDec)
              me.Envelope = static_cast<float>(static_cast<double>(me.Envelope) - me.ReleaseDec);
            else
              modEnvOn = false;
            envPitch = envToPitch;
            cutoffChanged = cutoffChanged || envToCutoff;
          }
        }
        if (ends) {
          v.WHasSound = false;
          break;
        }
        // Vibrato LFO.
        if (t >= v.WdelayVibLFO) {
          uint32_t idx = v.WVibLFOTick >> 16;
          if (idx >= 2000) {
            v.WVibLFOTick = 0;
            idx = 0;
          } else {
            v.WVibLFOTick += v.WVibLFOfactor;
          }
          v.WVibLFO = LfoSine[idx];
          vibActive = vibToPitch;
        }
        // Modulation LFO.
        if (modLfoOn && t >= v.WdelayModLFO) {
          uint32_t idx = v.WModLFOTick >> 16;
          if (idx >= 2000) {
            v.WModLFOTick = 0;
            idx = 0;
          } else {
            v.WModLFOTick += v.WModLFOfactor;
          }
          const float old = v.WModLFO;
          v.WModLFO = LfoSine[idx];
          lfoPitch = lfoToPitch;
          if (v.WModLFO != old) {
            cutoffChanged = cutoffChanged || lfoToCutoff;
            if (lfoToVolume)
              v.WVolumeModLFOValue = static_cast<float>(
                  std::pow(1.011579454, static_cast<double>(v.WModLFO) * v.WModLFOToVolume));
          }
        }
        // Pitch.
        float inc = v.WShiftFactorPW;
        if (v.WPortamentoCount0 > 0) {
          v.WPortamentoCount0 -= 1;
          inc = static_cast<float>(static_cast<double>(inc) + v.WPortamentoShift);
          v.WShiftFactorPW = inc;
        }
        float cents = 0.0f;
        if (envPitch) cents = static_cast<float>(static_cast<double>(me.Envelope) * v.WModEnvToPitch);
        if (vibActive)
          cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(v.WVibLFO) * v.WVibLFOToPitch);
        if (lfoPitch)
          cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(v.WModLFO) * v.WModLFOToPitch);
        if (cents != 0.0f) inc = static_cast<float>(inc * std::pow(1.000577789, static_cast<double>(cents)));
        if (inc != v.WShiftFactorOld) {
          v.WcShiftFactor = RefRound32(static_cast<double>(inc) * 32768.0);
          v.WShiftFactorOld = inc;
        }
        // Cutoff.
        if (cutoffChanged) {
          double m = static_cast<double>(v.WModLFO) * v.WModLFOToFilterFc +
                     static_cast<double>(me.Envelope) * v.WModEnvToFilterFc;
          int fc = static_cast<int>(std::nearbyint(m)) + v.WFilterFc;
          fc = fc < 1500 ? 1500 : (fc > 13508 ? 13508 : fc);
          if (fc != v.WFilterFcNew) {
            v.WFilterFcNew = static_cast<uint16_t>(fc);
            if (!v.WlpFilter.defined) v.WlpFilter.defined = fc < 13508;
            if (v.WlpFilter.defined) {
              v.WlpFilter.c = v.WFilter_c[fc - 1500];
              v.WlpFilter.r = v.WFilter_r[fc - 1500];
            }
          }
        }
        // Position.
        int32_t i0, i1;
        if (v.Wf == 0) {
          i0 = 0;
          i1 = 1;
        } else {
          i0 = static_cast<int32_t>(v.Wf >> 15);
          i1 = i0 + 1;
          if (looping) {
            if (i0 == v.WELoop) i1 = v.WSLoop;
            if (i0 > v.WELoop) {
              int32_t n = i0 + loopBack;
              if (n > v.WELoop) n = v.WELoop + loopBack;
              if (n < 0) n = 0;
              i0 = n;
              i1 = i0 == v.WELoop ? v.WSLoop : i0 + 1;
              v.Wf = int64_t{i0} * 32768 + (v.Wf & 0x7FFF);
            }
          } else if (int64_t{i0} >= v.WSize || int64_t{i1} >= v.WSize) {
            v.WHasSound = false;
            break;
          }
        }
        // Sample value.
        const float amp = static_cast<float>(static_cast<double>(ve.Envelope) * v.WVolumeModLFOValue *
                                             v.WVolumeVibLFOValue);
        const int32_t frac = static_cast<int32_t>(v.Wf & 0x7FFF);
        int32_t x;
        if (frac <= 50) {
          x = v.Wave[i0];
        } else if (frac >= 32718) {
          x = v.Wave[i1];
        } else {
          const int32_t P = frac;
          const int32_t Q = (P * P) >> 15;
          const int32_t a = (Q - P) / 2;
          const int32_t b = (Q + P) / 2;
          const int32_t c = Q - 32768;
          const int32_t prev = i0 == 0 ? v.Wave[0] : v.Wave[i0 - 1];
          x = (a * prev - c * v.Wave[i0] + b * v.Wave[i1] + 16384) / 32768;
        }
        float out = static_cast<float>(static_cast<double>(amp) * x);
        out = TSynthEngine::ApplyVoiceFilter(v, out);
        if (out != 0.0f) {
          bufL[i] = static_cast<float>(static_cast<double>(bufL[i]) + static_cast<double>(v.WVolumeL) * out);
          bufR[i] = static_cast<float>(static_cast<double>(bufR[i]) + static_cast<double>(v.WVolumeR) * out);
        }
        t += 1;
        v.Wf += v.WcShiftFactor;
      }
      lastT = t;
      lastWait = wait;
    }
    if (slot.WKeyState == KEY_UP || slot.WKeyState == KEY_CUT) slot.StartOff = static_cast<uint16_t>(lastWait);
    slot.StartOn = 0;
    slot.WCount = lastT;
    bool any = false;
    for (int vi = 0; vi < slot.nWTRz; ++vi) any = any || slot.WTRz[vi].WHasSound;
    if (!any) {
      slot.WKeyState = NO_KEY;
      slot.nWTRz = 0;
    }
  }
}

}  // namespace vstklm::test
