// Helpers for pitch checks: a MIDI file of single notes, a WAV reader and a
// fundamental-frequency estimator.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace vstklm::testing {

/// One note of a pitch test: a General MIDI program and a key.
struct PitchNote {
  int Program;
  int Key;
};

/// The channel note i plays on: 0, 1, 2, ... skipping the drum channel.
inline uint8_t PitchNoteChannel(size_t i) {
  return static_cast<uint8_t>(i % 15 >= 9 ? i % 15 + 1 : i % 15);
}

/// A format-0 MIDI file at 960 ticks per second playing the notes one after
/// another (velocity 100), each on its own channel with its program: note i
/// starts at i * (noteSeconds + gapSeconds) and lasts noteSeconds.
inline std::vector<uint8_t> SingleNotesMidi(const std::vector<PitchNote>& notes, double noteSeconds,
                                            double gapSeconds) {
  std::vector<uint8_t> track;
  auto varLen = [&](uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = v & 0x7F;
    while ((v >>= 7) != 0) bytes[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    while (n > 0) track.push_back(bytes[--n]);
  };
  auto event = [&](uint32_t delta, std::initializer_list<uint8_t> bytes) {
    varLen(delta);
    track.insert(track.end(), bytes);
  };
  for (size_t i = 0; i < notes.size(); ++i)
    event(0, {static_cast<uint8_t>(0xC0 | PitchNoteChannel(i)), static_cast<uint8_t>(notes[i].Program)});
  const uint32_t on = static_cast<uint32_t>(noteSeconds * 960);
  const uint32_t gap = static_cast<uint32_t>(gapSeconds * 960);
  for (size_t i = 0; i < notes.size(); ++i) {
    const uint8_t ch = PitchNoteChannel(i);
    event(i == 0 ? 0 : gap, {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(notes[i].Key), 100});
    event(on, {static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(notes[i].Key), 0});
  }
  event(gap, {0xFF, 0x2F, 0x00});
  // 120 beats per minute at 480 ticks per beat.
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const uint32_t len = static_cast<uint32_t>(track.size());
  for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<uint8_t>(len >> s));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

/// The first channel of a 16-bit PCM or 32-bit float WAV file (empty when
/// the file is not one).
inline std::vector<float> ReadWavChannel0(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t p) { return static_cast<uint32_t>(b[p] | (b[p + 1] << 8)); };
  auto u32 = [&](size_t p) { return u16(p) | (u16(p + 2) << 16); };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return {};
  uint32_t format = 0, channels = 0, bits = 0;
  for (size_t p = 12; p + 8 <= b.size();) {
    const uint32_t size = u32(p + 4);
    const size_t body = p + 8;
    if (body + size > b.size()) break;
    if (std::memcmp(&b[p], "fmt ", 4) == 0) {
      format = u16(body);
      channels = u16(body + 2);
      bits = u16(body + 14);
      if (format == 0xFFFE && size >= 26) format = u16(body + 24);
    } else if (std::memcmp(&b[p], "data", 4) == 0 && channels > 0) {
      std::vector<float> out;
      const size_t frameBytes = channels * bits / 8;
      for (size_t q = body; q + frameBytes <= body + size; q += frameBytes) {
        if (format == 1 && bits == 16) {
          out.push_back(static_cast<int16_t>(u16(q)) / 32768.0f);
        } else if (format == 3 && bits == 32) {
          float v;
          std::memcpy(&v, &b[q], 4);
          out.push_back(v);
        } else {
          return {};
        }
      }
      return out;
    }
    p = body + size + (size & 1);
  }
  return {};
}

/// The fundamental of x[from, to) near `nominal` Hz: the normalised
/// autocorrelation's highest peak between 0.75 and 1.33 nominal periods,
/// refined by a parabola through the peak and its neighbours.
inline double EstimatePitch(const std::vector<float>& x, size_t from, size_t to, double nominal,
                            double rate) {
  const double period = rate / nominal;
  const int lo = static_cast<int>(period * 0.75);
  const int hi = static_cast<int>(period * 1.34) + 2;
  if (to <= from + static_cast<size_t>(hi) || to > x.size()) return 0.0;
  const size_t n = to - from - static_cast<size_t>(hi);
  std::vector<double> r(static_cast<size_t>(hi) + 2, 0.0);
  for (int lag = lo - 1; lag <= hi + 1; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = from; i < from + n; ++i) {
      const double a = x[i], b = x[i + static_cast<size_t>(lag)];
      xy += a * b;
      xx += a * a;
      yy += b * b;
    }
    r[static_cast<size_t>(lag)] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
  }
  int best = lo;
  for (int lag = lo; lag <= hi; ++lag)
    if (r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)]) best = lag;
  const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)],
               c = r[static_cast<size_t>(best + 1)];
  const double denom = a - 2 * b + c;
  const double shift = denom != 0 ? 0.5 * (a - c) / denom : 0.0;
  return rate / (best + shift);
}

}  // namespace vstklm::testing
