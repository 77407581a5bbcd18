// MIDI event intake and note-slot scheduling: the event list of a block,
// note-on and note-off, releases and cuts, polyphonic pressure, portamento
// set-up, the controller modulators of a new note and program change.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "platform/Log.h"
#include "platform/vst2/VstAbi.h"
#include "soundfont/DefaultModulators.h"
#include "soundfont/Sf2Riff.h"
#include "synth/EngineMath.h"
#include "synth/SynthEngine.h"
#include "synth/VoicePitch.h"
#include "synth/common/LookupTables.h"

namespace vstklm {

namespace {

/// Generator numbers of pan and fine tune.
constexpr uint8_t kGenPan = 17;
constexpr uint8_t kGenFineTune = 52;

/// A host frame offset as the 16-bit slot field holds it. Offsets before
/// the block start at its first frame; offsets the field cannot hold stay at
/// its largest value instead of wrapping to an earlier frame.
uint16_t FrameOffset(int32_t deltaFrames) {
  return static_cast<uint16_t>(std::clamp<int32_t>(deltaFrames, 0, 65535));
}

/// Whether any voice of the slot still sounds.
bool HasSound(const TNoteEvent& slot) {
  if (!slot.WTRz) return false;
  for (int v = 0; v < slot.nWTRz; ++v)
    if (slot.WTRz[v].WHasSound) return true;
  return false;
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

int32_t TSynthEngine::ProcessEvents(const vst2::VstEvents* ev) {
  if (ResetSynth) ResetNow();
  if (!ev || ev->numEvents <= 0) return 1;
  CompactNoteEvents();

  // The list is numEvents pointers long; a null pointer ends it early, so a
  // count larger than the list the host filled is never followed past it.
  const vst2::VstEvent* const* list = ev->events;
  const int32_t count = ev->numEvents;
  for (int32_t i = 0; i < count; ++i) {
    const vst2::VstEvent* e = list[i];
    if (!e) break;
    if (e->type != vst2::kVstMidiType) continue;
    // A MIDI event is the fixed 32-byte record whatever byteSize claims.
    const auto* m = reinterpret_cast<const vst2::VstMidiEvent*>(e);
    const uint8_t status = static_cast<uint8_t>(m->midiData[0]);
    const int channel = status & 0x0F;
    const int data1 = static_cast<uint8_t>(m->midiData[1]) & 0x7F;
    const int data2 = static_cast<uint8_t>(m->midiData[2]) & 0x7F;
    switch (status & 0xF0) {
      case 0x80:
        NoteOff(channel, data1, m->deltaFrames);
        break;
      case 0x90:
        if (data2 == 0)
          NoteOff(channel, data1, m->deltaFrames);
        else
          NoteOn(channel, data1, data2, m->deltaFrames);
        break;
      case 0xA0: {
        CAftertouch[channel][data1] = static_cast<float>(data2 * data2 * kSquare127);
        for (int32_t s = 0; s < NumNoteEvents; ++s) {
          TNoteEvent& slot = NoteEvents[s];
          if (slot.Chnl == channel && slot.Note == data1) ApplyAftertouch(slot);
        }
        break;
      }
      case 0xB0:
        if (data1 == 0 || data1 == 32)
          BankSelect(channel, data1, data2);
        else
          ControlChange(channel, data1, data2);
        break;
      case 0xC0:
        ProgramChange(channel, data1);
        break;
      case 0xD0:
        // The pressure value is taken from the message's third byte (see
        // ChannelPressure).
        ChannelPressure(channel, data2);
        break;
      case 0xE0:
        PitchWheelChange(channel, data2);
        break;
      default:
        break;  // data bytes in the status position, system messages
    }
  }
  return 1;
}

void TSynthEngine::CompactNoteEvents() {
  if (NumNoteEvents <= 2) return;
  int32_t live = 0;
  for (int32_t s = 0; s < NumNoteEvents; ++s) {
    TNoteEvent& slot = NoteEvents[s];
    if (HasSound(slot)) {
      ++live;
    } else {
      delete[] slot.WTRz;
      slot = TNoteEvent{};
    }
  }
  if (live == 0) {
    NumNoteEvents = 0;
    return;
  }
  // Fill each gap from the top; the order of the slots is not kept.
  int32_t j = 0;
  int32_t top = NumNoteEvents - 1;
  while (j != NumNoteEvents) {
    if (NoteEvents[j].WKeyState != NO_KEY) {
      ++j;
      continue;
    }
    while (top > j && NoteEvents[top].WKeyState == NO_KEY) --top;
    if (top <= j) break;
    NoteEvents[j] = NoteEvents[top];
    NoteEvents[top] = TNoteEvent{};
  }
  NumNoteEvents = j;
}

void TSynthEngine::NoteOn(int channel, int key, int velocity, int32_t deltaFrames) {
  if (NumNoteEvents >= kMaxNoteSlotsInUse) return;
  channel &= 0x0F;
  // The preset pointer is read only while no exchange can be under way.
  RPresetData* preset = Exchange.ReadOutsideExchange([&] { return TrackInfo[channel].Preset; });
  if (!preset) return;

  TNoteEvent& slot = NoteEvents[NumNoteEvents];
  slot = TNoteEvent{};
  slot.StartOn = FrameOffset(deltaFrames);
  slot.Chnl = static_cast<uint8_t>(channel);
  slot.Vel = static_cast<uint8_t>(velocity);
  slot.Note = static_cast<uint8_t>(key);
  slot.WKeyState = KEY_DOWN;

  int built = 0;
  try {
    built = CreateWave(&slot, preset);
  } catch (const std::exception& e) {
    // A bank file that can no longer be read: the note stays silent.
    LogFmt("CreateWave: %s", e.what());
  }
  if (built <= 0 || !slot.WTRz || slot.nWTRz == 0) {
    LogStr("CreateWave -> no sound!");
    PortaNotes[channel] = static_cast<uint8_t>(key);
    delete[] slot.WTRz;
    slot = TNoteEvent{};
    return;
  }
  const uint8_t exclusiveClass = slot.WExclusiveClass;
  const int32_t earlier = NumNoteEvents;
  ++NumNoteEvents;

  if (CPortamento[channel] && PortaNotes[channel] > 0) {
    slot.PortaNote = static_cast<int8_t>(PortaNotes[channel]);
  } else if (CPortaCtrl[channel] > 0) {
    slot.PortaNote = static_cast<int8_t>(CPortaCtrl[channel]);
    CPortaCtrl[channel] = 0;
  }
  PortaNotes[channel] = static_cast<uint8_t>(key);

  ApplyAftertouch(slot);

  for (int v = 0; v < slot.nWTRz; ++v) {
    WNoteWaveRec& voice = slot.WTRz[v];
    if (!voice.WHasSound) continue;
    StartPortamento(slot, voice);
    voice.WShiftFactorPW = voice.WShiftFactor0;
    voice.WcShiftFactor = RoundU32(static_cast<double>(voice.WShiftFactorPW) * 32768.0);
    if (CReleaseTime[channel] >= -12000) SetVoiceRelease(voice, CReleaseTime[channel], 0);
    if (CAttackTime[channel] >= -12000) SetVoiceAttack(voice, CAttackTime[channel], 0);
    if (CBrightness[channel] >= kFilterCutoffMin) SetVoiceFilterFc(voice, CBrightness[channel], 0);
    if (CFilterRes[channel] >= 0) SetVoiceFilterQ(voice, CFilterRes[channel], 0);
  }

  ApplyNoteOnModulators(slot);

  if (exclusiveClass > 0) {
    for (int32_t s = 0; s < earlier; ++s) {
      TNoteEvent& other = NoteEvents[s];
      if (other.WExclusiveClass == exclusiveClass && other.Chnl == channel) CutNote(other);
    }
  }
}

void TSynthEngine::NoteOff(int channel, int key, int32_t deltaFrames) {
  channel &= 0x0F;
  PortaNotes[channel] = static_cast<uint8_t>(key);
  const uint16_t offset = FrameOffset(deltaFrames);
  for (int32_t s = 0; s < NumNoteEvents; ++s) {
    TNoteEvent& slot = NoteEvents[s];
    if (slot.Chnl != channel || slot.Note != key) continue;
    if (slot.WKeyState != KEY_DOWN && slot.WKeyState != KEY_HOLD) continue;
    slot.StartOff = offset;
    ReleaseNote(slot, true);
  }
}

void TSynthEngine::ReleaseNote(TNoteEvent& slot, bool honourPedals) {
  if (slot.WKeyState == NO_KEY || slot.WKeyState == KEY_UP || slot.WKeyState == KEY_CUT) return;
  if (slot.nWTRz == 0 || !slot.WTRz) return;
  const int channel = slot.Chnl & 0x0F;
  if (honourPedals && (CHoldPedal[channel] || CLegato[channel])) {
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

void TSynthEngine::CutNote(TNoteEvent& slot) {
  if (slot.nWTRz == 0 || !slot.WTRz || slot.WKeyState == NO_KEY) return;
  slot.WKeyState = KEY_CUT;
  for (int v = 0; v < slot.nWTRz; ++v) {
    WNoteWaveRec& voice = slot.WTRz[v];
    if (!voice.WHasSound) continue;
    if (voice.WVolEnv.Release > noteShutOff) {
      const float steps = static_cast<float>(noteShutOff / 1500.0);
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

void TSynthEngine::ApplyAftertouch(TNoteEvent& slot) {
  if (!slot.WTRz) return;
  const double pressure = CAftertouch[slot.Chnl & 0x0F][slot.Note & 0x7F];
  for (int v = 0; v < slot.nWTRz; ++v) {
    WNoteWaveRec& voice = slot.WTRz[v];
    if (!voice.WHasSound) continue;
    voice.WVolumeL = static_cast<float>(voice.WLpan * pressure * voice.WAttenuation);
    voice.WVolumeR = static_cast<float>(voice.WRpan * pressure * voice.WAttenuation);
  }
}

void TSynthEngine::StartPortamento(TNoteEvent& slot, WNoteWaveRec& voice) {
  const int from = slot.PortaNote;
  const float time = CPortaTime[slot.Chnl & 0x0F];
  if (from <= 0 || !(time > 0.0f)) return;
  const float semitones = static_cast<float>((from - voice.WOriginKey) * static_cast<double>(voice.WscaleTuning) +
                                             voice.WKeyShift);
  double r = semitones != 0.0f ? std::pow(2.0, -semitones / 12.0) : 1.0;
  if (voice.WiCorrection != 0) r *= std::pow(kCent, -static_cast<double>(voice.WiCorrection));
  if (!(r > 0.0)) return;
  const uint32_t count = RoundU32(static_cast<double>(samplesPerSec) * time * std::abs(from - slot.Note));
  voice.WPortamentoCount0 = count;
  if (count == 0) return;
  r = voice.WfSampleRate * r;
  if (r == 0.0) return;
  r = 1.0 / r;
  voice.WPortamentoShift = static_cast<float>((voice.WShiftFactor0 - r) / count);
  voice.WShiftFactor0 = static_cast<float>(r);
}

void TSynthEngine::ApplyNoteOnModulators(TNoteEvent& slot) {
  if (!slot.WTRz) return;
  const int channel = slot.Chnl & 0x0F;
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
      if (!mod || mod->GenOp == kGenPan) continue;
      if (mod->Source1 == msPitchWheel) {
        // Only a fine-tune destination bends the pitch (as the wheel itself
        // does later); a wheel position of exactly 0 counts as untouched.
        if (mod->GenOp != kGenFineTune || mod->Amount == 0 || CPitchWheel[channel] == 0.0f) continue;
        const int32_t r = ModulatorValue(mod->Curve1, mod->Amount, CPitchWheel[channel]);
        if (r == 0) continue;
        bend = std::pow(kCent, static_cast<float>(r * static_cast<double>(PitchWheelFactor[channel])));
        bent = static_cast<float>(glide * bend);
        continue;
      }
      if (mod->Source1 >= msController) {
        const int c = mod->Source1 - msController;
        if (CCHistory[c].Chnl != channel) continue;
        const float x = static_cast<float>(CCHistory[c].Value / 128.0);
        const int32_t amount = AddSecondarySource(mod->Amount, *mod, channel);
        amounts[k] = ModulatorValue(mod->Curve1, amount, x);
      }
    }
    voice.WShiftFactorPW = bent;
    ApplyModulators(amounts, voice, channel);
    // The controllers' fine tune applies on top of the bent increment.
    SetPitchFactors(voice, bent, bend, FineTuneFactor(voice, amounts, numMods, PitchWheelFactor[channel]));
  }
  // A controller-driven attenuation reaches the renderer's gains at once.
  ApplyAftertouch(slot);
}

int32_t TSynthEngine::AddSecondarySource(int32_t amount, const TCCModulator& mod, int channel) {
  if (mod.Source2 <= msController) return amount;
  const int c2 = mod.Source2 - msController;
  if (NonModulatingControllers.Contains(static_cast<unsigned>(c2)) || CCHistory[c2].Chnl != channel) return amount;
  return amount + ModulatorValue(mod.Curve2, amount, static_cast<float>(CCHistory[c2].Value / 128.0));
}

void TSynthEngine::ProgramChange(int channel, int program) {
  channel &= 0x0F;
  TTrackInfo& track = TrackInfo[channel];
  if (SharedLoad(track.BankLSB) > 0) {
    SharedStore(track.Bank, SharedLoad(track.BankLSB));
    SharedStore(track.BankLSB, 0);
  }
  SharedStore(track.Program, program);
  // The current preset is compared and exchanged only while no block
  // renders and no other exchange runs; past the time limit the channel
  // keeps its preset.
  if (BeginPresetExchange(1000)) {
    try {
      const RPresetData* current = SharedLoad(track.Preset);
      const int bank = SharedLoad(track.Bank);
      if (!(current && current->Preset == program && current->Bank == bank)) {
        RPresetData* found = Find_Preset1(channel, bank, SharedLoad(track.Program));
        if (found) SharedStore(track.Preset, found);
      }
    } catch (const std::exception& e) {
      LogFmt("Program change %d: %s", program, e.what());
    }
    EndPresetExchange();
  }
  ShowPreset(channel);
}

}  // namespace vstklm
