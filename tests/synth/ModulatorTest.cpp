#include <gtest/gtest.h>

#include <cmath>

#include "SynthTestMain.h"
#include "synth/GenLimits.h"

namespace vstklm {
namespace {

struct CurveCase {
  uint8_t curve;
  int32_t amount;
  float x;
  int32_t expected;
};

TEST(ModulatorValueTest, EveryCurveAtItsTellingInputs) {
  const CurveCase cases[] = {
      {0, 100, 0.5f, 50},       {0, 3, 0.5f, 2},          {0, 1, 0.5f, 0},  // halves to even
      {1, -2400, 0.5f, -1200},  {1, 100, 0.25f, 75},
      {2, 100, 0.75f, 50},      {2, 12700, 0.0f, -12700}, {3, 100, 0.75f, -50},
      {4, 1000, 127.0f / 128, 873}, {4, 1000, 1.0f, 1000}, {4, 1000, 0.0f, 0},
      {5, 960, 0.5f, 120},      {5, 960, 127.0f / 128, 1}, {5, 960, 1.0f / 128, 838},
      {5, 960, 0.0f, 960},      {5, 960, 1.0f, 0},
      {6, 1000, 0.5f, 0},       {6, 1000, 0.75f, 265},    {6, 1000, 1.0f, 1000},
      {6, 1000, 0.0f, -1000},   {7, 1000, 0.75f, -265},   {7, 1000, 0.0f, 1000},
      {8, 1000, 0.5f, 860},     {8, 1000, 1.0f, 1000},    {8, 1000, 0.0f, 0},
      {9, 1000, 0.5f, 735},     {9, 1000, 0.0f, 1000},    {9, 1000, 1.0f, 0},
      {10, 1000, 0.75f, 860},   {10, 1000, 0.5f, 0},      {11, 1000, 0.75f, -860},
      {12, 100, 0.5f, 0},       {12, 100, 65.0f / 128, 100},
      {13, 100, 0.5f, 100},     {13, 100, 65.0f / 128, 0},
      {14, 100, 0.5f, -100},    {14, 100, 65.0f / 128, 100},
      {15, 100, 0.5f, 100},     {15, 100, 65.0f / 128, -100},
      {16, 100, 0.25f, 25},     {255, 100, 0.75f, 75},  // unknown codes pass x through
  };
  test::EnsureTables();
  for (const CurveCase& c : cases) {
    EXPECT_EQ(TModulators::ModulatorValue(c.curve, c.amount, c.x), c.expected)
        << "curve " << int(c.curve) << " amount " << c.amount << " x " << c.x;
  }
  for (int curve = 0; curve < 17; ++curve)
    EXPECT_EQ(TModulators::ModulatorValue(static_cast<uint8_t>(curve), 0, 0.3f), 0) << curve;
}

TEST(ClampGenTest, LimitsToTheGeneratorRange) {
  int32_t v = 20000;
  ClampGen(8, v);
  EXPECT_EQ(v, 13508);
  v = 0;
  ClampGen(8, v);
  EXPECT_EQ(v, 1500);
  v = -20000;
  ClampGen(21, v);
  EXPECT_EQ(v, -12000);
  v = 6000;
  ClampGen(21, v);
  EXPECT_EQ(v, 5000);
  v = 1000;
  ClampGen(37, v);
  EXPECT_EQ(v, 1000);
}

/// A voice as construction leaves it before the modulator passes: rows of
/// the filter tables set, cutoff 13508, no resonance.
WNoteWaveRec BaseVoice(TSynthEngine& e) {
  WNoteWaveRec v = {};
  v.WFilterFc = v.WFilterFc0 = 13508;
  v.WFilter_c = e.FilterTables.RowC(0);
  v.WFilter_r = e.FilterTables.RowR(0);
  v.WlpFilter.Gain = 1.0f;
  v.WShiftFactorPW = v.WShiftFactor0 = 1.0f;
  v.WAttenuation0 = v.WAttenuation = 1.0f;
  return v;
}

class SetterTest : public ::testing::Test {
 protected:
  std::unique_ptr<test::TBareEngine> E = test::MakeEngine(44100);
};

TEST_F(SetterTest, FilterCutoffAndResonance) {
  WNoteWaveRec v = BaseVoice(*E);
  EXPECT_EQ(E->Setters.SetVoiceFilterFc(v, -1200, 13508), 12308);
  EXPECT_EQ(v.WFilterFc, 12308);
  EXPECT_EQ(v.WFilterFcNew, 12308);
  EXPECT_TRUE(v.WlpFilter.defined);
  EXPECT_EQ(v.WlpFilter.c, E->FilterTables.RowC(0)[12308 - 1500]);
  EXPECT_EQ(E->Setters.SetVoiceFilterFc(v, 900, 13000), 13508);  // clamped
  EXPECT_FALSE(v.WlpFilter.defined);

  EXPECT_EQ(E->Setters.SetVoiceFilterQ(v, 255, 0), 25);  // answers the row
  EXPECT_EQ(v.WlpFilterQ, 255);
  EXPECT_EQ(v.WFilter_c, E->FilterTables.RowC(25));
  EXPECT_EQ(v.WFilter_r, E->FilterTables.RowR(25));
  // The setter's gain uses the row (resonance div 10), not the centibels.
  EXPECT_EQ(v.WlpFilter.Gain, std::pow(1.0046f, -25.0f));
  EXPECT_EQ(v.WlpFilter.r, E->FilterTables.RowR(25)[13508 - 1500]);
  E->Setters.SetVoiceFilterQ(v, 5000, 0);
  EXPECT_EQ(v.WlpFilterQ, 960);
}

TEST_F(SetterTest, VolumeEnvelopeTimes) {
  WNoteWaveRec v = BaseVoice(*E);
  E->Setters.SetVoiceDelay(v, 0, 0);
  EXPECT_EQ(v.WVolEnv.Delay, 44100u);
  E->Setters.SetVoiceDelay(v, -12000, 0);  // under 1 ms gives no delay
  EXPECT_EQ(v.WVolEnv.Delay, 0u);
  E->Setters.SetVoiceDelay(v, -1200, 0);
  EXPECT_EQ(v.WVolEnv.Delay, 22050u);

  v.WVolEnv.Delay = 100;
  v.WVolEnv.iHold = 0;  // hold of one second
  E->Setters.SetVoiceAttack(v, 0, 0);  // one second, stepped
  EXPECT_EQ(v.WVolEnv.Attack, 100u + 44100u);
  EXPECT_EQ(v.WVolEnv.AttackStep, 88);
  EXPECT_EQ(v.WVolEnv.CountStep, 88);
  EXPECT_EQ(v.WVolEnv.AttackStepS, 0.0f);
  EXPECT_EQ(v.WVolEnv.Hold, v.WVolEnv.Attack + 44100u);  // hold follows the attack
  E->Setters.SetVoiceAttack(v, -12000, 0);  // 1 ms, linear
  EXPECT_EQ(v.WVolEnv.AttackStep, -1);
  EXPECT_EQ(v.WVolEnv.Attack, 100u + 44u);
  EXPECT_EQ(v.WVolEnv.AttackStepS, static_cast<float>(1.0 / static_cast<float>(44.1)));

  E->Setters.SetVoiceDecay(v, 7000, 0);  // 56.8 s is held at 40 s
  EXPECT_EQ(v.WVolEnv.DecayStep, 1176);
  E->Setters.SetVoiceDecay(v, -12000, 0);  // 1 ms: several curve entries per sample
  EXPECT_EQ(v.WVolEnv.DecayStep, -34);

  E->Setters.SetVoiceSustain(v, 0, 0);
  EXPECT_EQ(v.WVolEnv.Sustain, 1.0f);
  E->Setters.SetVoiceSustain(v, 200, 0);
  EXPECT_NEAR(v.WVolEnv.Sustain, 0.1, 1e-6);
  E->Setters.SetVoiceSustain(v, 1440, 0);
  EXPECT_EQ(v.WVolEnv.Sustain, 0.001f);

  E->Setters.SetVoiceRelease(v, -12000, 0);  // 0.1 s through the setter
  EXPECT_EQ(v.WVolEnv.Release, 4410u);
  EXPECT_EQ(v.WVolEnv.ReleaseStep, 2);
  E->Setters.SetVoiceRelease(v, 8000, 0);  // 101 s is held at 10 s
  EXPECT_EQ(v.WVolEnv.Release, 441000u);
  EXPECT_EQ(v.WVolEnv.ReleaseStep, 294);
  E->Setters.SetVoiceRelease(v, -11000, 0);  // 1.7 ms: not raised
  EXPECT_EQ(v.WVolEnv.Release, 77u);
  EXPECT_EQ(v.WVolEnv.ReleaseStep, -19);
}

TEST_F(SetterTest, ModulationEnvelopeAndLfos) {
  WNoteWaveRec v = BaseVoice(*E);
  E->Setters.SetModEnvSustain(v, 0, 0);
  EXPECT_EQ(v.WModEnv.Sustain, 1.0f);
  E->Setters.SetModEnvSustain(v, 250, 0);
  EXPECT_EQ(v.WModEnv.Sustain, 0.75f);
  E->Setters.SetModEnvSustain(v, 1000, 0);
  EXPECT_EQ(v.WModEnv.Sustain, 0.0f);
  E->Setters.SetModEnvDecay(v, 0, 0);
  EXPECT_EQ(v.WModEnv.DecayDec, static_cast<float>(1.0 / 44100.0));
  E->Setters.SetModEnvRelease(v, -12000, 0);
  EXPECT_EQ(v.WModEnv.Release, 4410u);
  EXPECT_EQ(v.WModEnv.ReleaseDec, static_cast<float>(1.0 / 4410.0));
  E->Setters.SetModEnvHold(v, -12000, 0);
  EXPECT_EQ(v.WModEnv.Hold, v.WModEnv.Attack);

  E->Setters.SetModLfoFreq(v, 0, 0);  // 8.176 Hz, no breath scaling
  EXPECT_EQ(v.WModLFOfactor, static_cast<uint32_t>(std::nearbyint(8.176f * 131072000.0 / 44100)));
  E->Setters.SetVibLfoFreq(v, 1200, 0);  // one octave up
  EXPECT_NEAR(v.WVibLFOfactor, 2.0 * 8.176 * 131072000.0 / 44100, 2.0);
  E->Setters.SetModLfoDelay(v, 0, 0);
  EXPECT_EQ(v.WdelayModLFO, 44100u);
  E->Setters.SetVibLfoDelay(v, -12000, 0);
  EXPECT_EQ(v.WdelayVibLFO, 0u);
  EXPECT_EQ(E->Setters.SetVibLfoDelay(v, 6000, 0), 5000);
}

TCCModulator Mod(int16_t amount, uint8_t gen, uint8_t src1, uint8_t curve1, uint8_t src2 = 0,
                 uint8_t curve2 = 0) {
  return TCCModulator{amount, gen, src1, curve1, src2, curve2};
}

TEST_F(SetterTest, VelocityKeyPassBuildsBaseValues) {
  WNoteWaveRec v = BaseVoice(*E);
  v.WiVibLFOToPitch = v.WVibLFOToPitch = 10;
  const TCCModulator mods[] = {
      Mod(960, 48, 2, 5),               // velocity -> attenuation (default)
      Mod(-2400, 8, 2, 1),              // velocity -> cutoff (default)
      Mod(100, 6, 3, 0),                // key -> vibrato depth
      Mod(50, 0, 2, 0),                 // velocity -> sample start
      Mod(1000, 36, 3, 0, 2, 0),        // key -> decay, scaled by velocity
      Mod(200, 5, 129, 0),              // controller source: not a note-on source
  };
  PCCModulator list[6];
  for (int i = 0; i < 6; ++i) list[i] = &mods[i];
  float g = 1.0f;
  int32_t start = 0;
  bool velAtt = false;
  E->Modulators.ApplyVelocityKeyModulators(list, 6, v, 64, 60, g, start, velAtt);
  EXPECT_TRUE(velAtt);
  EXPECT_NEAR(g, std::pow(10.0, -120.0 / 200.0), 1e-6);  // about 0.25
  EXPECT_EQ(v.WFilterFc, 12308);
  EXPECT_TRUE(v.WlpFilter.defined);
  EXPECT_EQ(v.WVibLFOToPitch, 10 + 47);  // round(100 * 60/128) = 47
  EXPECT_EQ(v.WiVibLFOToPitch, 57);
  EXPECT_EQ(start, 25);
  EXPECT_EQ(v.WModLFOToPitch, 0);
  // 1000 * 0.5 (velocity) = 500, * 60/128 = 234 timecents of decay.
  EXPECT_EQ(v.WVolEnv.iDecay, 234);
}

TEST_F(SetterTest, ControllerPassStartsFromTheBases) {
  WNoteWaveRec v = BaseVoice(*E);
  const TCCModulator mods[] = {
      Mod(50, 6, 129, 0),     // controller 1 -> vibrato depth
      Mod(80, 6, 130, 0),     // controller 2 -> vibrato depth
      Mod(100, 48, 135, 0),   // controller 7 -> attenuation
      Mod(500, 0, 129, 0),    // sample start: ignored at controller time
      Mod(100, 52, 14, 2),    // fine tune
      Mod(-1000, 8, 131, 0),  // cutoff
  };
  v.numCCModulators = 6;
  for (int i = 0; i < 6; ++i) v.CCModulators[i] = &mods[i];
  v.WiVibLFOToPitch = v.WVibLFOToPitch = 5;
  E->Channels[3].PitchWheelFactor = 2.0f;
  int32_t amounts[kModAmounts] = {};
  amounts[0] = 25;
  amounts[1] = 40;
  E->Modulators.ApplyModulators(amounts, v, E->Channels[3].PitchWheelFactor);
  EXPECT_EQ(v.WVibLFOToPitch, 5 + 25 + 40);
  EXPECT_EQ(v.WiVibLFOToPitch, 5);  // the base stays
  // The next evaluation with only controller 2 rebuilds from the base.
  amounts[0] = 0;
  E->Modulators.ApplyModulators(amounts, v, E->Channels[3].PitchWheelFactor);
  EXPECT_EQ(v.WVibLFOToPitch, 5 + 40);

  int32_t more[kModAmounts] = {};
  more[2] = 100;
  more[3] = 500;
  more[4] = 50;  // 50 * factor 2 = 100 cents
  more[5] = -1000;
  E->Modulators.ApplyModulators(more, v, E->Channels[3].PitchWheelFactor);
  EXPECT_NEAR(v.WAttenuation, std::pow(10.0, -0.5), 1e-6);
  EXPECT_EQ(v.Wf, 0);
  EXPECT_NEAR(v.WShiftFactorPW, std::pow(2.0, 100.0 / 1200.0), 1e-6);
  EXPECT_EQ(v.WFilterFc, 12508);
  EXPECT_EQ(v.WVibLFOToPitch, 5);
  // Attenuation is rebuilt from its base on every evaluation.
  int32_t none[kModAmounts] = {};
  E->Modulators.ApplyModulators(none, v, E->Channels[3].PitchWheelFactor);
  EXPECT_EQ(v.WAttenuation, 1.0f);
  EXPECT_EQ(v.WFilterFc, 12508);  // cutoff keeps its value without a contribution
}

}  // namespace
}  // namespace vstklm
