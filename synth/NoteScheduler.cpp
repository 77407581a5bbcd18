#include "synth/NoteScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "platform/Log.h"
#include "soundfont/GeneratorLimits.h"
#include "synth/EngineMath.h"
#include "synth/VoicePitch.h"
#include "synth/common/LookupTables.h"

namespace vstklm {

namespace {


/// A host frame offset as the 16-bit slot field holds it. Offsets before
/// the block start at its first frame; offsets the field cannot hold stay at
/// its largest value instead of wrapping to an earlier frame.
uint16_t FrameOffset(int32_t deltaFrames) {
  return static_cast<uint16_t>(std::clamp<int32_t>(deltaFrames, 0, 65535));
}

/// Moves the volume envelope into its release from the level it reached:
/// the first entry of the release curve not above that level.
void EnterRelease(WNoteWaveRec& voice) {
  voice.WModEnvIx = 0;
  voice.WVolEnvIx = 0;
  voice.WVolEnv.CountStep = voice.WVolEnv.ReleaseStep;
  uint16_t ix = 0;
  while (ix < kReleaseCurveSize - 1 && ReleaseCurve[ix] > voice.WVolEnv.Envelope) ++ix;
  voice.WVolEnvIx = ix;
}

}  // namespace

void TNoteScheduler::NoteOn(int channel, int key, int velocity, int32_t deltaFrames) {
  if (Slots.NumNoteEvents >= kMaxNoteSlotsInUse) return;
  channel &= 0x0F;
  TChannelState& ch = Channels[channel];
  // The preset pointer is read only while no exchange can be under way.
  RPresetData* preset = Exchange.ReadOutsideExchange([&] { return ch.TrackInfo.Preset; });
  if (!preset) return;

  TNoteEvent& slot = Slots.NoteEvents[Slots.NumNoteEvents];
  slot = TNoteEvent{};
  slot.StartOn = FrameOffset(deltaFrames);
  slot.Chnl = static_cast<uint8_t>(channel);
  slot.Vel = static_cast<uint8_t>(velocity);
  slot.Note = static_cast<uint8_t>(key);
  slot.WKeyState = KEY_DOWN;

  int built = 0;
  try {
    built = Builder.CreateWave(&slot, preset, ch.TrackInfo.Breath);
  } catch (const std::exception& e) {
    // A bank file that can no longer be read: the note stays silent.
    LogFmt("CreateWave: %s", e.what());
  }
  if (built <= 0 || !slot.WTRz || slot.nWTRz == 0) {
    LogStr("CreateWave -> no sound!");
    ch.PortaNotes = static_cast<uint8_t>(key);
    delete[] slot.WTRz;
    slot = TNoteEvent{};
    return;
  }
  const uint8_t exclusiveClass = slot.WExclusiveClass;
  const int32_t earlier = Slots.NumNoteEvents;
  ++Slots.NumNoteEvents;

  if (ch.CPortamento && ch.PortaNotes > 0) {
    slot.PortaNote = static_cast<int8_t>(ch.PortaNotes);
  } else if (ch.CPortaCtrl > 0) {
    slot.PortaNote = static_cast<int8_t>(ch.CPortaCtrl);
    ch.CPortaCtrl = 0;
  }
  ch.PortaNotes = static_cast<uint8_t>(key);

  ApplyAftertouch(slot);

  for (int v = 0; v < slot.nWTRz; ++v) {
    WNoteWaveRec& voice = slot.WTRz[v];
    if (!voice.WHasSound) continue;
    StartPortamento(slot, voice);
    voice.WShiftFactorPW = voice.WShiftFactor0;
    voice.WcShiftFactor = RoundU32(static_cast<double>(voice.WShiftFactorPW) * 32768.0);
    if (ch.CReleaseTime >= -12000) Setters.SetVoiceRelease(voice, ch.CReleaseTime, 0);
    if (ch.CAttackTime >= -12000) Setters.SetVoiceAttack(voice, ch.CAttackTime, 0);
    if (ch.CBrightness >= kFilterCutoffMin) Setters.SetVoiceFilterFc(voice, ch.CBrightness, 0);
    if (ch.CFilterRes >= 0) Setters.SetVoiceFilterQ(voice, ch.CFilterRes, 0);
  }

  ApplyNoteOnModulators(slot);

  if (exclusiveClass > 0) {
    for (int32_t s = 0; s < earlier; ++s) {
      TNoteEvent& other = Slots.NoteEvents[s];
      if (other.WExclusiveClass == exclusiveClass && other.Chnl == channel) CutNote(other);
    }
  }
}

void TNoteScheduler::NoteOff(int channel, int key, int32_t deltaFrames) {
  channel &= 0x0F;
  Channels[channel].PortaNotes = static_cast<uint8_t>(key);
  const uint16_t offset = FrameOffset(deltaFrames);
  for (int32_t s = 0; s < Slots.NumNoteEvents; ++s) {
    TNoteEvent& slot = Slots.NoteEvents[s];
    if (slot.Chnl != channel || slot.Note != key) continue;
    if (slot.WKeyState != KEY_DOWN && slot.WKeyState != KEY_HOLD) continue;
    slot.StartOff = offset;
    ReleaseNote(slot, true);
  }
}

void TNoteScheduler::PolyPressure(int channel, int key, int value) {
  channel &= 0x0F;
  key &= 0x7F;
  Channels[channel].CAftertouch[key] = static_cast<float>(value * value * kSquare127);
  for (int32_t s = 0; s < Slots.NumNoteEvents; ++s) {
    TNoteEvent& slot = Slots.NoteEvents[s];
    if (slot.Chnl == channel && slot.Note == key) ApplyAftertouch(slot);
  }
}

void TNoteScheduler::ReleaseNote(TNoteEvent& slot, bool honourPedals) {
  if (slot.WKeyState == NO_KEY || slot.WKeyState == KEY_UP || slot.WKeyState == KEY_CUT) return;
  if (slot.nWTRz == 0 || !slot.WTRz) return;
  const int channel = slot.Chnl & 0x0F;
  if (honourPedals && (Channels[channel].CHoldPedal || Channels[channel].CLegato)) {
    slot.WKeyState = KEY_HOLD;
    return;
  }
  slot.WKeyState = KEY_UP;
  for (int v = 0; v < slot.nWTRz; ++v) {
    WNoteWaveRec& voice = slot.WTRz[v];
    if (!voice.WHasSound) continue;
    // A note released before it produced a sample releases from full level.
    if (slot.WCount == 0) voice.WVolEnv.Envelope = 1.0f;
    EnterRelease(voice);
  }
}

void TNoteScheduler::CutNote(TNoteEvent& slot) {
  if (slot.nWTRz == 0 || !slot.WTRz || slot.WKeyState == NO_KEY) return;
  slot.WKeyState = KEY_CUT;
  for (int v = 0; v < slot.nWTRz; ++v) {
    WNoteWaveRec& voice = slot.WTRz[v];
    if (!voice.WHasSound) continue;
    const uint32_t noteShutOff = Rate.noteShutOff;
    if (voice.WVolEnv.Release > noteShutOff) {
      const float steps = static_cast<float>(noteShutOff / static_cast<double>(kReleaseCurveSize));
      if (steps >= 1.0f)
        voice.WVolEnv.ReleaseStep = RoundI32(steps);
      else if (steps > 0.0f)
        voice.WVolEnv.ReleaseStep = -RoundI32(1.0 / steps);
      else
        voice.WVolEnv.ReleaseStep = -kReleaseCurveSize;  // no cut length: end at once
      voice.WVolEnv.Release = noteShutOff;
    }
    EnterRelease(voice);
  }
}

void TNoteScheduler::AllNotesOff(int chnl) {
  Exchange.WaitRenderIdle(1000);
  for (int32_t s = 0; s < Slots.NumNoteEvents; ++s) {
    TNoteEvent& slot = Slots.NoteEvents[s];
    if (chnl >= 0 && slot.Chnl != chnl) continue;
    // The cut starts now: a release still waiting for its note-off's frame
    // does not hold it back.
    slot.StartOff = 0;
    CutNote(slot);
  }
  if (chnl < 0) {
    for (TChannelState& ch : Channels.Ch) ch.PortaNotes = 0;
  } else {
    Channels[chnl].PortaNotes = 0;
  }
}

void TNoteScheduler::ApplyAftertouch(TNoteEvent& slot) {
  if (!slot.WTRz) return;
  const double pressure = Channels[slot.Chnl].CAftertouch[slot.Note & 0x7F];
  for (int v = 0; v < slot.nWTRz; ++v) {
    WNoteWaveRec& voice = slot.WTRz[v];
    if (!voice.WHasSound) continue;
    voice.WVolumeL = static_cast<float>(voice.WLpan * pressure * voice.WAttenuation);
    voice.WVolumeR = static_cast<float>(voice.WRpan * pressure * voice.WAttenuation);
  }
}

void TNoteScheduler::StartPortamento(TNoteEvent& slot, WNoteWaveRec& voice) {
  const int from = slot.PortaNote;
  const float time = Channels[slot.Chnl].CPortaTime;
  if (from <= 0 || !(time > 0.0f)) return;
  const float semitones = static_cast<float>((from - voice.WOriginKey) * static_cast<double>(voice.WscaleTuning) +
                                             voice.WKeyShift);
  double r = semitones != 0.0f ? std::pow(2.0, -semitones / 12.0) : 1.0;
  if (voice.WiCorrection != 0) r *= std::pow(kCent, -static_cast<double>(voice.WiCorrection));
  if (!(r > 0.0)) return;
  const uint32_t count = RoundU32(static_cast<double>(Rate.samplesPerSec) * time * std::abs(from - slot.Note));
  voice.WPortamentoCount0 = count;
  if (count == 0) return;
  r = voice.WfSampleRate * r;
  if (r == 0.0) return;
  r = 1.0 / r;
  voice.WPortamentoShift = static_cast<float>((voice.WShiftFactor0 - r) / count);
  voice.WShiftFactor0 = static_cast<float>(r);
}

void TNoteScheduler::ApplyNoteOnModulators(TNoteEvent& slot) {
  if (!slot.WTRz) return;
  const int channel = slot.Chnl & 0x0F;
  const TChannelState& ch = Channels[channel];
  int32_t amounts[kModAmounts];
  for (int v = 0; v < slot.nWTRz; ++v) {
    WNoteWaveRec& voice = slot.WTRz[v];
    if (!voice.WHasSound) continue;
    std::fill(std::begin(amounts), std::end(amounts), 0);
    const int numMods = std::clamp<int32_t>(voice.numCCModulators, 0, kMaxVoiceModulators);
    const double glide = voice.WShiftFactor0;
    float bent = voice.WShiftFactor0;
    double bend = 1.0;
    for (int k = 0; k < numMods; ++k) {
      const TCCModulator* mod = voice.CCModulators[k];
      if (!mod || mod->GenOp == sfgen::pan) continue;
      if (mod->Source1 == msPitchWheel) {
        // Only a fine-tune destination bends the pitch (as the wheel itself
        // does later); a wheel position of exactly 0 counts as untouched.
        if (mod->GenOp != sfgen::fineTune || mod->Amount == 0 || ch.CPitchWheel == 0.0f) continue;
        const int32_t r = TModulators::ModulatorValue(mod->Curve1, mod->Amount, ch.CPitchWheel);
        if (r == 0) continue;
        bend = std::pow(kCent, static_cast<float>(r * static_cast<double>(ch.PitchWheelFactor)));
        bent = static_cast<float>(glide * bend);
        continue;
      }
      if (mod->Source1 >= msController) {
        const int c = mod->Source1 - msController;
        if (Channels.CCHistory[c].Chnl != channel) continue;
        const float x = static_cast<float>(Channels.CCHistory[c].Value / 128.0);
        const int32_t amount = Modulators.AddSecondarySource(mod->Amount, *mod, channel);
        amounts[k] = TModulators::ModulatorValue(mod->Curve1, amount, x);
      }
    }
    voice.WShiftFactorPW = bent;
    Modulators.ApplyModulators(amounts, voice, ch.PitchWheelFactor);
    // The controllers' fine tune applies on top of the bent increment.
    SetPitchFactors(voice, bent, bend, FineTuneFactor(voice, amounts, numMods, ch.PitchWheelFactor));
  }
  // A controller-driven attenuation reaches the renderer's gains at once.
  ApplyAftertouch(slot);
}

}  // namespace vstklm
