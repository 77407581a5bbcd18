#include "platform/FaultInjection.h"

#include <charconv>
#include <new>

namespace vstklm {

namespace {

struct SiteInfo {
  std::string_view Name;
  const char* Text;
};

constexpr SiteInfo kSites[] = {
    {"start", "injected fault: library start"},
    {"end", "injected fault: library end"},
    {"bank", "injected fault: bank reader"},
    {"voice", "injected fault: voice construction"},
    {"chunk", "injected fault: state chunk"},
    {"editor", "injected fault: editor handler"},
    {"alloc", "injected fault: allocation"},
    {"render", "injected fault: render"},
    {"window", "injected fault: editor window handler"},
};
constexpr int kSiteCount = static_cast<int>(sizeof kSites / sizeof kSites[0]);

/// Reaches left before each armed site throws.
std::atomic<int32_t> Remaining[kSiteCount];

}  // namespace

namespace detail {

std::atomic<uint32_t> ArmedFaultSites{0};

void ReachFaultSite(FaultSite site) {
  const int i = static_cast<int>(site);
  if (Remaining[i].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  ArmedFaultSites.fetch_and(~(1u << i), std::memory_order_acq_rel);
  switch (site) {
    case FaultSite::BankReader:
    case FaultSite::VoiceConstruction:
      throw InjectedForeignFault{kSites[i].Text};
    case FaultSite::Allocation:
      throw std::bad_alloc();
    default:
      throw InjectedFault(kSites[i].Text);
  }
}

}  // namespace detail

void ArmFaultSites(std::string_view list) {
  uint32_t armed = 0;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    int32_t turn = 1;
    size_t at = item.find('@');
    if (at != std::string_view::npos) {
      std::string_view number = item.substr(at + 1);
      auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), turn);
      if (ec != std::errc() || end != number.data() + number.size() || turn < 1) continue;
      item = item.substr(0, at);
    }
    for (int i = 0; i < kSiteCount; ++i)
      if (kSites[i].Name == item) {
        Remaining[i].store(turn, std::memory_order_relaxed);
        armed |= 1u << i;
      }
  }
  detail::ArmedFaultSites.store(armed, std::memory_order_release);
}

}  // namespace vstklm
