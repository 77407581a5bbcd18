// Channel controllers and channel state: control change, bank select,
// channel pressure, pitch wheel, the ramped channel gains and pan, the
// controller reset, All Notes Off and the preset lookup with fallbacks.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/Log.h"
#include "soundfont/DefaultModulators.h"
#include "soundfont/Sf2Riff.h"
#include "synth/EngineMath.h"
#include "synth/SynthEngine.h"
#include "synth/VoicePitch.h"
#include "synth/common/ModuleState.h"

namespace vstklm {

namespace {

constexpr int kDrumChannel = 9;
constexpr int32_t kUnset = -2147483647 - 1;
/// Ramps move by about this much per frame.
constexpr double kRampStep = 0.004;
constexpr double kPanUnit = 0.007874015748031496;  // 1 / 127
constexpr uint8_t kGenFineTune = 52;

bool HasVoices(const TNoteEvent& slot) { return slot.nWTRz > 0 && slot.WTRz; }

bool IsHeld(const TNoteEvent& slot) {
  return slot.WKeyState == KEY_DOWN || slot.WKeyState == KEY_HOLD;
}

/// Minimum + Round(v × (max − min) / 128): a controller value mapped onto a
/// generator's range.
int32_t ControllerToRange(int v, int32_t min, int32_t range) {
  return min + RoundI32(v * static_cast<double>(range) / 128.0);
}

/// The portamento time of controller 5, in seconds per semitone.
float PortamentoTime(int v) {
  if (v == 0) return 0.0f;
  const double x = v;
  return static_cast<float>(
      x * (0.003362591 + x * (-0.0002770453 + x * (8.322291e-06 + x * (-9.972381e-08 + x * 4.31112e-10)))));
}

}  // namespace

void TSynthEngine::ControlChange(int channel, int controller, int value) {
  channel &= 0x0F;
  controller &= 0x7F;
  CCHistory[controller].Chnl = static_cast<uint8_t>(channel);
  CCHistory[controller].Value = static_cast<uint8_t>(value);
  if (!NonModulatingControllers.Contains(static_cast<unsigned>(controller)) &&
      ApplyControllerModulators(channel, controller, value))
    return;

  // Every voice of the channel's slots whose key is down or held.
  auto forEachHeldVoice = [&](auto&& apply) {
    for (int32_t s = 0; s < NumNoteEvents; ++s) {
      TNoteEvent& slot = NoteEvents[s];
      if (slot.Chnl != channel || !HasVoices(slot) || !IsHeld(slot)) continue;
      for (int v = 0; v < slot.nWTRz; ++v) apply(slot.WTRz[v]);
    }
  };
  // Releases the channel's slots a pedal was holding, without honouring pedals.
  auto releaseHeldByPedal = [&] {
    for (int32_t s = 0; s < NumNoteEvents; ++s) {
      TNoteEvent& slot = NoteEvents[s];
      if (slot.Chnl == channel && HasVoices(slot) && slot.WKeyState == KEY_HOLD) ReleaseNote(slot, false);
    }
  };

  switch (controller) {
    case 2: {  // breath: scales the vibrato rate from 0.25 to 2 times
      const int b = RoundI32(value * 100 / 127.0);
      TrackInfo[channel].Breath = static_cast<uint8_t>(b);
      forEachHeldVoice([&](WNoteWaveRec& voice) {
        float f = voice.WiVibLFOfactor != 0
                      ? static_cast<float>(kAbsCentHz * std::pow(kCent, static_cast<double>(voice.WiVibLFOfactor)))
                      : static_cast<float>(kAbsCentHz);
        if (b != 43) f = static_cast<float>(f * (b * 0.0175 + 0.25));
        voice.WVibLFOfactor = RoundU32(f * kLfoPeriodPhase / std::max<uint32_t>(samplesPerSec, 1));
      });
      break;
    }
    case 5:
      CPortaTime[channel] = PortamentoTime(value);
      break;
    case 7:
      SetChannelRamp(CVolume[channel], value, value * value * kSquare127, channel);
      break;
    case 8:
    case 10:
      SetChannelPan(channel, value, false);
      break;
    case 11:
      SetChannelRamp(CExpression[channel], value, value * value * kSquare127, channel);
      break;
    case 64:
      if (value >= 64) {
        CHoldPedal[channel] = true;
      } else if (CHoldPedal[channel]) {
        CHoldPedal[channel] = false;
        releaseHeldByPedal();
      }
      break;
    case 65:
      CPortamento[channel] = value >= 64;
      break;
    case 68:
      CLegato[channel] = value >= 64;
      if (!CLegato[channel]) {
        releaseHeldByPedal();
      }
      break;
    case 72:
      CReleaseTime[channel] = ControllerToRange(value, -12000, 20000);
      forEachHeldVoice([&](WNoteWaveRec& voice) { SetVoiceRelease(voice, CReleaseTime[channel], 0); });
      break;
    case 73:
      CAttackTime[channel] = ControllerToRange(value, -12000, 20000);
      break;
    case 74:
      CBrightness[channel] = ControllerToRange(value, 1500, 12008);
      forEachHeldVoice([&](WNoteWaveRec& voice) { SetVoiceFilterFc(voice, CBrightness[channel], 0); });
      break;
    case 75:
      CFilterRes[channel] = ControllerToRange(value, 0, 960);
      forEachHeldVoice([&](WNoteWaveRec& voice) { SetVoiceFilterQ(voice, CFilterRes[channel], 0); });
      break;
    case 84:
      CPortaCtrl[channel] = static_cast<uint8_t>(value);
      break;
    case 120:
    case 123:
      AllNotesOff(channel);
      break;
    case 121:
      AllControllersOff(channel);
      break;
    default:
      break;  // acts through modulators only
  }
}

void TSynthEngine::BankSelect(int channel, int controller, int value) {
  channel &= 0x0F;
  TTrackInfo& track = TrackInfo[channel];
  if (channel == kDrumChannel) value += 128;
  if (controller == 32) {
    SharedStore(track.BankLSB, value);
  } else if (controller == 0) {
    if (SharedLoad(track.BankLSB) != 0) value = SharedLoad(track.BankLSB);
    SharedStore(track.Bank, value);
    SharedStore(track.BankLSB, 0);
  }
}

void TSynthEngine::ChannelPressure(int channel, int value) {
  channel &= 0x0F;
  const int p = value == 0 ? 127 : value;
  SetChannelRamp(CChnlPress[channel], p, p / 127.0, channel);
}

void TSynthEngine::PitchWheelChange(int channel, int value) {
  channel &= 0x0F;
  CPitchWheel[channel] = static_cast<float>(value / 128.0);
  const float wheel = CPitchWheel[channel];
  const double unit = PitchWheelFactor[channel];
  for (int32_t s = 0; s < NumNoteEvents; ++s) {
    TNoteEvent& slot = NoteEvents[s];
    if (slot.Chnl != channel || !HasVoices(slot)) continue;
    for (int v = 0; v < slot.nWTRz; ++v) {
      WNoteWaveRec& voice = slot.WTRz[v];
      if (!voice.WHasSound) continue;
      // The bend applies to the voice's own increment or, while and after
      // it glides, to its glide position; its fine tune stays on top.
      float bent = static_cast<float>(GlidePosition(voice));
      double bend = 1.0;
      const int numMods = std::clamp<int32_t>(voice.numCCModulators, 0, kMaxVoiceModulators);
      for (int k = 0; k < numMods; ++k) {
        const TCCModulator* mod = voice.CCModulators[k];
        if (!mod || mod->Source1 != msPitchWheel || mod->GenOp != kGenFineTune) continue;
        const float e = static_cast<float>(ModulatorValue(mod->Curve1, mod->Amount, wheel) * unit);
        if (e == 0.0f) continue;
        const double f = std::pow(kCent, static_cast<double>(e));
        bent = static_cast<float>(bent * f);
        bend *= f;
      }
      if (!std::isfinite(bent)) {
        LogStr("?");
        return;
      }
      SetPitchFactors(voice, bent, bend, PitchFactor(voice.WTuneFactor));
    }
  }
}

bool TSynthEngine::ApplyControllerModulators(int channel, int controller, int value) {
  const float x = static_cast<float>(value / 128.0);
  const unsigned source = static_cast<unsigned>(controller) + msController;
  bool matched = false;
  int32_t amounts[kModAmounts];
  for (int32_t s = 0; s < NumNoteEvents; ++s) {
    TNoteEvent& slot = NoteEvents[s];
    if (slot.Chnl != channel || !HasVoices(slot)) continue;
    for (int v = 0; v < slot.nWTRz; ++v) {
      WNoteWaveRec& voice = slot.WTRz[v];
      if (!voice.WHasSound) continue;
      std::fill(std::begin(amounts), std::end(amounts), 0);
      const int numMods = std::clamp<int32_t>(voice.numCCModulators, 0, kMaxVoiceModulators);
      bool tunes = false;
      for (int k = 0; k < numMods; ++k) {
        const TCCModulator* mod = voice.CCModulators[k];
        if (!mod || mod->Source1 != source) continue;
        matched = true;
        tunes = tunes || mod->GenOp == kGenFineTune;
        const int32_t amount = AddSecondarySource(mod->Amount, *mod, channel);
        amounts[k] = ModulatorValue(mod->Curve1, amount, x);
      }
      const float pitch = voice.WShiftFactorPW;
      ApplyModulators(amounts, voice, channel);
      if (tunes) {
        // The controller's fine tune replaces its earlier factor on top of
        // the bent glide position instead of compounding with it.
        const double bend = PitchFactor(voice.WBendFactor);
        const float bent = static_cast<float>(GlidePosition(voice) * bend);
        SetPitchFactors(voice, bent, bend, FineTuneFactor(voice, amounts, numMods, PitchWheelFactor[channel]));
      } else {
        voice.WShiftFactorPW = pitch;
      }
    }
    // A controller-driven attenuation reaches the renderer's gains at once.
    ApplyAftertouch(slot);
  }
  return matched;
}

void TSynthEngine::SetChannelRamp(TCtrlRamp& ramp, int raw, double factor, int channel) {
  if (channel < 0) ramp.Immediate = true;
  if (ramp.Immediate) {
    ramp.Ramping = false;
    ramp.Raw = static_cast<uint8_t>(raw);
    ramp.Value = static_cast<float>(factor);
    if (channel >= 0) ramp.Immediate = false;
    return;
  }
  if (ramp.Raw == raw) return;
  bool sounding = false;
  for (int32_t s = 0; s < NumNoteEvents && !sounding; ++s)
    sounding = NoteEvents[s].Chnl == channel && HasVoices(NoteEvents[s]);
  ramp.Raw = static_cast<uint8_t>(raw);
  if (sounding) {
    const float diff = static_cast<float>(ramp.Value - factor);
    ramp.Steps = static_cast<int16_t>(std::abs(RoundI32(diff / kRampStep)));
    ramp.StepIx = 2;
    ramp.Ramping = ramp.Steps > 1;
    if (ramp.Ramping) {
      ramp.Step = static_cast<float>(static_cast<double>(diff) / ramp.Steps);
      ramp.Value = static_cast<float>(static_cast<double>(ramp.Value) - ramp.Step);
    } else {
      ramp.Value = static_cast<float>(factor);
    }
  } else {
    ramp.Ramping = false;
    ramp.Value = static_cast<float>(factor);
  }
}

void TSynthEngine::SetChannelPan(int channel, int raw, bool immediate) {
  if (channel < 0) return;
  channel &= 0x0F;
  TPanRamp& pan = CPan[channel];
  const float p = static_cast<float>((raw - 64) * kPanUnit);
  if (immediate) pan.Immediate = true;
  if (pan.Immediate) {
    pan.Ramping = false;
    pan.Raw = static_cast<uint8_t>(raw);
    pan.Value = p;
    if (!immediate) pan.Immediate = false;
  } else {
    if (pan.Raw == raw) return;
    bool sounding = false;
    for (int32_t s = 0; s < NumNoteEvents && !sounding; ++s)
      sounding = NoteEvents[s].Chnl == channel && HasVoices(NoteEvents[s]);
    pan.Raw = static_cast<uint8_t>(raw);
    if (sounding) {
      const float diff = static_cast<float>(static_cast<double>(pan.Value) - p);
      pan.Steps = static_cast<int16_t>(std::abs(RoundI32(diff / kRampStep)));
      pan.StepIx = 2;
      pan.Ramping = pan.Steps > 1;
      if (pan.Ramping) {
        pan.Step = static_cast<float>(static_cast<double>(diff) / pan.Steps);
        pan.Value = static_cast<float>(static_cast<double>(pan.Value) - pan.Step);
      } else {
        pan.Value = p;
      }
    } else {
      pan.Ramping = false;
      pan.Value = p;
    }
  }
  pan.Left = static_cast<float>(0.5 - pan.Value);
  pan.Right = static_cast<float>(1.0 - pan.Left);
}

void TSynthEngine::AllControllersOff(int chnl) {
  const int first = chnl < 0 ? 0 : (chnl & 0x0F);
  const int last = chnl < 0 ? kNumChannels - 1 : first;
  for (int ch = first; ch <= last; ++ch) {
    PortaNotes[ch] = 0;
    CReleaseTime[ch] = kUnset;
    CAttackTime[ch] = kUnset;
    CBrightness[ch] = kUnset;
    CFilterRes[ch] = kUnset;
    SetChannelRamp(CChnlPress[ch], 120, 1.0, -1);
    SetChannelRamp(CExpression[ch], 120, 1.0, -1);
    SetChannelRamp(CVolume[ch], 120, 1.0, -1);
    SetChannelPan(ch, 64, true);
    CHoldPedal[ch] = false;
    CLegato[ch] = false;
    PitchWheelFactor[ch] = static_cast<float>(static_cast<double>(static_cast<float>(1.0 / 127)) * 2.0);
    CPitchWheel[ch] = 0.0f;
    std::fill(std::begin(CAftertouch[ch]), std::end(CAftertouch[ch]), 1.0f);
    CPortamento[ch] = false;
    CPortaTime[ch] = 0.0f;
    CPortaCtrl[ch] = 0;
  }
  for (TCCHistoryEntry& entry : CCHistory) entry.Chnl = 255;
}

void TSynthEngine::AllNotesOff(int chnl) {
  Exchange.WaitRenderIdle(1000);
  for (int32_t s = 0; s < NumNoteEvents; ++s) {
    TNoteEvent& slot = NoteEvents[s];
    if (chnl >= 0 && slot.Chnl != chnl) continue;
    // The cut starts now: a release still waiting for its note-off's frame
    // does not hold it back.
    slot.StartOff = 0;
    CutNote(slot);
  }
  if (chnl < 0)
    std::fill(std::begin(PortaNotes), std::end(PortaNotes), uint8_t{0});
  else
    PortaNotes[chnl & 0x0F] = 0;
}

RPresetData* TSynthEngine::Find_Preset1(int track, int bank, int preset) {
  TSf2Riff* riff = Module().CurrentBank.load();
  if (!riff) return nullptr;
  auto lookup = [riff](int b, int p) {
    return riff->GetRPresetData(static_cast<uint16_t>(b), static_cast<uint16_t>(p), false);
  };
  RPresetData* found = lookup(bank, preset);
  if (!found && bank > 128) {
    bank = 128;
    found = lookup(bank, preset);
  }
  if (!found) {
    if (track != kDrumChannel) {
      if (bank > 0) found = lookup(0, preset);
    } else {
      found = lookup(bank, 0);
    }
  }
  if (found && track >= 0 && track < kNumChannels) {
    SharedStore(TrackInfo[track].Bank, found->Bank);
    SharedStore(TrackInfo[track].Program, found->Preset);
  }
  return found;
}

}  // namespace vstklm
