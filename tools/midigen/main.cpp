// vstklm-midigen: writes the project's demo and benchmark MIDI files.
#include <iostream>
#include <string>

#include "tools/midigen/Songs.h"

int main(int argc, char** argv) {
  const std::string usage =
      "Usage: vstklm-midigen demo|dense|moderate|traffic out.mid\n"
      "  demo      a short demo piece (about 30 s)\n"
      "  dense     the dense benchmark song (about 60 s, all sixteen channels)\n"
      "  moderate  the same kind of song played more thinly (about 140 voices)\n"
      "  traffic   about 60 s with the traffic of real General MIDI files: short and\n"
      "            zero-length notes on every channel, dense controllers and pitch wheel\n";
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    std::cout << usage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << usage;
    return 1;
  }
  std::string which = argv[1];
  if (which != "demo" && which != "dense" && which != "moderate" && which != "traffic") {
    std::cerr << "vstklm-midigen: unknown song \"" << which << "\"\n" << usage;
    return 1;
  }
  try {
    vstklm::midi::MidiWriter song =
        which == "demo"       ? vstklm::midigen::DemoSong()
        : which == "dense"    ? vstklm::midigen::DenseSong()
        : which == "moderate" ? vstklm::midigen::ModerateSong()
                              : vstklm::midigen::TrafficSong();
    song.Save(argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "vstklm-midigen: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
