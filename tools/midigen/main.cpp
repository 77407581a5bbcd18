// vstklm-midigen: writes the project's demo and benchmark MIDI files.
#include <iostream>
#include <string>

#include "tools/midigen/Songs.h"

int main(int argc, char** argv) {
  const std::string usage =
      "Usage: vstklm-midigen demo|dense|moderate out.mid\n"
      "  demo      a short demo piece (about 30 s)\n"
      "  dense     the dense benchmark song (about 60 s, all sixteen channels)\n"
      "  moderate  the same kind of song played more thinly (about 140 voices)\n";
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    std::cout << usage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << usage;
    return 1;
  }
  std::string which = argv[1];
  if (which != "demo" && which != "dense" && which != "moderate") {
    std::cerr << "vstklm-midigen: unknown song \"" << which << "\"\n" << usage;
    return 1;
  }
  try {
    vstklm::midi::MidiWriter song =
        which == "demo"    ? vstklm::midigen::DemoSong()
        : which == "dense" ? vstklm::midigen::DenseSong()
                           : vstklm::midigen::ModerateSong();
    song.Save(argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "vstklm-midigen: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
