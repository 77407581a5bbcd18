#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/linux/LinuxPlatform.h"
#include "tests/platform/PlatformTestEnvironment.h"

namespace vstklm {
namespace {

class DebugOutput : public testing::PlatformTest {
protected:
  std::string LogFile() const { return (Root / "log.txt").string(); }
};

TEST_F(DebugOutput, WritesNothingWithoutTheSwitch) {
  LinuxPlatform platform;
  platform.DebugOutput("lost\n");
  Env.Set("VSTKLM_LOG", LogFile());
  // The switch is read once, at the first output.
  platform.DebugOutput("still lost\n");
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(DebugOutput, AppendsToTheNamedFileWithWholeTexts) {
  testing::WriteWholeFile(LogFile(), "earlier\n");
  Env.Set("VSTKLM_LOG", LogFile());
  LinuxPlatform platform;
  platform.DebugOutput("first\n");
  platform.DebugOutput("no line feed");
  platform.DebugOutput("\n");
  EXPECT_EQ(testing::ReadWholeFile(LogFile()), "earlier\nfirst\nno line feed\n");

  constexpr int Threads = 4, Lines = 200;
  const std::string line(100, 'x');
  std::vector<std::thread> writers;
  for (int t = 0; t < Threads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < Lines; ++i) platform.DebugOutput(std::to_string(t) + line + "\n");
    });
  for (std::thread& w : writers) w.join();
  std::string all = testing::ReadWholeFile(LogFile());
  std::istringstream in(all);
  std::string got;
  int count = 0;
  while (std::getline(in, got))
    if (got.size() > 20) {
      ++count;
      EXPECT_EQ(got.substr(1), line);
    }
  EXPECT_EQ(count, Threads * Lines);
}

TEST_F(DebugOutput, LogLinesReachTheFileThroughTheCurrentPlatform) {
  Env.Set("VSTKLM_LOG", LogFile());
  LinuxPlatform platform;
  SetPlatform(&platform);
  LogStr("Init0 OK");
  LogStr("");
  LogFmt("host=%s", "test");
  SetPlatform(nullptr);
  EXPECT_EQ(testing::ReadWholeFile(LogFile()), "Init0 OK\nhost=test\n");
}

TEST_F(DebugOutput, DashWritesToStandardError) {
  Env.Set("VSTKLM_LOG", "-");
  LinuxPlatform platform;
  ::testing::internal::CaptureStderr();
  platform.DebugOutput("to stderr\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\n");
}

TEST_F(DebugOutput, ClosedStandardErrorPipeDoesNotEndTheProcess) {
  Env.Set("VSTKLM_LOG", "-");
  LinuxPlatform platform;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  int savedStderr = ::dup(STDERR_FILENO);
  ::dup2(pipeFds[1], STDERR_FILENO);
  ::close(pipeFds[1]);
  platform.DebugOutput("into a broken pipe\n");
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(DebugOutput, UnopenableFileWritesNothing) {
  Env.Set("VSTKLM_LOG", (Root / "missing" / "log.txt").string());
  LinuxPlatform platform;
  platform.DebugOutput("nowhere\n");
  EXPECT_FALSE(std::filesystem::exists(Root / "missing"));
}

}  // namespace
}  // namespace vstklm
