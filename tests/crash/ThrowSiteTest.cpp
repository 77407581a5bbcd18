// Throw sites recorded while the runtime searches for a handler, and the
// frames named through the symbols, as the plug-in library records them.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crash/CrashReport.h"
#include "platform/FaultRecord.h"
#include "platform/Platform.h"

namespace vstklm {
namespace {

[[gnu::noinline]] void ThrowFromHere(int n) {
  if (n >= 0) throw std::runtime_error("from here");
}

[[gnu::noinline]] int ReadPastTheEnd(const std::vector<int>& v) { return v.at(v.size() + 3); }

[[gnu::noinline]] void ThrowAndAbsorb() {
  try {
    throw std::runtime_error("absorbed");
  } catch (const std::exception&) {
  }
}

[[gnu::noinline]] void ThrowSomethingElse(int n) {
  if (n >= 0) throw std::runtime_error("something else");
}

/// The throw site's frames, the runtime's throw machinery trimmed; empty
/// when no throw site was recorded.
template <class Body>
std::vector<StackFrameText> ThrowSiteFrames(Body body) {
  FaultRecord record{};
  try {
    body();
  } catch (const std::exception& e) {
    CaptureCurrentFault(record, FaultEntry::OwnThread, FaultOutcome::RequestFailed, &e);
  }
  if (!record.ThrowSite) return {};
  return TrimThrowMachinery(Sys().DescribeStack(record.Stack));
}

/// The function names of the throw site's frames.
template <class Body>
std::vector<std::string> ThrowSiteOf(Body body) {
  std::vector<std::string> names;
  for (const StackFrameText& f : ThrowSiteFrames(body)) names.push_back(f.Function);
  return names;
}

bool Starts(const std::vector<std::string>& names, const std::string& prefix, size_t at = 0) {
  return names.size() > at && names[at].rfind(prefix, 0) == 0;
}

TEST(ThrowSite, TheFirstFrameIsTheThrowingFunction) {
  std::vector<std::string> names = ThrowSiteOf([] { ThrowFromHere(1); });
  ASSERT_FALSE(names.empty()) << "no throw site recorded";
  EXPECT_TRUE(Starts(names, "vstklm::(anonymous namespace)::ThrowFromHere(int)")) << names[0];
}

TEST(ThrowSite, ExceptionsTheRuntimeThrowsAreRecordedWhereItThrowsThem) {
  std::vector<int> v(2);
  std::vector<StackFrameText> frames = ThrowSiteFrames([&] { ReadPastTheEnd(v); });
  // The range check inside the C++ library (a library of its own, or linked
  // into the program), called by our function.
  ASSERT_GE(frames.size(), 2u);
  EXPECT_TRUE(frames[0].Module.rfind("libstdc++", 0) == 0 ||
              frames[0].Function.find("__throw_out_of_range") != std::string::npos)
      << frames[0].Module << " " << frames[0].Function;
  // (Without optimisation the vector's at() and range check come between.)
  auto ours = std::find_if(frames.begin() + 1, frames.begin() + std::min<size_t>(frames.size(), 4),
                           [](const StackFrameText& f) {
                             return f.Function.rfind("vstklm::(anonymous namespace)::ReadPastTheEnd", 0) == 0;
                           });
  EXPECT_NE(ours, frames.begin() + std::min<size_t>(frames.size(), 4)) << frames[1].Function;
}

TEST(ThrowSite, AnExceptionHandledEarlierOnTheThreadIsNotMistakenForTheNext) {
  // The absorbed exception's memory is often reused for the next one.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> names = ThrowSiteOf([] {
      ThrowAndAbsorb();
      ThrowSomethingElse(1);
    });
    EXPECT_TRUE(Starts(names, "vstklm::(anonymous namespace)::ThrowSomethingElse(int)"))
        << (names.empty() ? "none" : names[0]);
  }
}

TEST(ThrowSite, EachThreadRecordsItsOwn) {
  std::vector<FaultRecord> last(6);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < last.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        try {
          t % 2 ? ThrowFromHere(2) : ThrowSomethingElse(2);
        } catch (const std::exception& e) {
          CaptureCurrentFault(last[t], FaultEntry::OwnThread, FaultOutcome::RequestFailed, &e);
        }
      }
    });
  for (std::thread& th : threads) th.join();
  for (size_t t = 0; t < last.size(); ++t) {
    ASSERT_TRUE(last[t].ThrowSite) << t;
    std::vector<StackFrameText> frames = TrimThrowMachinery(Sys().DescribeStack(last[t].Stack));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].Function.rfind(t % 2 ? "vstklm::(anonymous namespace)::ThrowFromHere"
                                             : "vstklm::(anonymous namespace)::ThrowSomethingElse",
                                       0),
              0u)
        << t << ": " << frames[0].Function;
  }
}

TEST(ThrowSite, FramesNameTheirModuleAndOffset) {
  FaultRecord record{};
  try {
    ThrowFromHere(3);
  } catch (const std::exception& e) {
    CaptureCurrentFault(record, FaultEntry::OwnThread, FaultOutcome::RequestFailed, &e);
  }
  ASSERT_TRUE(record.ThrowSite);
  std::vector<StackFrameText> frames = TrimThrowMachinery(Sys().DescribeStack(record.Stack));
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].Module.rfind("throw_site_tests", 0), 0u) << frames[0].Module;
  EXPECT_NE(frames[0].ModulePath.find("throw_site_tests"), std::string::npos);
  EXPECT_EQ(frames[0].Address - frames[0].Offset,
            frames[1].Address - frames[1].Offset);  // one load address for the module
  // The report shows them as module+offset and the function.
  record.Type = &typeid(std::runtime_error);
  std::string text = CrashReportText(record, frames, {});
  EXPECT_NE(text.find("  #0  " + frames[0].Module + "+0x"), std::string::npos) << text;
  EXPECT_NE(text.find("  vstklm::(anonymous namespace)::ThrowFromHere(int)"), std::string::npos) << text;
}

}  // namespace
}  // namespace vstklm
