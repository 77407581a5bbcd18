#include "tools/demobank/DemoSounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vstklm::demobank {

namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;
constexpr uint32_t MelodicRate = 22050;
constexpr uint32_t DrumRate = 32000;

/// Deterministic white noise in [-1, 1] (SplitMix64), so the bank's bytes
/// never change between runs or machines.
class Noise {
public:
  explicit Noise(uint64_t seed) : State(seed) {}
  double operator()() {
    uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / static_cast<double>(1ull << 52) - 1.0;
  }

private:
  uint64_t State;
};

double KeyHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

/// A partial of a looped tone: its frequency as a multiple of the
/// fundamental, its level at the start and its level once the loop begins.
struct Partial {
  double Ratio;
  double Peak;
  double Steady;
  int DetuneCycles = 0;  // extra cycles per loop, for chorus-like detuning
};

/// How a looped tone is made.
struct ToneSpec {
  double AttackSeconds;  // the changing part before the loop
  double LoopSeconds;    // about how long the loop lasts
  std::vector<Partial> Partials;
  double ClickLevel = 0.0;    // decaying noise at the onset
  double ClickSeconds = 0.01;
  double BreathLevel = 0.0;   // steady noise that loops with the tone
  double NoiseSmoothing = 0.5;  // one-pole low-pass coefficient of the noise
};

/// Scales the points to a common peak and converts them to 16 bits.
std::vector<int16_t> ToPoints(const std::vector<double>& signal, double peakLevel = 0.8) {
  double peak = 1e-9;
  for (double s : signal) peak = std::max(peak, std::fabs(s));
  std::vector<int16_t> out(signal.size());
  double scale = peakLevel * 32767.0 / peak;
  for (size_t i = 0; i < signal.size(); ++i)
    out[i] = static_cast<int16_t>(std::nearbyint(std::clamp(signal[i] * scale, -32767.0, 32767.0)));
  return out;
}

/// A tone whose loop [attack, attack + N) holds a whole number of cycles of
/// every partial and of the looped noise, so the loop is seamless. The
/// fundamental is P cycles in N points with N chosen for the root key's
/// pitch (an error below 0.1 cent).
SynthSample LoopedTone(const std::string& name, int root, const ToneSpec& spec, uint64_t seed) {
  const double rate = MelodicRate;
  const double f0 = KeyHz(root);
  const double periods = std::max(1.0, std::nearbyint(f0 * spec.LoopSeconds));
  const auto n = static_cast<size_t>(std::nearbyint(periods * rate / f0));
  const auto attack = static_cast<size_t>(spec.AttackSeconds * rate);
  const size_t total = attack + n + 8;  // a few points past the loop for interpolation

  Noise noise(seed);
  struct Wave {
    double Cycles, Phase, Peak, Steady;
  };
  std::vector<Wave> waves;
  for (const Partial& p : spec.Partials) {
    double cycles = std::nearbyint(p.Ratio * periods) + p.DetuneCycles;
    if (cycles <= 0 || cycles * rate / static_cast<double>(n) > 0.45 * rate) continue;
    waves.push_back({cycles, TwoPi * (noise() * 0.5 + 0.5), p.Peak, p.Steady});
  }

  // Breath noise looped with period N: low-passed around the ring twice so
  // that its start joins its end.
  std::vector<double> ring(n);
  for (double& v : ring) v = noise();
  double lp = 0.0;
  for (int pass = 0; pass < 2; ++pass)
    for (double& v : ring) v = lp = lp + spec.NoiseSmoothing * (v - lp);

  std::vector<double> signal(total);
  const double onset = 0.002 * rate;
  double clickLp = 0.0;
  for (size_t t = 0; t < total; ++t) {
    // Levels move from their peak to their steady value during the attack
    // and stay there from the loop start on.
    double u = attack ? std::min(1.0, static_cast<double>(t) / static_cast<double>(attack)) : 1.0;
    double toward = (std::exp(-5.0 * u) - std::exp(-5.0)) / (1.0 - std::exp(-5.0));
    double s = 0.0;
    for (const Wave& w : waves) {
      double level = w.Steady + (w.Peak - w.Steady) * toward;
      s += level * std::sin(TwoPi * w.Cycles * static_cast<double>(t % n) / static_cast<double>(n) + w.Phase);
    }
    s += spec.BreathLevel * ring[t % n];
    if (t < attack && spec.ClickLevel > 0.0) {
      clickLp += spec.NoiseSmoothing * (noise() - clickLp);
      s += spec.ClickLevel * clickLp * std::exp(-static_cast<double>(t) / (spec.ClickSeconds * rate)) *
           (1.0 - u);
    }
    signal[t] = s * std::min(1.0, static_cast<double>(t) / onset);
  }
  SynthSample out;
  out.Name = name;
  out.Points = ToPoints(signal);
  out.SampleRate = MelodicRate;
  out.RootKey = root;
  out.Looped = true;
  out.LoopStart = static_cast<uint32_t>(attack);
  out.LoopEnd = static_cast<uint32_t>(attack + n);
  return out;
}

ToneSpec Spec(Voice voice, int root) {
  ToneSpec s{};
  switch (voice) {
    case Voice::Piano: {
      s.AttackSeconds = 0.35;
      s.LoopSeconds = 0.5;
      const double b = 0.0004;  // string stiffness: partials run sharp
      for (int k = 1; k <= 30; ++k) {
        double peak = std::pow(k, -0.9);
        s.Partials.push_back({k * std::sqrt(1.0 + b * k * k), peak,
                              0.5 * peak * std::exp(-0.45 * (k - 1))});
      }
      s.ClickLevel = 0.3;
      s.ClickSeconds = 0.01;
      s.NoiseSmoothing = 0.3;
      break;
    }
    case Voice::Organ: {
      s.AttackSeconds = 0.03;
      s.LoopSeconds = 0.5;
      const double ratios[] = {1, 2, 3, 4, 6, 8};
      const double levels[] = {1.0, 0.7, 0.5, 0.45, 0.25, 0.2};
      for (int i = 0; i < 6; ++i) s.Partials.push_back({ratios[i], levels[i], levels[i]});
      s.ClickLevel = 0.1;
      s.ClickSeconds = 0.003;
      s.NoiseSmoothing = 0.6;
      break;
    }
    case Voice::Bass: {
      s.AttackSeconds = 0.25;
      s.LoopSeconds = 0.5;
      for (int k = 1; k <= 20; ++k) {
        double peak = std::pow(k, -0.7);
        s.Partials.push_back({static_cast<double>(k), peak, 0.6 * peak * std::exp(-0.6 * (k - 1))});
      }
      s.ClickLevel = 0.2;
      s.ClickSeconds = 0.005;
      s.NoiseSmoothing = 0.4;
      break;
    }
    case Voice::Strings: {
      s.AttackSeconds = 0.02;
      s.LoopSeconds = 1.0;
      // Three slightly detuned bowed (sawtooth-like) voices, about 7 cents apart.
      int detune = std::max(1, static_cast<int>(std::nearbyint(KeyHz(root) * 0.004)));
      for (int v = -1; v <= 1; ++v)
        for (int k = 1; k <= 30; ++k) {
          double level = std::exp(-k / 12.0) / k;
          s.Partials.push_back({static_cast<double>(k), level, level, k * v * detune});
        }
      s.BreathLevel = 0.01;
      s.NoiseSmoothing = 0.3;
      break;
    }
    case Voice::Flute: {
      s.AttackSeconds = 0.1;
      s.LoopSeconds = 1.0;
      const double levels[] = {1.0, 0.22, 0.1, 0.04, 0.02};
      for (int k = 1; k <= 5; ++k)
        s.Partials.push_back({static_cast<double>(k), levels[k - 1], levels[k - 1]});
      s.ClickLevel = 0.25;
      s.ClickSeconds = 0.025;
      s.BreathLevel = 0.05;
      s.NoiseSmoothing = 0.15;
      break;
    }
  }
  return s;
}

const char* VoiceName(Voice voice) {
  switch (voice) {
    case Voice::Piano: return "Piano";
    case Voice::Organ: return "Organ";
    case Voice::Bass: return "Bass";
    case Voice::Strings: return "Strings";
    case Voice::Flute: return "Flute";
  }
  return "Tone";
}

/// A one-shot drum: `fill(t, noise)` gives the signal at time t seconds.
template <typename Fill>
SynthSample OneShot(const std::string& name, double seconds, uint64_t seed, Fill fill) {
  Noise noise(seed);
  auto total = static_cast<size_t>(seconds * DrumRate);
  std::vector<double> signal(total);
  for (size_t i = 0; i < total; ++i) {
    double t = static_cast<double>(i) / DrumRate;
    // A short fade at the very end so the sample stops without a click.
    double tail = std::min(1.0, static_cast<double>(total - i) / (0.005 * DrumRate));
    signal[i] = fill(t, noise) * tail;
  }
  SynthSample out;
  out.Name = name;
  out.Points = ToPoints(signal, 0.9);
  out.SampleRate = DrumRate;
  out.RootKey = 60;
  return out;
}

/// Noise through a one-pole high-pass: the bright part of cymbals and snares.
class HighNoise {
public:
  explicit HighNoise(double smoothing) : K(smoothing) {}
  double operator()(Noise& n) {
    double x = n();
    Lp += K * (x - Lp);
    return x - Lp;
  }

private:
  double K;
  double Lp = 0.0;
};

/// A ring of inharmonic square-ish partials, the metallic part of cymbals.
double Metal(double t, double base) {
  static constexpr double Ratios[] = {1.0, 1.47, 1.83, 2.41, 2.93, 3.62};
  double s = 0.0;
  for (double r : Ratios) s += std::sin(TwoPi * base * r * t) > 0 ? 1.0 : -1.0;
  return s / 6.0;
}

}  // namespace

std::vector<SynthSample> MelodicSamples(Voice voice, const std::vector<int>& roots) {
  std::vector<SynthSample> out;
  uint64_t seed = 1000 * (static_cast<uint64_t>(voice) + 1);
  for (int root : roots)
    out.push_back(LoopedTone(std::string(VoiceName(voice)) + " " + std::to_string(root), root,
                             Spec(voice, root), seed + static_cast<uint64_t>(root)));
  return out;
}

SynthSample DrumSample(Drum drum) {
  switch (drum) {
    case Drum::Kick:
      return OneShot("Kick", 0.5, 11, [phase = 0.0](double t, Noise& n) mutable {
        double f = 45.0 + 110.0 * std::exp(-t / 0.04);
        phase += TwoPi * f / DrumRate;
        return std::sin(phase) * std::exp(-t / 0.25) + 0.3 * n() * std::exp(-t / 0.002);
      });
    case Drum::Snare:
      return OneShot("Snare", 0.4, 12, [hp = HighNoise(0.2)](double t, Noise& n) mutable {
        double tone = 0.5 * std::sin(TwoPi * 185.0 * t) + 0.3 * std::sin(TwoPi * 330.0 * t);
        return tone * std::exp(-t / 0.06) + 0.8 * hp(n) * std::exp(-t / 0.12);
      });
    case Drum::SideStick:
      return OneShot("Side Stick", 0.12, 13, [hp = HighNoise(0.3)](double t, Noise& n) mutable {
        return (0.6 * std::sin(TwoPi * 820.0 * t) + 0.6 * hp(n)) * std::exp(-t / 0.015);
      });
    case Drum::Clap:
      return OneShot("Clap", 0.35, 14, [hp = HighNoise(0.25)](double t, Noise& n) mutable {
        // Three quick bursts, then the room.
        double burst = 0.0;
        for (double at : {0.0, 0.011, 0.022})
          if (t >= at) burst = std::max(burst, std::exp(-(t - at) / 0.004));
        return hp(n) * (burst + 0.5 * std::exp(-t / 0.09) * (t > 0.03 ? 1.0 : 0.0));
      });
    case Drum::ClosedHat:
      return OneShot("Closed Hat", 0.15, 15, [hp = HighNoise(0.6)](double t, Noise& n) mutable {
        return (0.7 * hp(n) + 0.3 * Metal(t, 3100.0)) * std::exp(-t / 0.03);
      });
    case Drum::OpenHat:
      return OneShot("Open Hat", 0.7, 16, [hp = HighNoise(0.6)](double t, Noise& n) mutable {
        return (0.7 * hp(n) + 0.3 * Metal(t, 3100.0)) * std::exp(-t / 0.25);
      });
    case Drum::Crash:
      return OneShot("Crash", 1.8, 17, [hp = HighNoise(0.45)](double t, Noise& n) mutable {
        return (0.75 * hp(n) + 0.25 * Metal(t, 2300.0)) * std::exp(-t / 0.6) *
               std::min(1.0, t / 0.002);
      });
    case Drum::Ride:
      return OneShot("Ride", 1.5, 18, [hp = HighNoise(0.5)](double t, Noise& n) mutable {
        return (0.25 * hp(n) + 0.6 * Metal(t, 1650.0) * std::exp(-t / 0.05) +
                0.35 * Metal(t, 1650.0)) * std::exp(-t / 0.7);
      });
    case Drum::Tom:
      return OneShot("Tom", 0.7, 19, [phase = 0.0](double t, Noise& n) mutable {
        double f = KeyHz(45) * 1.4 * (1.0 + 0.4 * std::exp(-t / 0.05));
        phase += TwoPi * f / DrumRate;
        return std::sin(phase) * std::exp(-t / 0.28) + 0.15 * n() * std::exp(-t / 0.01);
      });
  }
  return {};
}

}  // namespace vstklm::demobank
