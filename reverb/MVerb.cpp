#include "reverb/MVerb.h"

#include <cmath>

namespace vstklm {

namespace {

/// Parameters of one room program.
struct TReverbProgram {
  float damping;
  float bandwidth;
  float size;
  float mix;
  float earlyMix;
};

// Programs 1 to 5: Subtle, Cupboard, Dark, Club, Stadium.
constexpr TReverbProgram kPrograms[5] = {
    {0.0f, 1.0f, 0.5f, 0.15f, 0.75f},
    {0.0f, 1.0f, 0.25f, 0.35f, 0.75f},
    {0.9f, 0.1f, 0.7f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.0f, 1.0f, 1.0f, 0.4f, 0.75f},
};

/// Inputs below one 16-bit step are treated as silence.
inline float Gate(float x) { return std::fabs(x) < 1.0f ? 0.0f : x; }

}  // namespace

TMVerb::TMVerb() {
  DampingFreq = 1.0f;
  BandwidthFreq = 1.0f;
  Decay = 0.4f;
  Mix = 1.0f;
  EarlyMix = 1.0f;
  Size = 1.0f;
  SampleRate = 44100;
  for (TAllpass4Tap& allpass : allpassFourTap) allpass.SetFeedback(0.5f);
  SelectProgram(1);
  Reset();
}

void TMVerb::SetRate(int32_t sampleRate) {
  if (sampleRate < kMinSampleRate) sampleRate = kMinSampleRate;
  if (sampleRate > kMaxSampleRate) sampleRate = kMaxSampleRate;
  SampleRate = sampleRate;
  // Reset passes the rate to the four filters and re-sizes every buffer.
  Reset();
}

void TMVerb::Reset() {
  PreviousLeftTank = 0.0f;
  PreviousRightTank = 0.0f;

  const float R = static_cast<float>(SampleRate);
  for (TStateVariable* filter : {&bandwidthFilter0, &bandwidthFilter1, &damping0, &damping1}) {
    filter->SetSampleRate(R);
    filter->Reset();
  }

  Allpass[0].SetBufferSize(R * 0.0048f);
  Allpass[1].SetBufferSize(R * 0.0036f);
  Allpass[2].SetBufferSize(R * 0.0127f);
  Allpass[3].SetBufferSize(R * 0.0093f);
  Allpass[0].SetFeedback(0.75f);
  Allpass[1].SetFeedback(0.75f);
  Allpass[2].SetFeedback(0.625f);
  Allpass[3].SetFeedback(0.625f);

  // The tank is reserved for the largest room (Size 1.0), so that a size
  // change on the processing thread never allocates.
  allpassFourTap[0].Reserve(R * 0.02f);
  allpassFourTap[1].Reserve(R * 0.06f);
  allpassFourTap[2].Reserve(R * 0.03f);
  allpassFourTap[3].Reserve(R * 0.089f);
  staticDelayLine[0].Reserve(R * 0.15f);
  staticDelayLine[1].Reserve(R * 0.12f);
  staticDelayLine[2].Reserve(R * 0.14f);
  staticDelayLine[3].Reserve(R * 0.11f);
  for (TAllpass4Tap& allpass : allpassFourTap) allpass.SetFeedback(0.5f);
  SizeTank();

  earlyReflectionsDelayL.SetBufferSize(R * 0.089f);
  earlyReflectionsDelayL.SetIndex(R * 0.0199f, R * 0.0219f, R * 0.0354f, R * 0.0389f,
                                  R * 0.0414f, R * 0.0692f);
  earlyReflectionsDelayR.SetBufferSize(R * 0.069f);
  earlyReflectionsDelayR.SetIndex(R * 0.0099f, R * 0.011f, R * 0.0182f, R * 0.0189f,
                                  R * 0.0213f, R * 0.0431f);
}

void TMVerb::SizeTank() {
  const float a = static_cast<float>(SampleRate) * Size;
  allpassFourTap[0].SetBufferSize(a * 0.02f);
  allpassFourTap[0].SetIndex(0.0f, 0.0f);
  allpassFourTap[1].SetBufferSize(a * 0.06f);
  allpassFourTap[1].SetIndex(a * 0.006f, a * 0.041f);
  allpassFourTap[2].SetBufferSize(a * 0.03f);
  allpassFourTap[2].SetIndex(0.0f, 0.0f);
  allpassFourTap[3].SetBufferSize(a * 0.089f);
  allpassFourTap[3].SetIndex(a * 0.031f, a * 0.011f);
  staticDelayLine[0].SetBufferSize(a * 0.15f);
  staticDelayLine[0].SetIndex(a * 0.067f, a * 0.011f, a * 0.121f);
  staticDelayLine[1].SetBufferSize(a * 0.12f);
  staticDelayLine[1].SetIndex(a * 0.036f, a * 0.089f, 0.0f);
  staticDelayLine[2].SetBufferSize(a * 0.14f);
  staticDelayLine[2].SetIndex(a * 0.0089f, a * 0.099f, 0.0f);
  staticDelayLine[3].SetBufferSize(a * 0.11f);
  staticDelayLine[3].SetIndex(a * 0.067f, a * 0.0041f, 0.0f);
}

void TMVerb::setParameter(TParams pindex, float value) {
  if (value < 0.0f) return;
  if (value > 1.0f) value = 1.0f;
  switch (pindex) {
    case rDAMPINGFREQ: {
      DampingFreq = value;
      const auto cutoff = static_cast<float>((1.0 - DampingFreq) * 18400.0 + 100.0);
      damping0.SetFrequency(cutoff);
      damping1.SetFrequency(cutoff);
      break;
    }
    case rBANDWIDTHFREQ: {
      BandwidthFreq = value;
      const auto cutoff = static_cast<float>(BandwidthFreq * 18400.0 + 100.0);
      bandwidthFilter0.SetFrequency(cutoff);
      bandwidthFilter1.SetFrequency(cutoff);
      break;
    }
    case rSIZE:
      Size = static_cast<float>(value * 0.95 + 0.05);
      SizeTank();
      break;
    case rMIX:
      Mix = value;
      break;
    case rEARLYMIX:
      EarlyMix = value;
      break;
    case rDENSITY:
    case rDECAY:
    default:
      break;  // the tank's density and decay are fixed
  }
}

void TMVerb::SelectProgram(int32_t prog) {
  newProgNum.store(prog, std::memory_order_relaxed);
  ApplyProgram(prog);
}

void TMVerb::ApplyProgram(int32_t prog) {
  currProgNum = prog;
  if (prog < 1 || prog > 5) {
    setParameter(rMIX, 0.0f);
    return;
  }
  const TReverbProgram& p = kPrograms[prog - 1];
  setParameter(rDAMPINGFREQ, p.damping);
  setParameter(rBANDWIDTHFREQ, p.bandwidth);
  setParameter(rSIZE, p.size);
  setParameter(rMIX, p.mix);
  setParameter(rEARLYMIX, p.earlyMix);
}

void TMVerb::Process(float* Left, float* Right, int32_t numSamples) {
  // Take a pending request without writing the pending value back, so a
  // request stored meanwhile by another thread stays pending for the next
  // block instead of being lost.
  const int32_t requested = newProgNum.load(std::memory_order_relaxed);
  if (requested != currProgNum) ApplyProgram(requested);
  if (currProgNum == 0) return;
  if (Left == nullptr || Right == nullptr || numSamples <= 0) return;

  const auto e = static_cast<float>(1.0 - EarlyMix);
  const bool early = e > 0.01;

  for (int32_t i = 0; i < numSamples; ++i) {
    const float inL = Gate(Left[i]);
    const float inR = Gate(Right[i]);

    const float bwL = bandwidthFilter0.Process(inL);
    const float bwR = bandwidthFilter1.Process(inR);

    float s = static_cast<float>((static_cast<double>(bwR) + bwL) * 0.5);
    s = Allpass[0].Process(s);
    s = Allpass[1].Process(s);
    s = Allpass[2].Process(s);
    s = Allpass[3].Process(s);

    // Chain A takes chain B's previous output and chain B takes chain A's.
    // The two chains are independent within a frame; stepping them side by
    // side lets their filters overlap.
    float t = s + PreviousRightTank;
    float u = s + PreviousLeftTank;
    t = allpassFourTap[0].Process(t);
    u = allpassFourTap[2].Process(u);
    t = staticDelayLine[0].Process(t);
    u = staticDelayLine[2].Process(u);
    t = damping0.Process(t);
    u = damping1.Process(u);
    t = allpassFourTap[1].Process(t);
    u = allpassFourTap[3].Process(u);
    t = staticDelayLine[1].Process(t);
    u = staticDelayLine[3].Process(u);

    PreviousLeftTank = t * Decay;
    PreviousRightTank = u * Decay;

    float accL = 0.6f * (staticDelayLine[2].GetValue1() + staticDelayLine[2].GetValue2() -
                         allpassFourTap[3].GetValue1() + staticDelayLine[3].GetValue1() -
                         staticDelayLine[0].GetValue1() - allpassFourTap[1].GetValue1() -
                         staticDelayLine[1].GetValue1());
    float accR = 0.6f * (staticDelayLine[0].GetValue2() + staticDelayLine[0].GetValue3() -
                         allpassFourTap[1].GetValue2() + staticDelayLine[1].GetValue2() -
                         staticDelayLine[2].GetValue3() - allpassFourTap[3].GetValue2() -
                         staticDelayLine[3].GetValue2());
    accL = accL * EarlyMix;
    accR = accR * EarlyMix;

    if (early) {
      const double l = bwL;
      const double r = bwR;
      float eL = earlyReflectionsDelayL.Process(static_cast<float>(l * 0.5 + r * 0.3));
      eL = eL + earlyReflectionsDelayL.BufferValues();
      eL = static_cast<float>(eL + (l * 0.2 + r * 0.1));
      float eR = earlyReflectionsDelayR.Process(static_cast<float>(l * 0.3 + r * 0.5));
      eR = eR + earlyReflectionsDelayR.BufferValues();
      eR = static_cast<float>(eR + (l * 0.1 + r * 0.2));
      accL = accL + e * eL;
      accR = accR + e * eR;
    }

    Left[i] = inL + Mix * (accL - inL);
    Right[i] = inR + Mix * (accR - inR);
  }
}

}  // namespace vstklm
