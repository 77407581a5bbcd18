// The envelopes over runs of samples: how long the volume level holds, the
// volume and modulation envelopes of a stretch of samples in one branch,
// and runs of even steps of the modulation envelope. Each gives exactly
// what VolumeStep and ModEnvStep give sample by sample.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "synth/SampleRules.h"

namespace vstklm::voiceloop {

/// How many of the next samples (at most r, from note time t) leave the
/// volume level as it is, with only the curve counter (`counts`) and the
/// release wait moving: the samples of the phase of t in which VolumeStep
/// changes nothing else. 0 where the next sample may change more.
inline uint32_t VolumeHoldLength(const TVoiceRun& s, uint32_t t, uint32_t r, bool& counts) {
  counts = false;
  const TEnvPhase phase = VolumePhase(s, t);
  uint32_t k = 0;
  switch (phase) {
    case TEnvPhase::Release:
      if (s.releaseFast || !(s.env >= 0.001f)) return 0;
      counts = true;
      k = r;
      break;
    case TEnvPhase::Delay:
    case TEnvPhase::Hold:
      k = static_cast<uint32_t>(std::min<uint64_t>(r, HeldPhaseEnd(s.v->WVolEnv, phase, t, s.decayPending) - t));
      break;
    case TEnvPhase::AttackCurve:
      counts = true;
      k = std::min(r, s.v->WVolEnv.Attack - t);
      break;
    case TEnvPhase::Decay:
      if (s.decayFast || !(s.env >= 0.001f && s.env > s.sustain)) return 0;
      counts = true;
      k = r;
      break;
    default:
      return 0;  // the level moves
  }
  // Before the note-off, no further than the wait.
  if (phase != TEnvPhase::Release && !s.held) k = std::min(k, s.wait);
  if (counts) k = s.countStep > 0 ? std::min(k, static_cast<uint32_t>(s.countStep)) : 0;
  return k;
}

/// Takes the next VolumeHoldLength samples: only the curve counter and the
/// release wait move. Answers how many.
inline uint32_t VolumeHolds(TVoiceRun& s, uint32_t t, uint32_t r) {
  bool counts = false;
  const uint32_t k = VolumeHoldLength(s, t, r, counts);
  if (!s.held && s.wait > 0) s.wait -= k;
  if (counts) s.countStep -= static_cast<int32_t>(k);
  return k;
}

/// The volume envelope over at most n samples from note time t0, in the
/// branch the voice is in: env[j] := the level of sample j. Answers the
/// samples before the one that ends the voice (`ends`), or n. Stretches
/// where the level holds skip the per-sample rules and leave env as it is
/// (`steady`: every sample has the level s.env).
inline uint32_t VolumeRun(TVoiceRun& s, uint32_t t0, uint32_t n, float* env, bool& ends, bool& steady) {
  bool counts = false;
  steady = false;
  // (Before the note-off the stretch never passes the end of the wait, so
  // its last sample is in the same branch as its first.)
  const TEnvPhase phase = VolumePhase(s, t0);
  if (phase == VolumePhase(s, t0 + n - 1)) {
    // The whole stretch in one phase: where VolumeStep leaves the level as
    // it is in every sample of it, only the counter and the wait move.
    const bool counterLasts = s.countStep >= static_cast<int32_t>(n);
    switch (phase) {
      case TEnvPhase::Delay:
      case TEnvPhase::Hold: steady = true; break;
      case TEnvPhase::AttackCurve: steady = counts = counterLasts; break;
      case TEnvPhase::Decay:
        steady = counts = !s.decayFast && counterLasts && s.env >= 0.001f && s.env > s.sustain;
        break;
      case TEnvPhase::Release: steady = counts = !s.releaseFast && counterLasts && s.env >= 0.001f; break;
      default: break;
    }
    if (steady && phase != TEnvPhase::Release && !s.held) s.wait -= n;
  }
  if (steady) {
    if (counts) s.countStep -= static_cast<int32_t>(n);
    return n;
  }
  for (uint32_t j = 0; j < n;) {
    const uint32_t k = VolumeHolds(s, t0 + j, n - j);
    if (k > 0) {
      std::fill(env + j, env + j + k, s.env);
      j += k;
      continue;
    }
    if (!VolumeStep(s, t0 + j)) {
      ends = true;
      return j;
    }
    env[j] = s.env;
    ++j;
  }
  return n;
}

/// The steps e := e - dec (Single differences) while they stay inside the
/// binade [L, 2L) that holds e: there every Single is a multiple of the
/// same spacing u and every difference e - dec leaves the same remainder,
/// so each step takes off the same rounded amount D, unless the remainder
/// is exactly half the spacing (then the even neighbour wins, which
/// alternates). Writes the values after each step to out, all at once, and
/// answers how many steps it took (at most n; 0 where the rule does not
/// hold: e or dec not positive, e not above dec or `bound`, a tie, or e
/// below the normal range). Every step it takes has its input above dec,
/// above `bound` and above 0, so the envelope rules' other branches do not
/// apply to it.
inline uint32_t EvenSubtractions(float& e, float dec, float bound, uint32_t n, float* out) {
  if (!(dec > 0.0f) || !(e > dec) || !(e > bound) || !(e < std::numeric_limits<float>::infinity()) ||
      e < std::numeric_limits<float>::min())
    return 0;
  int exponent = 0;
  std::frexp(e, &exponent);  // e = m * 2^exponent with m in [0.5, 1)
  const double low = std::ldexp(1.0, exponent - 1), u = std::ldexp(1.0, exponent - 24);
  const float first = e - dec;
  const double d = static_cast<double>(e) - first;  // exact: both lie within a factor of 2
  if (std::fabs(d - static_cast<double>(dec)) == 0.5 * u) return 0;
  // Step i (from 0) leaves first - i * d; it is exact while that value is
  // at least one spacing above the binade's floor.
  const double above = (static_cast<double>(first) - low) / u;  // whole spacings
  if (above < 1.0) return 0;
  double count = n;
  if (d > 0.0) count = std::min(count, std::floor((above - 1.0) / (d / u)) + 1.0);
  // Every step's input above the bound: where the bound lies in the binade
  // (a whole number b of spacings above its bottom), the input of step
  // i >= 1, first - (i - 1) * d, stays above it for i up to
  // ceil((above - b) / d).
  if (static_cast<double>(bound) >= low) {
    const double b = (static_cast<double>(bound) - low) / u;
    if (!(above > b)) count = 1.0;
    else if (d > 0.0) count = std::min(count, std::ceil((above - b) / (d / u)) + 1.0);
  }
  const auto steps = static_cast<uint32_t>(count);
  // Every value first - i * d is a Single of the binade, and d is a
  // multiple of the spacing smaller than the binade's floor, so 8 d is a
  // Single too: eight lanes, each taking off 8 d per round in Single
  // subtractions, step exactly from one value to the next.
  const double f = first;
  uint32_t i = 0;
  if (steps >= 16) {
    float lane[8];
    for (int k = 0; k < 8; ++k) lane[k] = static_cast<float>(f - k * d);
    const auto d8 = static_cast<float>(8.0 * d);
    for (float* o = out; i + 8 <= steps; i += 8, o += 8) {
      for (int k = 0; k < 8; ++k) o[k] = lane[k];
      for (int k = 0; k < 8; ++k) lane[k] -= d8;
    }
  }
  for (; i < steps; ++i) out[i] = static_cast<float>(f - static_cast<double>(i) * d);
  e = out[steps - 1];
  return steps;
}

/// EvenSubtractions where it pays, for a loop that otherwise steps one
/// sample at a time: `left` samples remain, `singly` counts the single steps
/// still owed before the next attempt (16 after a run shorter than 16,
/// since such runs do not pay, else the one that crosses the binade).
/// Answers the steps taken at once; the caller then takes one step singly
/// unless none remain.
inline uint32_t EvenRun(float& e, float dec, float bound, uint32_t left, float* out, uint32_t& singly) {
  if (singly > 0) {
    --singly;
    return 0;
  }
  if (left < 32) return 0;
  const uint32_t k = EvenSubtractions(e, dec, bound, left, out);
  singly = (k < 16 ? 16 : 1) - 1;  // (the step that follows counts)
  return k;
}

/// The modulation envelope, on and acting, over at most n samples from
/// note time t0: modEnv[j] := its value in sample j; `moves` is set when a
/// value differs from the one before the stretch. Answers the samples up
/// to the one that switches it off, or n.
inline uint32_t ModEnvRun(TVoiceRun& s, uint32_t t0, uint32_t n, bool release, float* modEnv, bool& moves) {
  const TModEnvelope& me = s.v->WModEnv;
  const float before = s.modEnv;
  if (!release) {
    // (Before the note-off the stretch starts after the envelope's delay.)
    const TEnvPhase phase = ModEnvPhase(s, t0, false);
    const bool onePhase = phase == ModEnvPhase(s, t0 + n - 1, false);
    if (onePhase && phase == TEnvPhase::Hold) {
      std::fill(modEnv, modEnv + n, s.modEnv);
      return n;
    }
    if (onePhase && phase == TEnvPhase::AttackCurve && s.modCount >= static_cast<int32_t>(n)) {
      s.modCount -= static_cast<int32_t>(n);
      std::fill(modEnv, modEnv + n, s.modEnv);
      return n;
    }
    if (phase == TEnvPhase::Decay) {  // (it lasts)
      // The envelope steps by Single differences: a difference of two
      // Singles taken in double and rounded to Single is the Single
      // difference itself (double's 53 bits are more than twice 24 plus 2,
      // so rounding twice never shows), and without the conversions each
      // step of the chain takes one subtraction.
      const float sus = me.Sustain, dec = me.DecayDec;
      float e = s.modEnv;
      bool pending = s.modDecayPending;
      if (!pending) {
        std::fill(modEnv, modEnv + n, e);
        return n;
      }
      uint32_t singly = 0;  // steps still to take one by one before the next run
      for (uint32_t j = 0; j < n; ++j) {
        j += EvenRun(e, dec, sus, n - j, modEnv + j, singly);
        if (j == n) break;
        if (e > sus && e > dec) {
          e = e - dec;
          modEnv[j] = e;
        } else {
          // The decay is over: the rest of the stretch holds the level.
          pending = false;
          std::fill(modEnv + j, modEnv + n, e);
          break;
        }
      }
      s.modEnv = e;
      s.modDecayPending = pending;
      moves = moves || e != before;
      return n;
    }
  }
  if (release) {
    const float dec = me.ReleaseDec;
    float e = s.modEnv;
    uint32_t j = 0;
    uint32_t singly = 0;  // steps still to take one by one before the next run
    for (; j < n; ++j) {
      j += EvenRun(e, dec, 0.0f, n - j, modEnv + j, singly);
      if (j == n) break;
      bool off = false;
      if (e < 0.0f) {
        e = 0.0f;
        off = true;
      }
      if (e > dec) e = e - dec;  // (a Single difference, as in the decay)
      else off = true;
      modEnv[j] = e;
      if (off) {
        s.modEnvOn = false;
        ++j;
        break;
      }
    }
    s.modEnv = e;
    moves = moves || j > 0;  // taken as moving: the general cutoff path is exact either way
    return j;
  }
  uint32_t j = 0;
  if (!release && t0 < me.Attack) {
    // The samples of the attack, as the one-by-one rule takes them.
    const uint32_t k = std::min(n, me.Attack - t0);
    float e = s.modEnv;
    bool changed = false;
    if (s.modAttackLinear) {
      // Single sums: a sum of two Singles taken in double and rounded to
      // Single is the Single sum.
      const float step = me.AttackStepS;
      for (; j < k; ++j) {
        e = e + step;
        modEnv[j] = e;
        changed = changed || e != before;
      }
    } else {
      // Through the curve: each entry held while the count runs down.
      int32_t count = s.modCount;
      uint32_t ix = s.modIx;
      while (j < k) {
        if (count == 0) {
          if (ix < kLastAttackIx) e = AttackCurve[++ix];
          count = me.AttackStep;
          modEnv[j++] = e;
          changed = changed || e != before;
          continue;
        }
        // Samples that only count down (all that remain where the count is
        // below zero).
        const uint32_t hold = count > 0 ? std::min<uint32_t>(k - j, static_cast<uint32_t>(count)) : k - j;
        std::fill(modEnv + j, modEnv + j + hold, e);
        changed = changed || e != before;
        count -= static_cast<int32_t>(hold);
        j += hold;
      }
      s.modCount = count;
      s.modIx = ix;
    }
    s.modEnv = e;
    moves = moves || changed;
  }
  for (; j < n; ++j) {
    ModEnvStep(s, t0 + j, release);
    modEnv[j] = s.modEnv;
    moves = moves || s.modEnv != before;
    if (!s.modEnvOn) return j + 1;
  }
  return n;
}

}  // namespace vstklm::voiceloop
