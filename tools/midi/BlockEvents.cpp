#include "tools/midi/BlockEvents.h"

#include <algorithm>
#include <cmath>

namespace vstklm::midi {

int64_t SecondsToFrame(double seconds, double sampleRate) {
  double frame = std::nearbyint(seconds * sampleRate);
  return frame > 0.0 ? static_cast<int64_t>(frame) : 0;
}

std::vector<FrameEvent> ToFrameEvents(const std::vector<MidiEvent>& events, double sampleRate) {
  std::vector<FrameEvent> out;
  out.reserve(events.size());
  int64_t last = 0;
  for (const MidiEvent& e : events) {
    // Times only grow through the file; rounding cannot reorder them, but
    // keep the frames monotonic in any case so the cursor never skips one.
    last = std::max(last, SecondsToFrame(e.Seconds, sampleRate));
    out.push_back({last, e.Status, e.Data1, e.Data2});
  }
  return out;
}

std::span<const FrameEvent> BlockEventCursor::Next(int frames) {
  Start = End;
  End = Start + (frames > 0 ? frames : 0);
  size_t first = Pos;
  while (Pos < Events.size() && Events[Pos].Frame < End) ++Pos;
  return Events.subspan(first, Pos - first);
}

}  // namespace vstklm::midi
