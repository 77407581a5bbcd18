// The reporter: what each report goes to, the dialog's once-a-minute limit
// for each instance, and records handed over from other threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "crash/CrashReporter.h"
#include "crash/MailtoUrl.h"
#include "tests/support/RecordingPlatform.h"

namespace vstklm::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Fill(FaultRecord& r, uint64_t instance, const char* message) {
  std::memset(&r, 0, sizeof r);
  r.Entry = FaultEntry::ProcessReplacing;
  r.Outcome = FaultOutcome::Silenced;
  r.Opcode = -1;
  r.BlockFrames = 64;
  r.InstanceKey = instance;
  r.Type = &typeid(std::runtime_error);
  r.IsStdException = true;
  CopyFixedText(r.Message, sizeof r.Message, message, std::strlen(message));
  r.TimeNs = 1700000000ll * 1000000000ll;
  r.Context.FromInstance = true;
  r.Context.InstanceNumber = 1;
  r.Context.SampleRate = 44100;
  r.Context.BlockSize = 64;
}

class Reporter : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() / ("vstklm-reporter-" + std::to_string(::getpid()));
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    Sut.SetEnvironment([this] {
      TCrashEnvironment e;
      e.Version = "1.000";
      e.DataFolder = Folder.string() + "/";
      return e;
    });
    Sut.SetClock([this] { return Now; });
  }
  void TearDown() override {
    Sut.Stop();
    fs::remove_all(Folder);
  }
  FaultRecord Record(uint64_t instance, const char* message) {
    FaultRecord r;
    Fill(r, instance, message);
    return r;
  }

  RecordingPlatform Fake;
  ScopedPlatform Installed{Fake};
  TCrashReporter Sut;
  fs::path Folder;
  Clock::time_point Now{};
};

TEST_F(Reporter, AReportGoesToTheLogAFileAndTheDialogThatSendsItByMail) {
  Fake.Settings["Report address"] = "crash@example.org";
  Fake.SendCrashReports = true;
  const std::string file = Sut.Report(Record(7, "bad & worse"), true);

  ASSERT_FALSE(file.empty());
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\nMessage: bad & worse\n"), std::string::npos);
  // One log entry holds the whole report.
  std::vector<std::string> log = Fake.LogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), text.substr(0, text.size() - 1)), log.end());

  ASSERT_EQ(Fake.CrashDialogs.size(), 1u);
  EXPECT_EQ(Fake.CrashDialogs[0].second, text);
  EXPECT_NE(Fake.CrashDialogs[0].first.find("The report was saved as " + file), std::string::npos);
  EXPECT_NE(Fake.CrashDialogs[0].first.find("std::runtime_error: bad & worse"), std::string::npos);
  ASSERT_EQ(Fake.OpenedUrls.size(), 1u);
  EXPECT_EQ(Fake.OpenedUrls[0], MailtoUrl("crash@example.org", "VSTKLM crash report", text));

  // Declined: no mail.
  Fake.SendCrashReports = false;
  Sut.Report(Record(8, "again"), true);
  EXPECT_EQ(Fake.CrashDialogs.size(), 2u);
  EXPECT_EQ(Fake.OpenedUrls.size(), 1u);
}

TEST_F(Reporter, EachInstanceShowsAtMostOneDialogAMinute) {
  struct Case {
    uint64_t Instance;
    int Seconds;
    bool Dialog;
  };
  const Case cases[] = {
      {1, 0, true},   {1, 30, false}, {2, 30, true},  {1, 59, false}, {1, 60, true},
      {2, 89, false}, {2, 90, true},  {0, 90, true},  {0, 91, false}, {1, 61, false},
  };
  size_t dialogs = 0;
  const Clock::time_point start = Now;
  for (const Case& c : cases) {
    Now = start + std::chrono::seconds(c.Seconds);
    Sut.Report(Record(c.Instance, "x"), true);
    EXPECT_EQ(Fake.CrashDialogs.size(), dialogs + (c.Dialog ? 1 : 0))
        << "instance " << c.Instance << " at " << c.Seconds << " s";
    dialogs = Fake.CrashDialogs.size();
  }
  // Every report has its file all the same.
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 10);
}

TEST_F(Reporter, RecordsFromOtherThreadsAreReportedInTheirOrderOnTheReportersThread) {
  Sut.Start();
  std::thread([&] {
    for (const char* m : {"first", "second", "third"}) {
      FaultRecord* r = Sut.Claim();
      ASSERT_NE(r, nullptr);
      Fill(*r, 1, m);
      Sut.Publish(r);
    }
  }).join();
  auto reported = [&] {
    std::vector<std::string> messages;
    for (const std::string& line : Fake.LogLines()) {
      size_t at = line.find("\nMessage: ");
      if (at != std::string::npos) messages.push_back(line.substr(at + 10, line.find('\n', at + 1) - at - 10));
    }
    return messages;
  };
  for (int i = 0; i < 2000 && reported().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(reported(), (std::vector<std::string>{"first", "second", "third"}));
  // The same instance: one dialog.
  EXPECT_EQ(Fake.CrashDialogs.size(), 1u);
}

TEST_F(Reporter, AFullPoolCountsWhatItDropsAndStopReportsThePendingWithoutDialogs) {
  std::vector<FaultRecord*> taken;
  while (FaultRecord* r = Sut.Claim()) {
    Fill(*r, taken.size() + 1, "pending");
    taken.push_back(r);
  }
  EXPECT_EQ(taken.size(), 16u);
  Sut.CountDropped();
  Sut.CountDropped();
  for (FaultRecord* r : taken) Sut.Publish(r);
  Sut.Stop();
  EXPECT_TRUE(Fake.CrashDialogs.empty());
  std::vector<std::string> log = Fake.LogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "crash report: 2 more faults came while every report slot was taken"),
            log.end());
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("\nMessage: pending\n") != std::string::npos; }),
            16);
  EXPECT_NE(Sut.Claim(), nullptr);  // the records are free again
}

}  // namespace
}  // namespace vstklm::testing
