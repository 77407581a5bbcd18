// Voice rendering: one block of every sounding voice into the channel buffers.
#include <cmath>
#include <cstring>

#include "synth/EngineMath.h"
#include "synth/SynthEngine.h"
#include "synth/common/LookupTables.h"

namespace vstklm {

namespace {

/// Where a voice's block ended: the note time and release wait it reached.
struct TVoiceBlockEnd {
  uint32_t t;
  uint32_t wait;
};

/// Renders frames [first, frames) of one voice, adding it into bufL/bufR.
/// The voice's per-sample state lives in locals for the whole block and is
/// written back at the end.
TVoiceBlockEnd RenderVoice(WNoteWaveRec& v, bool held, uint32_t first, uint32_t wait, uint32_t t,
                           uint32_t frames, float* bufL, float* bufR) {
  const bool looping = (v.WLoopType & 1) && !(!held && (v.WLoopType & 3) == 3);
  const int32_t loopBack = v.WSLoop - v.WELoop - 1;
  const int32_t sLoop = v.WSLoop;
  const int32_t eLoop = v.WELoop;
  const int64_t size = v.WSize;
  const int16_t* wave = v.Wave;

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

  // Per-sample state in locals.
  float env = ve.Envelope;
  float sustain = ve.Sustain;
  int32_t countStep = ve.CountStep;
  uint32_t volIx = v.WVolEnvIx;
  float modEnv = me.Envelope;
  int32_t modCount = me.CountStep;
  uint32_t modIx = v.WModEnvIx;
  uint32_t vibTick = v.WVibLFOTick;
  uint32_t modTick = v.WModLFOTick;
  float vibLfo = v.WVibLFO;
  float modLfo = v.WModLFO;
  float lfoVolume = v.WVolumeModLFOValue;
  float shiftPW = v.WShiftFactorPW;
  uint32_t portaCount = v.WPortamentoCount0;
  float shiftOld = v.WShiftFactorOld;
  uint32_t cShift = v.WcShiftFactor;
  uint32_t fcNew = v.WFilterFcNew;
  bool defined = v.WlpFilter.defined;
  float fc_c = v.WlpFilter.c;
  float fc_r = v.WlpFilter.r;
  float h0 = v.WlpFilter.history_0;
  float h1 = v.WlpFilter.history_1;
  int64_t wf = v.Wf;
  bool sounding = true;

  const double volL = v.WVolumeL;
  const double volR = v.WVolumeR;
  const double gain = v.WlpFilter.Gain;
  const double vibVol = v.WVolumeVibLFOValue;

  for (uint32_t i = first; i < frames; ++i) {
    bool cutoffChanged = false, envPitch = false, vibActive = false, lfoPitch = false;
    if (held || wait > 0) {
      if (!held) --wait;
      if (t < ve.Delay) {
      } else if (t < ve.Attack) {
        if (attackLinear) {
          env = static_cast<float>(static_cast<double>(env) + ve.AttackStepS);
        } else if (countStep == 0) {
          if (volIx < 499) env = AttackCurve[volIx++];
          countStep = ve.AttackStep;
        } else {
          --countStep;
        }
      } else if (t == ve.Attack) {
        env = 1.0f;
        volIx = 0;
        countStep = ve.DecayStep;
      } else if (decayPending && t > ve.Hold) {
        if (env < 0.001f) {
          sounding = false;
          break;
        }
        if (env > sustain) {
          if (decayFast) {
            env = ReleaseCurve[volIx];
            volIx -= ve.DecayStep;
            if (volIx > 1499) volIx = 1499;
          } else if (countStep == 0) {
            if (++volIx > 1499) {
              sounding = false;
              break;
            }
            env = ReleaseCurve[volIx];
            countStep = ve.DecayStep;
          } else {
            --countStep;
          }
        } else {
          decayPending = false;
          sustain = 1.0f;
        }
      }
      if (modEnvOn && t >= me.Delay) {
        if (t < me.Attack) {
          if (modAttackLinear) {
            modEnv = static_cast<float>(static_cast<double>(modEnv) + me.AttackStepS);
          } else if (modCount == 0) {
            if (modIx < 499) modEnv = AttackCurve[++modIx];
            modCount = me.AttackStep;
          } else {
            --modCount;
          }
        } else if (t == me.Attack) {
          modEnv = 1.0f;
          modIx = 0;
        } else if (t > me.Hold && modDecayPending) {
          if (modEnv > me.Sustain && modEnv > me.DecayDec)
            modEnv = static_cast<float>(static_cast<double>(modEnv) - me.DecayDec);
          else
            modDecayPending = false;
        }
        envPitch = envToPitch;
        cutoffChanged = envToCutoff;
      }
    } else {
      if (releaseFast) {
        if (env <= 0.001f) {
          sounding = false;
          break;
        }
        env = ReleaseCurve[volIx];
        volIx -= ve.ReleaseStep;
        if (volIx > 1499) volIx = 1499;
      } else if (countStep == 0) {
        if (++volIx > 1499) {
          sounding = false;
          break;
        }
        env = ReleaseCurve[volIx];
        countStep = ve.ReleaseStep;
      } else {
        --countStep;
      }
      if (env < 0.001f) {
        sounding = false;
        break;
      }
      if (modEnvOn) {
        if (modEnv < 0.0f) {
          modEnv = 0.0f;
          modEnvOn = false;
        }
        if (modEnv > me.ReleaseDec)
          modEnv = static_cast<float>(static_cast<double>(modEnv) - me.ReleaseDec);
        else
          modEnvOn = false;
        envPitch = envToPitch;
        cutoffChanged = envToCutoff;
      }
    }

    if (t >= v.WdelayVibLFO) {
      uint32_t idx = vibTick >> 16;
      if (idx >= 2000) {
        vibTick = 0;
        idx = 0;
      } else {
        vibTick += v.WVibLFOfactor;
      }
      vibLfo = LfoSine[idx];
      vibActive = vibToPitch;
    }
    if (modLfoOn && t >= v.WdelayModLFO) {
      uint32_t idx = modTick >> 16;
      if (idx >= 2000) {
        modTick = 0;
        idx = 0;
      } else {
        modTick += v.WModLFOfactor;
      }
      const float old = modLfo;
      modLfo = LfoSine[idx];
      lfoPitch = lfoToPitch;
      if (modLfo != old) {
        cutoffChanged = cutoffChanged || lfoToCutoff;
        if (lfoToVolume)
          lfoVolume = static_cast<float>(std::pow(kCentibel, static_cast<double>(modLfo) * v.WModLFOToVolume));
      }
    }

    float inc = shiftPW;
    if (portaCount > 0) {
      --portaCount;
      inc = static_cast<float>(static_cast<double>(inc) + v.WPortamentoShift);
      shiftPW = inc;
    }
    float cents = 0.0f;
    if (envPitch) cents = static_cast<float>(static_cast<double>(modEnv) * v.WModEnvToPitch);
    if (vibActive)
      cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(vibLfo) * v.WVibLFOToPitch);
    if (lfoPitch)
      cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(modLfo) * v.WModLFOToPitch);
    if (cents != 0.0f) inc = static_cast<float>(inc * std::pow(kCent, static_cast<double>(cents)));
    if (inc != shiftOld) {
      cShift = RoundU32(static_cast<double>(inc) * 32768.0);
      shiftOld = inc;
    }

    if (cutoffChanged) {
      const double m = static_cast<double>(modLfo) * v.WModLFOToFilterFc +
                       static_cast<double>(modEnv) * v.WModEnvToFilterFc;
      int32_t fc = RoundI32(m) + v.WFilterFc;
      fc = fc < kFilterCutoffMin ? kFilterCutoffMin : (fc > kFilterCutoffMax ? kFilterCutoffMax : fc);
      if (static_cast<uint32_t>(fc) != fcNew) {
        fcNew = static_cast<uint32_t>(fc);
        if (!defined) defined = fc < kFilterCutoffMax;
        if (defined) {
          fc_c = v.WFilter_c[fc - kFilterCutoffMin];
          fc_r = v.WFilter_r[fc - kFilterCutoffMin];
        }
      }
    }

    int32_t i0, i1;
    if (wf == 0) {
      i0 = 0;
      i1 = 1;
    } else {
      i0 = static_cast<int32_t>(wf >> 15);
      i1 = i0 + 1;
      if (looping) {
        if (i0 == eLoop) i1 = sLoop;
        if (i0 > eLoop) {
          int32_t n = i0 + loopBack;
          if (n > eLoop) n = eLoop + loopBack;
          if (n < 0) n = 0;
          i0 = n;
          i1 = i0 == eLoop ? sLoop : i0 + 1;
          wf = int64_t{i0} * 32768 + (wf & 0x7FFF);
        }
      } else if (int64_t{i0} >= size || int64_t{i1} >= size) {
        sounding = false;
        break;
      }
    }

    const float amp = static_cast<float>(static_cast<double>(env) * lfoVolume * vibVol);
    const int32_t frac = static_cast<int32_t>(wf & 0x7FFF);
    int32_t x;
    if (frac <= 50) {
      x = wave[i0];
    } else if (frac >= 32718) {
      x = wave[i1];
    } else {
      const int32_t q = (frac * frac) >> 15;
      const int32_t a = (q - frac) / 2;
      const int32_t b = (q + frac) / 2;
      const int32_t c = q - 32768;
      const int32_t prev = i0 == 0 ? wave[0] : wave[i0 - 1];
      x = (a * prev - c * wave[i0] + b * wave[i1] + 16384) / 32768;
    }
    const float in = static_cast<float>(static_cast<double>(amp) * x);
    h0 = static_cast<float>(static_cast<double>(h0) + (static_cast<double>(in) - h1) * fc_c);
    h1 = static_cast<float>(static_cast<double>(h1) + h0);
    h0 = static_cast<float>(static_cast<double>(h0) * fc_r);
    const float out = static_cast<float>(gain * h1);
    if (out != 0.0f) {
      bufL[i] = static_cast<float>(static_cast<double>(bufL[i]) + volL * out);
      bufR[i] = static_cast<float>(static_cast<double>(bufR[i]) + volR * out);
    }
    ++t;
    wf += cShift;
  }

  ve.Envelope = env;
  ve.Sustain = sustain;
  ve.CountStep = countStep;
  v.WVolEnvIx = static_cast<uint16_t>(volIx);
  me.Envelope = modEnv;
  me.CountStep = modCount;
  v.WModEnvIx = static_cast<uint16_t>(modIx);
  v.WVibLFOTick = vibTick;
  v.WModLFOTick = modTick;
  v.WVibLFO = vibLfo;
  v.WModLFO = modLfo;
  v.WVolumeModLFOValue = lfoVolume;
  v.WShiftFactorPW = shiftPW;
  v.WPortamentoCount0 = portaCount;
  v.WShiftFactorOld = shiftOld;
  v.WcShiftFactor = cShift;
  v.WFilterFcNew = static_cast<uint16_t>(fcNew);
  v.WlpFilter.defined = defined;
  v.WlpFilter.c = fc_c;
  v.WlpFilter.r = fc_r;
  v.WlpFilter.history_0 = h0;
  v.WlpFilter.history_1 = h1;
  v.Wf = wf;
  v.WHasSound = sounding;
  return {t, wait};
}

}  // namespace

void TSynthEngine::PlayNotes_Complete() {
  // The render buffers hold kMaxBlockFrames; a longer block is rendered
  // only up to that length here (the block driver splits longer blocks).
  const uint32_t frames = sample_Frames < kMaxBlockFrames ? sample_Frames : kMaxBlockFrames;
  for (int c = 0; c < kNumChannels; ++c) {
    std::memset(chnlBufL[c], 0, sizeof(float) * frames);
    std::memset(chnlBufR[c], 0, sizeof(float) * frames);
  }
  for (int32_t s = 0; s < NumNoteEvents; ++s) {
    TNoteEvent& slot = NoteEvents[s];
    if (slot.nWTRz == 0 || slot.WKeyState == NO_KEY || !slot.WTRz) continue;
    const bool held = slot.WKeyState == KEY_DOWN || slot.WKeyState == KEY_HOLD;
    const uint32_t first = held ? slot.StartOn : 0;
    const uint32_t wait = held ? 0 : slot.StartOff;
    float* bufL = chnlBufL[slot.Chnl & 15];
    float* bufR = chnlBufR[slot.Chnl & 15];
    TVoiceBlockEnd last{slot.WCount, slot.StartOff};
    bool anySound = false;
    for (int vi = 0; vi < slot.nWTRz; ++vi) {
      WNoteWaveRec& v = slot.WTRz[vi];
      if (!v.WHasSound) continue;
      last = first < frames ? RenderVoice(v, held, first, wait, slot.WCount, frames, bufL, bufR)
                            : TVoiceBlockEnd{slot.WCount, wait};
      anySound = anySound || v.WHasSound;
    }
    if (slot.WKeyState == KEY_UP) slot.StartOff = static_cast<uint16_t>(last.wait);
    slot.StartOn = 0;
    slot.WCount = last.t;
    if (!anySound) {
      slot.WKeyState = NO_KEY;
      slot.nWTRz = 0;
    }
  }
}

float TSynthEngine::ApplyVoiceFilter(WNoteWaveRec& voice, float input) {
  LP_FILTER& f = voice.WlpFilter;
  f.history_0 = static_cast<float>(static_cast<double>(f.history_0) +
                                   (static_cast<double>(input) - f.history_1) * f.c);
  f.history_1 = static_cast<float>(static_cast<double>(f.history_1) + f.history_0);
  f.history_0 = static_cast<float>(static_cast<double>(f.history_0) * f.r);
  return static_cast<float>(static_cast<double>(f.Gain) * f.history_1);
}

}  // namespace vstklm
