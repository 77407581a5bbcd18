#include "reverb/MVerb.h"

#include <algorithm>
#include <cmath>

#include "reverb/NonFiniteSamples.h"
#include "reverb/StateVariableQuad.h"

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


/// Where an early-reflection delay writes and where its six taps read
/// during a run of frames.
class TEarlyHeads {
 public:
  explicit TEarlyHeads(TDelayLine8Tap& line) : head(line.Data() + line.Index1()) {
    for (int k = 0; k < 6; ++k)
      taps[k] = line.Data() + NextIndex(line.Tap(k + 1), line.BufferSize());
  }

  /// `TDelayLine8Tap::Process` followed by `BufferValues`, at frame `i` of
  /// the run: the delayed sample plus the weighted taps.
  float Step(int32_t i, float input) const {
    const float y = head[i];
    head[i] = input;
    return y + TDelayLine8Tap::WeightedTaps(taps[0][i], taps[1][i], taps[2][i], taps[3][i], taps[4][i], taps[5][i]);
  }

 private:
  float* head;
  const float* taps[6];
};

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

void TMVerb::Clear() {
  PreviousLeftTank = 0.0f;
  PreviousRightTank = 0.0f;
  for (TStateVariable* filter : {&bandwidthFilter0, &bandwidthFilter1, &damping0, &damping1}) filter->Reset();
  for (TAllpass& a : Allpass) a.Clear();
  for (TAllpass4Tap& a : allpassFourTap) a.Clear();
  for (TDelayLine4Tap& d : staticDelayLine) d.Clear();
  earlyReflectionsDelayL.Clear();
  earlyReflectionsDelayR.Clear();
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
  const bool leftFinite = !SilenceNonFinite(Left, numSamples);
  const bool rightFinite = !SilenceNonFinite(Right, numSamples);
  if (!leftFinite || !rightFinite) Clear();
  ProcessRuns(Left, Right, numSamples);
  if (!std::isfinite(PreviousLeftTank) || !std::isfinite(PreviousRightTank)) Clear();
}

void TMVerb::ProcessRuns(float* Left, float* Right, int32_t numSamples) {
  // An empty buffer answers 0 instead of its formula; the sizes the rates
  // allow never give one, but if one did, the frame-by-frame steps handle it.
  bool anyEmpty = false;
  for (const TAllpass& a : Allpass) anyEmpty |= a.BufferSize() == 0;
  for (const TAllpass4Tap& a : allpassFourTap) anyEmpty |= a.BufferSize() == 0;
  for (const TDelayLine4Tap& d : staticDelayLine) anyEmpty |= d.BufferSize() == 0;
  anyEmpty |= earlyReflectionsDelayL.BufferSize() == 0 || earlyReflectionsDelayR.BufferSize() == 0;
  if (anyEmpty) {
    ProcessFrames(Left, Right, numSamples);
    return;
  }

  const auto e = static_cast<float>(1.0 - EarlyMix);
  const bool early = e > 0.01;
  const float decay = Decay;
  const float mix = Mix;
  const float earlyMix = EarlyMix;
  float previousLeft = PreviousLeftTank;
  float previousRight = PreviousRightTank;

  // The two input band filters and the two damping filters run in the
  // lanes of one vector: within a frame they do not depend on each other,
  // as the damping filters take the tank delays' outputs, which were stored
  // long before.
  TStateVariable* const filters[4] = {&bandwidthFilter0, &bandwidthFilter1, &damping0, &damping1};
  TStateVariableQuad quad;
  quad.Load(filters);

  float diffuserFeedback[4];
  for (int k = 0; k < 4; ++k) diffuserFeedback[k] = Allpass[k].Feedback();
  float tankFeedback[4];
  for (int k = 0; k < 4; ++k) tankFeedback[k] = allpassFourTap[k].Feedback();

  for (int32_t done = 0; done < numSamples;) {
    // A run of frames in which no index wraps: every index then moves on by
    // one sample per frame, and each buffer position a frame reads or writes
    // is its run's start position plus the frame's number. A run may be a
    // single frame in which indices wrap.
    int32_t n = numSamples - done;
    for (const TAllpass& a : Allpass) n = std::min(n, a.FramesBeforeWrap());
    for (const TAllpass4Tap& a : allpassFourTap) n = std::min(n, a.FramesBeforeWrap());
    for (const TDelayLine4Tap& d : staticDelayLine) n = std::min(n, d.FramesBeforeWrap());
    n = std::min(n, earlyReflectionsDelayL.FramesBeforeWrap());
    n = std::min(n, earlyReflectionsDelayR.FramesBeforeWrap());
    if (n < 1) n = 1;

    // Where each buffer is written, and where each tap reads (after the
    // frame's step, as the taps are read after processing).
    float* diffuser[4];
    for (int k = 0; k < 4; ++k) diffuser[k] = Allpass[k].Data() + Allpass[k].Index();
    float* tank[4];
    for (int k = 0; k < 4; ++k) tank[k] = allpassFourTap[k].Data() + allpassFourTap[k].Index1();
    float* delay[4];
    for (int k = 0; k < 4; ++k)
      delay[k] = staticDelayLine[k].Data() + staticDelayLine[k].Index1();
    const auto tankTap = [&](int k, int32_t index) -> const float* {
      return allpassFourTap[k].Data() + NextIndex(index, allpassFourTap[k].BufferSize());
    };
    const auto delayTap = [&](int k, int32_t index) -> const float* {
      return staticDelayLine[k].Data() + NextIndex(index, staticDelayLine[k].BufferSize());
    };
    const float* const tank1a = tankTap(1, allpassFourTap[1].Index2());
    const float* const tank1b = tankTap(1, allpassFourTap[1].Index3());
    const float* const tank3a = tankTap(3, allpassFourTap[3].Index2());
    const float* const tank3b = tankTap(3, allpassFourTap[3].Index3());
    const float* const delay0a = delayTap(0, staticDelayLine[0].Index2());
    const float* const delay0b = delayTap(0, staticDelayLine[0].Index3());
    const float* const delay0c = delayTap(0, staticDelayLine[0].Index4());
    const float* const delay1a = delayTap(1, staticDelayLine[1].Index2());
    const float* const delay1b = delayTap(1, staticDelayLine[1].Index3());
    const float* const delay2a = delayTap(2, staticDelayLine[2].Index2());
    const float* const delay2b = delayTap(2, staticDelayLine[2].Index3());
    const float* const delay2c = delayTap(2, staticDelayLine[2].Index4());
    const float* const delay3a = delayTap(3, staticDelayLine[3].Index2());
    const float* const delay3b = delayTap(3, staticDelayLine[3].Index3());
    TEarlyHeads earlyL(earlyReflectionsDelayL);
    TEarlyHeads earlyR(earlyReflectionsDelayR);

    float* const left = Left + done;
    float* const right = Right + done;
    for (int32_t i = 0; i < n; ++i) {
      const float inL = Gate(left[i]);
      const float inR = Gate(right[i]);

      const TStateVariableQuad::Lanes filtered =
          quad.Process(TStateVariableQuad::Lanes{inL, inR, delay[0][i], delay[2][i]});
      const float bwL = filtered[0];
      const float bwR = filtered[1];

      float s = static_cast<float>((static_cast<double>(bwR) + bwL) * 0.5);
      for (int k = 0; k < 4; ++k) s = AllpassStep(diffuser[k][i], diffuserFeedback[k], s);

      // Chain A takes chain B's previous output and chain B takes chain A's.
      float t = AllpassStep(tank[0][i], tankFeedback[0], s + previousRight);
      float u = AllpassStep(tank[2][i], tankFeedback[2], s + previousLeft);
      delay[0][i] = t;
      delay[2][i] = u;
      t = AllpassStep(tank[1][i], tankFeedback[1], filtered[2]);
      u = AllpassStep(tank[3][i], tankFeedback[3], filtered[3]);
      const float delayed1 = delay[1][i];
      delay[1][i] = t;
      const float delayed3 = delay[3][i];
      delay[3][i] = u;

      previousLeft = delayed1 * decay;
      previousRight = delayed3 * decay;

      float accL = 0.6f * (delay2a[i] + delay2b[i] - tank3a[i] + delay3a[i] - delay0a[i] -
                           tank1a[i] - delay1a[i]);
      float accR = 0.6f * (delay0b[i] + delay0c[i] - tank1b[i] + delay1b[i] - delay2c[i] -
                           tank3b[i] - delay3b[i]);
      accL = accL * earlyMix;
      accR = accR * earlyMix;

      if (early) {
        const double l = bwL;
        const double r = bwR;
        float eL = earlyL.Step(i, static_cast<float>(l * 0.5 + r * 0.3));
        eL = static_cast<float>(eL + (l * 0.2 + r * 0.1));
        float eR = earlyR.Step(i, static_cast<float>(l * 0.3 + r * 0.5));
        eR = static_cast<float>(eR + (l * 0.1 + r * 0.2));
        accL = accL + e * eL;
        accR = accR + e * eR;
      }

      left[i] = inL + mix * (accL - inL);
      right[i] = inR + mix * (accR - inR);
    }

    for (TAllpass& a : Allpass) a.Advance(n);
    for (TAllpass4Tap& a : allpassFourTap) a.Advance(n);
    for (TDelayLine4Tap& d : staticDelayLine) d.Advance(n);
    if (early) {
      earlyReflectionsDelayL.Advance(n);
      earlyReflectionsDelayR.Advance(n);
    }
    done += n;
  }

  quad.Store(filters);
  PreviousLeftTank = previousLeft;
  PreviousRightTank = previousRight;
}

void TMVerb::ProcessFrames(float* Left, float* Right, int32_t numSamples) {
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
