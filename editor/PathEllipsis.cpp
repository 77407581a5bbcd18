#include "editor/PathEllipsis.h"

#include <vector>

namespace vstklm {

namespace {

constexpr std::string_view kDots = "...";

bool StartsCharacter(unsigned char c) { return (c & 0xC0) != 0x80; }

/// The byte offsets in [from, to] where a UTF-8 character starts (and `to`).
std::vector<size_t> CutPoints(const std::string& s, size_t from, size_t to) {
  std::vector<size_t> cuts;
  for (size_t i = from; i < to; ++i)
    if (StartsCharacter(static_cast<unsigned char>(s[i]))) cuts.push_back(i);
  cuts.push_back(to);
  return cuts;
}

}  // namespace

std::string ShortenPathInMiddle(const std::string& path, float maxWidth,
                                const std::function<float(std::string_view)>& measure) {
  if (path.empty() || measure(path) <= maxWidth) return path;
  size_t sep = path.find_last_of("/\\");
  size_t tailStart = sep == std::string::npos ? 0 : sep;
  std::string tail = path.substr(tailStart);

  // The longest start (cut between characters) that fits with "..." and
  // the file name; widths grow with the start, so a binary search finds it.
  std::vector<size_t> heads = CutPoints(path, 0, tailStart);
  size_t lo = 0, hi = heads.size();  // heads[lo..hi) untested, heads before lo fit
  size_t best = 0;
  bool anyFits = false;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    std::string candidate = path.substr(0, heads[mid]) + std::string(kDots) + tail;
    if (measure(candidate) <= maxWidth) {
      best = mid;
      anyFits = true;
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (anyFits) return path.substr(0, heads[best]) + std::string(kDots) + tail;

  // Not even "..." and the file name fit: keep the end of the file name.
  std::vector<size_t> tails = CutPoints(tail, 0, tail.size());
  for (size_t i = 0; i < tails.size(); ++i) {
    std::string candidate = std::string(kDots) + tail.substr(tails[i]);
    if (measure(candidate) <= maxWidth) return candidate;
  }
  return std::string(kDots);
}

}  // namespace vstklm
