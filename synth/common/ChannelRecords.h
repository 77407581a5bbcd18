// Per-channel state records of the synthesis engine.
#pragma once

#include <atomic>
#include <cstdint>

#include "synth/common/EngineLimits.h"

namespace vstklm {

struct RPresetData;

/// One ramped channel controller (volume, expression, channel pressure):
/// the current factor and the per-frame ramp towards a new value.
struct TCtrlRamp {
  float Value;      ///< current factor
  float Step;       ///< amount subtracted per frame while ramping
  uint8_t Raw;      ///< raw controller value last set
  bool Ramping;     ///< a ramp is in progress
  bool Immediate;   ///< the next set is applied without a ramp
  int16_t Steps;    ///< number of ramp steps
  uint16_t StepIx;  ///< ramp step counter
};

/// The ramped pan of a channel with its left and right gains.
struct TPanRamp {
  float Value;  ///< pan position, -64/127 .. 63/127
  float Step;
  float Left;   ///< left gain
  float Right;  ///< right gain
  uint8_t Raw;
  bool Ramping;
  bool Immediate;
  int16_t Steps;
  uint16_t StepIx;
};

/// Bank, program, breath and current preset of one MIDI channel.
struct TTrackInfo {
  uint8_t BankLSB;      ///< pending bank-select LSB, 0 = none
  uint8_t Bank;         ///< 0..255, drum banks 128 and up
  uint8_t Program;
  uint8_t Breath;       ///< breath controller scaled to 0..100
  RPresetData* Preset;  ///< current preset; null = none
};

/// Reads a channel field that another thread may write at the same time
/// (bank, program and preset of `TTrackInfo`: the processing thread changes
/// them on bank select and program change, the host's other threads read
/// them for program names and change them in a bank switch).
template <typename T>
inline T SharedLoad(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
/// Writes such a field.
template <typename T, typename V>
inline void SharedStore(T& field, V value) {
  std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}

/// The channel that last sent one controller number, and its value.
struct TCCHistoryEntry {
  uint8_t Chnl;   ///< 255 = none
  uint8_t Value;
};

/// The state of one MIDI channel: its bank, program and preset, its
/// controllers (reset values: AllControllersOff) and its portamento.
struct TChannelState {
  TTrackInfo TrackInfo;
  float CPitchWheel;       ///< wheel position -1 .. 1 (the most significant 7 bits)
  float PitchWheelFactor;  ///< cents per unit of a pitch-wheel modulator
  TCtrlRamp CVolume;
  TCtrlRamp CExpression;
  TCtrlRamp CChnlPress;
  TPanRamp CPan;
  int32_t CReleaseTime;  ///< release override in timecents; kUnsetOverride when none
  int32_t CAttackTime;   ///< attack override in timecents
  int32_t CBrightness;   ///< cutoff override in absolute cents
  int32_t CFilterRes;    ///< resonance override in centibels
  float CAftertouch[128];  ///< polyphonic pressure gain per key
  bool CHoldPedal;
  bool CLegato;
  bool CPortamento;
  float CPortaTime;    ///< seconds per semitone
  uint8_t CPortaCtrl;  ///< the key of controller 84 for the next note (0 = none)
  uint8_t PortaNotes;  ///< the last key played or released (0 = none)
};

/// An override (release, attack, brightness, resonance) no controller set.
constexpr int32_t kUnsetOverride = -2147483647 - 1;

}  // namespace vstklm
