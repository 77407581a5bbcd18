// The MIDI file reader against arbitrary bytes: an answer or a
// MidiFileError, never a crash or an out-of-range read.
#include <cstddef>
#include <cstdint>

#include "tools/midi/BlockEvents.h"
#include "tools/midi/MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    vstklm::midi::MidiFile file = vstklm::midi::ParseMidiFile({data, size});
    std::vector<vstklm::midi::FrameEvent> frames = vstklm::midi::ToFrameEvents(file.Events, 44100);
    vstklm::midi::BlockEventCursor cursor(frames);
    while (cursor.Pending() > 0) cursor.Next(4096);
  } catch (const vstklm::midi::MidiFileError&) {
  }
  return 0;
}
