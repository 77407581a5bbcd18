#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/DesktopDialogs.h"
#include "platform/linux/LinuxPlatform.h"
#include "tests/platform/PlatformTestEnvironment.h"

namespace vstklm {
namespace {

namespace fs = std::filesystem;

class Dialogs : public testing::PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Env.Set("VSTKLM_LOG", LogFile());
  }
  std::string LogFile() const { return (Root / "log.txt").string(); }

  /// Puts a stand-in for a dialog helper on an otherwise empty PATH: it
  /// records its arguments (NUL-separated), prints $FAKE_OUTPUT, sleeps
  /// $FAKE_SLEEP seconds and exits with $FAKE_EXIT.
  void InstallFakeTool(const std::string& name) {
    fs::path bin = Root / "bin";
    fs::create_directories(bin);
    testing::WriteWholeFile(bin / name,
                            "#!/bin/sh\n"
                            "printf '%s\\0' \"$@\" > \"$FAKE_ARGS\"\n"
                            "[ -n \"$FAKE_OUTPUT\" ] && printf '%s\\n' \"$FAKE_OUTPUT\"\n"
                            "[ -n \"$FAKE_SLEEP\" ] && /bin/sleep \"$FAKE_SLEEP\"\n"
                            "[ \"$FAKE_EXIT\" = kill ] && kill -9 $$\n"
                            "exit \"${FAKE_EXIT:-0}\"\n");
    fs::permissions(bin / name, fs::perms::owner_all);
    Env.Set("PATH", bin.string());
    Env.Set("FAKE_ARGS", ArgsFile());
    Env.Set("DISPLAY", ":99");
  }
  std::string ArgsFile() const { return (Root / "args").string(); }
  std::vector<std::string> RecordedArgs() const {
    std::string all = testing::ReadWholeFile(ArgsFile());
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
      args.push_back(all.substr(start, nul - start));
    return args;
  }
};

TEST_F(Dialogs, HeadlessMessageBoxAnswersAtOnceAndLogs) {
  InstallFakeTool("zenity");
  Env.Unset("DISPLAY");  // a helper on PATH is not enough without a display
  LinuxPlatform platform;
  struct Case {
    unsigned Flags;
    int Answer;
  };
  const Case cases[] = {
      {MbOk, IdOk},
      {MbOk | MbIconError, IdOk},
      {MbOkCancel, IdCancel},
      {MbYesNo | MbIconQuestion, IdNo},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform.MessageBox("SF2: Aargghhh!!!", "VSTKLM", c.Flags), c.Answer);
  EXPECT_FALSE(fs::exists(ArgsFile()));  // nothing was started
  std::string line = "MessageBox: VSTKLM: SF2: Aargghhh!!!\n";
  EXPECT_EQ(testing::ReadWholeFile(LogFile()), line + line + line + line);
}

TEST_F(Dialogs, HeadlessFileDialogIsCancelled) {
  InstallFakeTool("zenity");
  Env.Set("FAKE_OUTPUT", (Root / "chosen.sf2").string());
  Env.Unset("DISPLAY");
  LinuxPlatform platform;
  EXPECT_EQ(platform.OpenFileDialog("Open SoundFont", Root.string()), std::nullopt);
  Env.Set("WAYLAND_DISPLAY", "wayland-0");
  Env.Set("PATH", (Root / "nothing-here").string());
  EXPECT_EQ(platform.OpenFileDialog("Open SoundFont", Root.string()), std::nullopt);
  EXPECT_FALSE(fs::exists(ArgsFile()));
}

TEST_F(Dialogs, ZenityGetsTheTextAsOneArgumentAndItsExitCodeAnswers) {
  InstallFakeTool("zenity");
  LinuxPlatform platform;
  const std::string text = "it's \"quoted\" $HOME; `rm -rf x` <b>&amp;\nsecond line";

  Env.Set("FAKE_EXIT", "0");
  EXPECT_EQ(platform.MessageBox(text, "Caption & <i>", MbYesNo | MbIconQuestion), IdYes);
  EXPECT_EQ(RecordedArgs(),
            (std::vector<std::string>{"--question", "--ok-label=Yes", "--cancel-label=No",
                                      "--no-markup", "--title", "Caption & <i>", "--text", text}));
  Env.Set("FAKE_EXIT", "1");
  EXPECT_EQ(platform.MessageBox(text, "c", MbYesNo), IdNo);
  EXPECT_EQ(platform.MessageBox(text, "c", MbOkCancel), IdCancel);
  EXPECT_EQ(platform.MessageBox("t", "c", MbOk | MbIconError), IdOk);
  EXPECT_EQ(RecordedArgs(),
            (std::vector<std::string>{"--error", "--no-markup", "--title", "c", "--text", "t"}));
  EXPECT_FALSE(fs::exists(LogFile()));

  // A helper that fails or dies never showed the box: logged, safe answer.
  for (const char* failure : {"kill", "255"}) {
    Env.Set("FAKE_EXIT", failure);
    EXPECT_EQ(platform.MessageBox("t", "c", MbYesNo), IdNo) << failure;
  }
  EXPECT_EQ(testing::ReadWholeFile(LogFile()), "MessageBox: c: t\nMessageBox: c: t\n");
}

TEST_F(Dialogs, ZenityFileDialogAnswersTheChosenPath) {
  InstallFakeTool("zenity");
  LinuxPlatform platform;
  const std::string chosen = (Root / "my banks" / "Piano.sf2").string();
  Env.Set("FAKE_OUTPUT", chosen);
  EXPECT_EQ(platform.OpenFileDialog("Open SoundFont", Root.string()), chosen);
  EXPECT_EQ(RecordedArgs(),
            (std::vector<std::string>{"--file-selection", "--title", "Open SoundFont", "--filename",
                                      Root.string() + "/", "--file-filter",
                                      "SoundFonts | *.sf2 *.SF2"}));

  Env.Set("FAKE_EXIT", "1");  // cancelled
  EXPECT_EQ(platform.OpenFileDialog("Open SoundFont", ""), std::nullopt);
  EXPECT_EQ(RecordedArgs(),
            (std::vector<std::string>{"--file-selection", "--title", "Open SoundFont",
                                      "--file-filter", "SoundFonts | *.sf2 *.SF2"}));
  Env.Set("FAKE_EXIT", "0");
  Env.Set("FAKE_OUTPUT", "");  // confirmed without a file
  EXPECT_EQ(platform.OpenFileDialog("Open SoundFont", ""), std::nullopt);
}

TEST_F(Dialogs, KdialogIsPreferredOnKde) {
  InstallFakeTool("zenity");
  InstallFakeTool("kdialog");
  Env.Set("XDG_CURRENT_DESKTOP", "KDE");
  LinuxPlatform platform;
  Env.Set("FAKE_EXIT", "2");
  EXPECT_EQ(platform.MessageBox("Go on?", "c", MbOkCancel), IdCancel);
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"--title", "c", "--yesno", "Go on?",
                                                      "--yes-label", "OK", "--no-label", "Cancel"}));
  Env.Set("FAKE_EXIT", "0");
  Env.Set("FAKE_OUTPUT", "/x/y.SF2");
  EXPECT_EQ(platform.OpenFileDialog("Open SoundFont", Root.string()), "/x/y.SF2");
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"--title", "Open SoundFont",
                                                      "--getopenfilename", Root.string(),
                                                      "SoundFonts (*.sf2 *.SF2)"}));
}

TEST(DialogHelper, CancelDescriptorEndsAWaitingHelper) {
  std::string sleeper = FindOnPath("sleep");
  ASSERT_FALSE(sleeper.empty());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char b = 1;
    ASSERT_EQ(::write(fds[1], &b, 1), 1);
  });
  auto start = std::chrono::steady_clock::now();
  ChildResult run = RunAndCapture(sleeper, {"sleep", "20"}, 100, fds[0]);
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(run.Started);
  EXPECT_EQ(run.ExitCode, -1);  // as killed: a dialog reads it as cancelled
  // Without a cancel the program's own answer counts.
  ChildResult done = RunAndCapture(FindOnPath("true"), {"true"}, 100);
  EXPECT_EQ(done.ExitCode, 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(Dialogs, CrashReportDialogOffersToSendTheReport) {
  InstallFakeTool("zenity");
  LinuxPlatform platform;
  std::string details, head;
  for (int i = 1; i <= 40; ++i) {
    details += "line " + std::to_string(i) + "\n";
    if (i <= 32) head += "line " + std::to_string(i) + "\n";
  }
  Env.Set("FAKE_EXIT", "0");
  EXPECT_TRUE(platform.ShowCrashReport("It failed <b>&", details));
  EXPECT_EQ(RecordedArgs(),
            (std::vector<std::string>{"--question", "--no-markup", "--width=640", "--title",
                                      "VSTKLM crash report", "--ok-label=Send by e-mail",
                                      "--cancel-label=Close", "--text",
                                      "It failed <b>&\n\n" + head + "...\n"}));
  Env.Set("FAKE_EXIT", "1");
  EXPECT_FALSE(platform.ShowCrashReport("s", "d"));

  InstallFakeTool("kdialog");
  Env.Set("XDG_CURRENT_DESKTOP", "KDE");
  Env.Set("FAKE_EXIT", "0");
  EXPECT_TRUE(platform.ShowCrashReport("s", "d"));
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"--title", "VSTKLM crash report", "--yes-label",
                                                      "Send by e-mail", "--no-label", "Close",
                                                      "--warningyesno", "s\n\nd\n"}));

  // Without a display: nothing shown, nothing logged (the report itself
  // is in the log already).
  fs::remove(ArgsFile());
  Env.Unset("DISPLAY");
  EXPECT_FALSE(platform.ShowCrashReport("s", "d"));
  EXPECT_FALSE(fs::exists(ArgsFile()));
  EXPECT_FALSE(fs::exists(LogFile()));
}

TEST_F(Dialogs, CancelledCrashDialogsCloseAndAnswerAtOnce) {
  InstallFakeTool("zenity");
  Env.Set("FAKE_SLEEP", "30");
  Env.Set("FAKE_EXIT", "0");
  LinuxPlatform platform;
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform.SetCrashDialogsCancelled(true);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform.ShowCrashReport("s", "d"));  // the open one closes
  closer.join();
  EXPECT_FALSE(platform.ShowCrashReport("s", "d"));  // a later one answers at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Cleared again, the user's answer counts.
  platform.SetCrashDialogsCancelled(false);
  Env.Set("FAKE_SLEEP", "");
  EXPECT_TRUE(platform.ShowCrashReport("s", "d"));
}

TEST_F(Dialogs, UrlsAreOpenedAsOneArgumentWithoutAShell) {
  InstallFakeTool("xdg-open");
  LinuxPlatform platform;
  const std::string url = "mailto:?subject=$(touch " + (Root / "ran").string() +
                          ")&body=`id`;'\"|x y\nz";
  Env.Set("FAKE_EXIT", "0");
  EXPECT_TRUE(platform.OpenUrl(url));
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{url}));
  EXPECT_FALSE(fs::exists(Root / "ran"));
  Env.Set("FAKE_EXIT", "4");  // the opener found no handler
  EXPECT_FALSE(platform.OpenUrl(url));
  // An opener that stays while the mail program runs is not waited for
  // long, and not for good once the dialogs are cancelled.
  Env.Set("FAKE_SLEEP", "30");
  platform.SetCrashDialogsCancelled(true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform.OpenUrl(url));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  Env.Set("PATH", (Root / "nothing-here").string());
  EXPECT_FALSE(platform.OpenUrl(url));
}

}  // namespace
}  // namespace vstklm
