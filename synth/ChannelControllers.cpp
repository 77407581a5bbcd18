#include "synth/ChannelControllers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/Log.h"
#include "soundfont/DefaultModulators.h"
#include "soundfont/Sf2Riff.h"
#include "synth/EngineMath.h"
#include "synth/VoicePitch.h"

namespace vstklm {

namespace {

/// Ramps move by about this much per frame.
constexpr double kRampStep = 0.004;
constexpr double kPanUnit = 0.007874015748031496;  // 1 / 127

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

void TChannelControllers::ControlChange(int channel, int controller, int value) {
  channel &= 0x0F;
  controller &= 0x7F;
  TChannelState& ch = Channels[channel];
  Channels.CCHistory[controller].Chnl = static_cast<uint8_t>(channel);
  Channels.CCHistory[controller].Value = static_cast<uint8_t>(value);
  if (!NonModulatingControllers.Contains(static_cast<unsigned>(controller)) &&
      ApplyControllerModulators(channel, controller, value))
    return;

  // Every voice of the channel's slots whose key is down or held.
  auto forEachHeldVoice = [&](auto&& apply) {
    Slots.ForChannelSlots(channel, [&](TNoteEvent& slot) {
      if (TNoteSlots::IsHeld(slot))
        for (int v = 0; v < slot.nWTRz; ++v) apply(slot.WTRz[v]);
      return true;
    });
  };
  // Releases the channel's slots a pedal was holding, without honouring pedals.
  auto releaseHeldByPedal = [&] {
    Slots.ForChannelSlots(channel, [&](TNoteEvent& slot) {
      if (slot.WKeyState == KEY_HOLD) Scheduler.ReleaseNote(slot, false);
      return true;
    });
  };

  switch (controller) {
    case 2: {  // breath: scales the vibrato rate from 0.25 to 2 times
      const int b = RoundI32(value * 100 / 127.0);
      ch.TrackInfo.Breath = static_cast<uint8_t>(b);
      forEachHeldVoice([&](WNoteWaveRec& voice) {
        float f = voice.WiVibLFOfactor != 0
                      ? static_cast<float>(kAbsCentHz * std::pow(kCent, static_cast<double>(voice.WiVibLFOfactor)))
                      : static_cast<float>(kAbsCentHz);
        if (b != 43) f = static_cast<float>(f * (b * 0.0175 + 0.25));
        voice.WVibLFOfactor = RoundU32(f * kLfoPeriodPhase / std::max<uint32_t>(Rate.samplesPerSec, 1));
      });
      break;
    }
    case 5:
      ch.CPortaTime = PortamentoTime(value);
      break;
    case 7:
      SetChannelRamp(ch.CVolume, value, value * value * kSquare127, channel);
      break;
    case 8:
    case 10:
      SetChannelPan(channel, value, false);
      break;
    case 11:
      SetChannelRamp(ch.CExpression, value, value * value * kSquare127, channel);
      break;
    case 64:
      if (value >= 64) {
        ch.CHoldPedal = true;
      } else if (ch.CHoldPedal) {
        ch.CHoldPedal = false;
        releaseHeldByPedal();
      }
      break;
    case 65:
      ch.CPortamento = value >= 64;
      break;
    case 68:
      ch.CLegato = value >= 64;
      if (!ch.CLegato) {
        releaseHeldByPedal();
      }
      break;
    case 72:
      ch.CReleaseTime = ControllerToRange(value, -12000, 20000);
      forEachHeldVoice([&](WNoteWaveRec& voice) { Setters.SetVoiceRelease(voice, ch.CReleaseTime, 0); });
      break;
    case 73:
      ch.CAttackTime = ControllerToRange(value, -12000, 20000);
      break;
    case 74:
      ch.CBrightness = ControllerToRange(value, 1500, 12008);
      forEachHeldVoice([&](WNoteWaveRec& voice) { Setters.SetVoiceFilterFc(voice, ch.CBrightness, 0); });
      break;
    case 75:
      ch.CFilterRes = ControllerToRange(value, 0, 960);
      forEachHeldVoice([&](WNoteWaveRec& voice) { Setters.SetVoiceFilterQ(voice, ch.CFilterRes, 0); });
      break;
    case 84:
      ch.CPortaCtrl = static_cast<uint8_t>(value);
      break;
    case 120:
    case 123:
      Scheduler.AllNotesOff(channel);
      break;
    case 121:
      AllControllersOff(channel);
      break;
    default:
      break;  // acts through modulators only
  }
}

void TChannelControllers::BankSelect(int channel, int controller, int value) {
  channel &= 0x0F;
  TTrackInfo& track = Channels[channel].TrackInfo;
  if (channel == kDrumChannel) value += 128;
  if (controller == 32) {
    SharedStore(track.BankLSB, value);
  } else if (controller == 0) {
    if (SharedLoad(track.BankLSB) != 0) value = SharedLoad(track.BankLSB);
    SharedStore(track.Bank, value);
    SharedStore(track.BankLSB, 0);
  }
}

void TChannelControllers::ChannelPressure(int channel, int value) {
  channel &= 0x0F;
  const int p = value == 0 ? 127 : value;
  SetChannelRamp(Channels[channel].CChnlPress, p, p / 127.0, channel);
}

void TChannelControllers::PitchWheelChange(int channel, int value) {
  channel &= 0x0F;
  TChannelState& ch = Channels[channel];
  ch.CPitchWheel = static_cast<float>(value / 128.0);
  const float wheel = ch.CPitchWheel;
  const double unit = ch.PitchWheelFactor;
  Slots.ForChannelSlots(channel, [&](TNoteEvent& slot) {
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
        if (!mod || mod->Source1 != msPitchWheel || mod->GenOp != sfgen::fineTune) continue;
        const float e = static_cast<float>(TModulators::ModulatorValue(mod->Curve1, mod->Amount, wheel) * unit);
        if (e == 0.0f) continue;
        const double f = std::pow(kCent, static_cast<double>(e));
        bent = static_cast<float>(bent * f);
        bend *= f;
      }
      if (!std::isfinite(bent)) {
        LogStr("?");
        return false;
      }
      SetPitchFactors(voice, bent, bend, PitchFactor(voice.WTuneFactor));
    }
    return true;
  });
}

bool TChannelControllers::ApplyControllerModulators(int channel, int controller, int value) {
  const float x = static_cast<float>(value / 128.0);
  const unsigned source = static_cast<unsigned>(controller) + msController;
  bool matched = false;
  int32_t amounts[kModAmounts];
  const float wheelFactor = Channels[channel].PitchWheelFactor;
  Slots.ForChannelSlots(channel, [&](TNoteEvent& slot) {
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
        tunes = tunes || mod->GenOp == sfgen::fineTune;
        const int32_t amount = Modulators.AddSecondarySource(mod->Amount, *mod, channel);
        amounts[k] = TModulators::ModulatorValue(mod->Curve1, amount, x);
      }
      const float pitch = voice.WShiftFactorPW;
      Modulators.ApplyModulators(amounts, voice, wheelFactor);
      if (tunes) {
        // The controller's fine tune replaces its earlier factor on top of
        // the bent glide position instead of compounding with it.
        const double bend = PitchFactor(voice.WBendFactor);
        const float bent = static_cast<float>(GlidePosition(voice) * bend);
        SetPitchFactors(voice, bent, bend, FineTuneFactor(voice, amounts, numMods, wheelFactor));
      } else {
        voice.WShiftFactorPW = pitch;
      }
    }
    // A controller-driven attenuation reaches the renderer's gains at once.
    Scheduler.ApplyAftertouch(slot);
    return true;
  });
  return matched;
}

// A controller's ramp and the pan's share one rule: an immediate set takes
// the new value at once (and ends the immediate mode unless it is asked
// for again); otherwise a new raw value ramps there in steps of kRampStep
// while the channel sounds, else takes it at once.
template <typename Ramp>
void TChannelControllers::RampTo(Ramp& ramp, int raw, double factor, int channel, bool immediate) {
  if (immediate) ramp.Immediate = true;
  if (ramp.Immediate) {
    ramp.Ramping = false;
    ramp.Raw = static_cast<uint8_t>(raw);
    ramp.Value = static_cast<float>(factor);
    if (!immediate) ramp.Immediate = false;
    return;
  }
  if (ramp.Raw == raw) return;
  const bool sounding = Slots.ChannelSounds(channel);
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

void TChannelControllers::SetChannelRamp(TCtrlRamp& ramp, int raw, double factor, int channel) {
  RampTo(ramp, raw, factor, channel, channel < 0);
}

void TChannelControllers::SetChannelPan(int channel, int raw, bool immediate) {
  if (channel < 0) return;
  channel &= 0x0F;
  TPanRamp& pan = Channels[channel].CPan;
  const float p = static_cast<float>((raw - 64) * kPanUnit);
  RampTo(pan, raw, p, channel, immediate);
  pan.Left = static_cast<float>(0.5 - pan.Value);
  pan.Right = static_cast<float>(1.0 - pan.Left);
}

void TChannelControllers::AllControllersOff(int chnl) {
  const int first = chnl < 0 ? 0 : (chnl & 0x0F);
  const int last = chnl < 0 ? kNumChannels - 1 : first;
  for (int c = first; c <= last; ++c) {
    TChannelState& ch = Channels[c];
    ch.PortaNotes = 0;
    ch.CReleaseTime = kUnsetOverride;
    ch.CAttackTime = kUnsetOverride;
    ch.CBrightness = kUnsetOverride;
    ch.CFilterRes = kUnsetOverride;
    SetChannelRamp(ch.CChnlPress, 120, 1.0, -1);
    SetChannelRamp(ch.CExpression, 120, 1.0, -1);
    SetChannelRamp(ch.CVolume, 120, 1.0, -1);
    SetChannelPan(c, 64, true);
    ch.CHoldPedal = false;
    ch.CLegato = false;
    ch.PitchWheelFactor = static_cast<float>(static_cast<double>(static_cast<float>(1.0 / 127)) * 2.0);
    ch.CPitchWheel = 0.0f;
    std::fill(std::begin(ch.CAftertouch), std::end(ch.CAftertouch), 1.0f);
    ch.CPortamento = false;
    ch.CPortaTime = 0.0f;
    ch.CPortaCtrl = 0;
  }
  for (TCCHistoryEntry& entry : Channels.CCHistory) entry.Chnl = 255;
}

RPresetData* TChannelControllers::Find_Preset1(int track, int bank, int preset) {
  TSf2Riff* riff = Owner.CurrentBank();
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
    SharedStore(Channels[track].TrackInfo.Bank, found->Bank);
    SharedStore(Channels[track].TrackInfo.Program, found->Preset);
  }
  return found;
}

void TChannelControllers::ProgramChange(int channel, int program) {
  channel &= 0x0F;
  TTrackInfo& track = Channels[channel].TrackInfo;
  if (SharedLoad(track.BankLSB) > 0) {
    SharedStore(track.Bank, SharedLoad(track.BankLSB));
    SharedStore(track.BankLSB, 0);
  }
  SharedStore(track.Program, program);
  // The current preset is compared and exchanged only while no block
  // renders and no other exchange runs; past the time limit the channel
  // keeps its preset.
  if (Exchange.BeginExchange(1000)) {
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
    Exchange.EndExchange();
  }
  Owner.ShowPreset(channel);
}

}  // namespace vstklm
