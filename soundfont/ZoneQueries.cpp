// The zone queries of voice construction: preset-zone generators and the
// modulator lists of instrument zones, with the built-in defaults.
#include "platform/Log.h"
#include "soundfont/Sf2Riff.h"

namespace vstklm {

namespace {

void ClearList(PCCModulator* List) {
  for (int i = 0; i < kModulatorListSize; ++i) List[i] = nullptr;
}

bool IsNoteOnSource(const TCCModulator& m) { return m.Source1 == 2 || m.Source1 == 3; }

bool IsVoiceSource(const TCCModulator& m) {
  return !(m.Source1 >= 128 && NonModulatingControllers.Contains(m.Source1 - 128u));
}

/// Same destination and sources as `row`; the amount is not compared.
bool SameRoute(const TCCModulator& m, const TCCModulator& row) {
  return m.GenOp == row.GenOp && m.Source1 == row.Source1 && m.Curve1 == row.Curve1 &&
         m.Source2 == row.Source2 && m.Curve2 == row.Curve2;
}

template <typename Pred>
int CountMods(const RInstGenList* zone, Pred take) {
  int n = 0;
  if (zone && zone->Mods)
    for (int i = 0; i < zone->numMods; ++i) n += take(zone->Mods[i]) ? 1 : 0;
  return n;
}

/// Places the modulators of the zone, then those of the global zone (only
/// while the two together have fewer than a full list of them), that pass
/// `take`; stops when the list is full. Answers the count placed.
template <typename Pred>
int Gather(const RInstGenList* zone, const RInstGenList* global, PCCModulator* List, Pred take) {
  int n = 0;
  bool withGlobal = CountMods(zone, take) + CountMods(global, take) < kModulatorListSize;
  const RInstGenList* sources[2] = {zone, withGlobal ? global : nullptr};
  for (const RInstGenList* src : sources) {
    if (!src || !src->Mods) continue;
    for (int i = 0; i < src->numMods && n < kModulatorListSize; ++i)
      if (take(src->Mods[i])) List[n++] = &src->Mods[i];
  }
  return n;
}

}  // namespace

bool TSf2Riff::GetZoneGenerator(const RPresetGenList* Zone, uint8_t Gen, int16_t& Value) {
  Value = 0;
  if (!Zone) {
    LogStr("?");
    return false;
  }
  if (Gen >= kGenSlots) return false;
  if (Zone->Gens[Gen].Defined) {
    Value = Zone->Gens[Gen].Value;
    return true;
  }
  if (Gen == sfgen::keyRange || Gen == sfgen::velRange) {
    Value = kFullRange;
    return true;
  }
  return false;
}

int32_t TSf2Riff::GetPresetZoneModulators(const RPresetGenList*, PCCModulator* List, const RPresetGenList*) {
  ClearList(List);
  return 0;
}

int32_t TSf2Riff::GetNoteOnModulators(const RInstGenList* Zone, PCCModulator* List,
                                      const RInstGenList* GlobalZone) {
  ClearList(List);
  int n = Gather(Zone, GlobalZone, List, IsNoteOnSource);
  bool attenuationSeen = false, filterSeen = false;
  for (int i = 0; i < n; ++i) {
    const TCCModulator& m = *List[i];
    if (m.Source1 != 2) continue;
    if (m.GenOp == 48 && m.Curve1 == 5 && m.Source2 == 0 && m.Curve2 == 0) attenuationSeen = true;
    if (m.GenOp == 8 && m.Curve1 == 1) filterSeen = true;
  }
  if (n < 97) {
    if (!attenuationSeen) List[n++] = &vstklm::DefaultNoteOnModulators[0];
    if (!filterSeen) List[n++] = &vstklm::DefaultNoteOnModulators[1];
  }
  return n;
}

int32_t TSf2Riff::GetCCModulators(const RInstGenList* Zone, PCCModulator* List, const RInstGenList* GlobalZone) {
  ClearList(List);
  int gathered = Gather(Zone, GlobalZone, List, IsVoiceSource);
  int n = gathered;
  for (const TCCModulator& row : vstklm::DefaultVoiceModulators) {
    if (n >= kModulatorListSize) break;
    bool replaced = false;
    for (int i = 0; i < gathered && !replaced; ++i) replaced = SameRoute(*List[i], row);
    if (!replaced) List[n++] = &row;
  }
  return n;
}

}  // namespace vstklm
