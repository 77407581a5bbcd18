// vstklm-demobank: writes the project's small demo bank of synthesised
// instruments (every General MIDI program and a drum kit).
#include <iostream>
#include <string>

#include "tools/bankwriter/BankWriter.h"
#include "tools/demobank/DemoBank.h"

int main(int argc, char** argv) {
  const std::string usage = "Usage: vstklm-demobank out.sf2\n";
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    std::cout << usage
              << "Writes a small SoundFont 2 bank of synthesised sounds: piano, organ, bass,\n"
                 "strings and flute for the 128 General MIDI programs, and a drum kit.\n";
    return 0;
  }
  if (argc != 2) {
    std::cerr << usage;
    return 1;
  }
  vstklm::demobank::BankPlan plan = vstklm::demobank::DemoBankPlan();
  std::vector<uint8_t> bytes = vstklm::bankwriter::BuildBank(vstklm::demobank::ToBank(plan));
  if (!vstklm::bankwriter::WriteFile(argv[1], bytes)) {
    std::cerr << "vstklm-demobank: cannot write \"" << argv[1] << "\"\n";
    return 2;
  }
  std::cout << "Wrote " << argv[1] << ": " << plan.Presets.size() << " presets, "
            << plan.Instruments.size() << " instruments, " << plan.Samples.size() << " samples, "
            << bytes.size() / 1024 << " KiB\n";
  return 0;
}
