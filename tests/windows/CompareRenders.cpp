// Compares the samples of two 32-bit float WAV files (as the renderer
// writes them on Linux and on Windows): prints how many samples differ and
// the largest difference, and exits 0 only when every sample is the same.
//   compare_renders A.wav B.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

/// The samples of a float WAV file; false when it is no such file.
bool ReadFloatWav(const char* path, std::vector<float>& samples, uint32_t& rate) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return false;
  bool isFloat = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = Le32(&b[at + 4]);
    const size_t body = at + 8;
    if (body + size > b.size()) return false;
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
      const unsigned tag = b[body] | b[body + 1] << 8, bits = b[body + 14] | b[body + 15] << 8;
      isFloat = (tag == 3 || tag == 0xFFFE) && bits == 32;
      rate = Le32(&b[body + 4]);
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      if (!isFloat) return false;
      samples.resize(size / 4);
      std::memcpy(samples.data(), &b[body], samples.size() * 4);
      return true;
    }
    at = body + size + (size & 1);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_renders A.wav B.wav\n");
    return 2;
  }
  std::vector<float> a, b;
  uint32_t rateA = 0, rateB = 0;
  if (!ReadFloatWav(argv[1], a, rateA) || !ReadFloatWav(argv[2], b, rateB)) {
    std::fprintf(stderr, "compare_renders: both files must be 32-bit float WAV files\n");
    return 2;
  }
  size_t differing = 0, worst = 0;
  double largest = 0.0;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t x, y;
    std::memcpy(&x, &a[i], 4);
    std::memcpy(&y, &b[i], 4);
    if (x == y) continue;
    ++differing;
    const double d = std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
    if (d > largest || std::isnan(d)) largest = d, worst = i;
  }
  std::printf("%zu and %zu samples at %u and %u Hz; %zu differ", a.size(), b.size(), rateA, rateB, differing);
  if (differing)
    std::printf(", the largest by %.9g (%.2f dB below full scale) at frame %zu", largest,
                -20.0 * std::log10(largest), worst / 2);
  std::printf("\n");
  return differing == 0 && a.size() == b.size() && rateA == rateB ? 0 : 1;
}
