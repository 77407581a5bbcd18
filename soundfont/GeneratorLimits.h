// Limits and defaults of the 59 SoundFont 2 generators, shared by the bank
// loader and the synthesis engine.
#pragma once

#include <cstdint>

namespace vstklm {

/// Number of generator slots of a zone: generator numbers 0 to 58.
constexpr int kGenSlots = 59;

/// SoundFont 2 generator numbers the bank and the engine refer to by name.
namespace sfgen {
constexpr uint8_t startAddrsOffset = 0;
constexpr uint8_t endAddrsOffset = 1;
constexpr uint8_t startloopAddrsOffset = 2;
constexpr uint8_t endloopAddrsOffset = 3;
constexpr uint8_t startAddrsCoarseOffset = 4;
constexpr uint8_t modLfoToPitch = 5;
constexpr uint8_t vibLfoToPitch = 6;
constexpr uint8_t modEnvToPitch = 7;
constexpr uint8_t initialFilterFc = 8;
constexpr uint8_t initialFilterQ = 9;
constexpr uint8_t modLfoToFilterFc = 10;
constexpr uint8_t modEnvToFilterFc = 11;
constexpr uint8_t endAddrsCoarseOffset = 12;
constexpr uint8_t modLfoToVolume = 13;
constexpr uint8_t chorusEffectsSend = 15;
constexpr uint8_t reverbEffectsSend = 16;
constexpr uint8_t pan = 17;
constexpr uint8_t playSampleToEnd = 20;  ///< private: 1 = ignore the loop
constexpr uint8_t delayModLFO = 21;
constexpr uint8_t freqModLFO = 22;
constexpr uint8_t delayVibLFO = 23;
constexpr uint8_t freqVibLFO = 24;
constexpr uint8_t delayModEnv = 25;
constexpr uint8_t attackModEnv = 26;
constexpr uint8_t holdModEnv = 27;
constexpr uint8_t decayModEnv = 28;
constexpr uint8_t sustainModEnv = 29;
constexpr uint8_t releaseModEnv = 30;
constexpr uint8_t keynumToModEnvHold = 31;
constexpr uint8_t keynumToModEnvDecay = 32;
constexpr uint8_t delayVolEnv = 33;
constexpr uint8_t attackVolEnv = 34;
constexpr uint8_t holdVolEnv = 35;
constexpr uint8_t decayVolEnv = 36;
constexpr uint8_t sustainVolEnv = 37;
constexpr uint8_t releaseVolEnv = 38;
constexpr uint8_t keynumToVolEnvHold = 39;
constexpr uint8_t keynumToVolEnvDecay = 40;
constexpr uint8_t instrument = 41;
constexpr uint8_t keyRange = 43;
constexpr uint8_t velRange = 44;
constexpr uint8_t startloopAddrsCoarseOffset = 45;
constexpr uint8_t keynum = 46;
constexpr uint8_t velocity = 47;
constexpr uint8_t initialAttenuation = 48;
constexpr uint8_t endloopAddrsCoarseOffset = 50;
constexpr uint8_t coarseTune = 51;
constexpr uint8_t fineTune = 52;
constexpr uint8_t sampleID = 53;
constexpr uint8_t sampleModes = 54;
constexpr uint8_t scaleTuning = 56;
constexpr uint8_t exclusiveClass = 57;
constexpr uint8_t overridingRootKey = 58;
}  // namespace sfgen

/// Minimum, maximum and default of one generator, in its own unit.
struct TGeneratorLimit {
  int16_t Min;
  int16_t Max;
  int16_t Default;
};

/// The full range of a key or velocity range generator: low byte 0, high
/// byte 127.
constexpr int16_t kFullRange = 32512;

/// One row per generator number 0 to 58.
inline constexpr TGeneratorLimit GeneratorLimits[kGenSlots] = {
    {-32768, 32767, 0},       // 0 startAddrsOffset
    {-32768, 32767, 0},       // 1 endAddrsOffset
    {-32768, 32767, 0},       // 2 startloopAddrsOffset
    {-32768, 32767, 0},       // 3 endloopAddrsOffset
    {0, 32767, 0},            // 4 startAddrsCoarseOffset
    {-12000, 12000, 0},       // 5 modLfoToPitch
    {-12000, 12000, 0},       // 6 vibLfoToPitch
    {-12000, 12000, 0},       // 7 modEnvToPitch
    {1500, 13508, 13508},     // 8 initialFilterFc
    {0, 960, 0},              // 9 initialFilterQ
    {-12000, 12000, 0},       // 10 modLfoToFilterFc
    {-12000, 12000, 0},       // 11 modEnvToFilterFc
    {-32768, 32767, 0},       // 12 endAddrsCoarseOffset
    {-960, 960, 0},           // 13 modLfoToVolume
    {-960, 960, 0},           // 14 (unassigned)
    {0, 1000, 0},             // 15 chorusEffectsSend
    {0, 1000, 0},             // 16 reverbEffectsSend
    {-500, 500, 0},           // 17 pan
    {0, 0, 0},                // 18 (unused)
    {0, 0, 0},                // 19 (unused)
    {0, 1, 0},                // 20 play the sample to its end
    {-12000, 5000, -12000},   // 21 delayModLFO
    {-16000, 4500, 0},        // 22 freqModLFO
    {-12000, 5000, -12000},   // 23 delayVibLFO
    {-16000, 4500, 0},        // 24 freqVibLFO
    {-12000, 5000, -12000},   // 25 delayModEnv
    {-12000, 8000, -12000},   // 26 attackModEnv
    {-12000, 5000, -12000},   // 27 holdModEnv
    {-12000, 8000, -12000},   // 28 decayModEnv
    {0, 1000, 0},             // 29 sustainModEnv
    {-12000, 8000, -12000},   // 30 releaseModEnv
    {-1200, 1200, 0},         // 31 keynumToModEnvHold
    {-1200, 1200, 0},         // 32 keynumToModEnvDecay
    {-12000, 5000, -12000},   // 33 delayVolEnv
    {-12000, 8000, -12000},   // 34 attackVolEnv
    {-12000, 5000, -12000},   // 35 holdVolEnv
    {-12000, 8000, -12000},   // 36 decayVolEnv
    {0, 1440, 0},             // 37 sustainVolEnv
    {-12000, 8000, -12000},   // 38 releaseVolEnv
    {-1200, 1200, 0},         // 39 keynumToVolEnvHold
    {-1200, 1200, 0},         // 40 keynumToVolEnvDecay
    {0, 0, 0},                // 41 instrument
    {0, 0, 0},                // 42 (reserved)
    {0, 127, kFullRange},     // 43 keyRange
    {0, 127, kFullRange},     // 44 velRange
    {-32768, 32767, 0},       // 45 startloopAddrsCoarseOffset
    {0, 127, 0},              // 46 keynum
    {0, 127, 0},              // 47 velocity
    {0, 1440, 0},             // 48 initialAttenuation
    {0, 0, 0},                // 49 (reserved)
    {-32768, 32767, 0},       // 50 endloopAddrsCoarseOffset
    {-120, 120, 0},           // 51 coarseTune
    {-99, 99, 0},             // 52 fineTune
    {0, 0, 0},                // 53 sampleID
    {0, 0, -1},               // 54 sampleModes
    {0, 0, 0},                // 55 (reserved)
    {0, 1200, 100},           // 56 scaleTuning
    {0, 127, 0},              // 57 exclusiveClass
    {0, 127, -1},             // 58 overridingRootKey
};

/// Absolute-cent generators (reference 8.176 Hz), quantised at load.
constexpr bool IsFrequencyGenerator(unsigned gen) {
  return gen == 8 || gen == 22 || gen == 24;
}

/// Timecent generators (reference 1 s), quantised at load. The sustain
/// generators 29 and 37 are levels, not times.
constexpr bool IsTimeGenerator(unsigned gen) {
  switch (gen) {
    case 21: case 23: case 25: case 26: case 27: case 28: case 30:
    case 33: case 34: case 35: case 36: case 38:
      return true;
    default:
      return false;
  }
}

/// Loop address offsets; an instrument zone drops them when they are 0.
constexpr bool IsLoopOffsetGenerator(unsigned gen) {
  return gen == 2 || gen == 3 || gen == 45 || gen == 50;
}

}  // namespace vstklm
