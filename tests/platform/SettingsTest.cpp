#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/AtomicFile.h"
#include "platform/linux/LinuxPlatform.h"
#include "tests/platform/PlatformTestEnvironment.h"

namespace vstklm {
namespace {

namespace fs = std::filesystem;

class Settings : public testing::PlatformTest {
protected:
  fs::path Ini() const { return Config / "VSTKLM.ini"; }
  LinuxPlatform Platform;
};

TEST_F(Settings, RoundTripCreatesTheFolderAndKeepsOtherContent) {
  EXPECT_EQ(LinuxPlatform::SettingsFilePath(), Ini().string());
  EXPECT_EQ(Platform.ReadSetting("Default SoundFont"), std::nullopt);

  ASSERT_TRUE(Platform.WriteSetting("Default SoundFont", "/banks/My Piano.sf2"));
  ASSERT_TRUE(Platform.WriteSetting("Reverb mode", "-3"));
  ASSERT_TRUE(Platform.WriteSetting("Loudness", "4"));
  EXPECT_EQ(Platform.ReadSetting("Default SoundFont"), "/banks/My Piano.sf2");
  EXPECT_EQ(Platform.ReadSetting("Reverb mode"), "-3");

  // A hand-edited file: other sections, unknown keys and comments survive.
  std::string edited = "; mine\n[Other]\nLoudness=99\n\n" + testing::ReadWholeFile(Ini()) +
                       "Unknown key=kept\n";
  testing::WriteWholeFile(Ini(), edited);
  ASSERT_TRUE(Platform.WriteSetting("Loudness", "-8"));
  std::string after = testing::ReadWholeFile(Ini());
  EXPECT_NE(after.find("; mine\n[Other]\nLoudness=99\n"), std::string::npos) << after;
  EXPECT_NE(after.find("Unknown key=kept\n"), std::string::npos) << after;
  EXPECT_EQ(Platform.ReadSetting("Loudness"), "-8");
  EXPECT_EQ(Platform.ReadSetting("Unknown key"), "kept");
  EXPECT_EQ(Platform.ReadSetting("Default SoundFont"), "/banks/My Piano.sf2");

  // Every read goes to the file, so a change by someone else shows at once.
  testing::WriteWholeFile(Ini(), "[VSTKLM]\nLoudness=1\n");
  EXPECT_EQ(Platform.ReadSetting("Loudness"), "1");

  EXPECT_FALSE(fs::exists(TemporaryPathFor(Ini().string())));
}

TEST_F(Settings, DamagedFileReadsAsNoSettingAndIsSetAsideOnWrite) {
  fs::create_directories(Config);
  std::string junk("[VSTKLM]\nLoudness=4\n\0\x01\xfe\xff", 24);
  const std::string damaged[] = {
      junk,
      "[VSTKLM]\nLoudness=4\n" + std::string(1024 * 1024, 'x'),
      "Loudness=4\n",  // no section
  };
  for (const std::string& content : damaged) {
    testing::WriteWholeFile(Ini(), content);
    EXPECT_EQ(Platform.ReadSetting("Loudness"), std::nullopt) << content.size();
  }

  testing::WriteWholeFile(Ini(), junk);
  ASSERT_TRUE(Platform.WriteSetting("Loudness", "2"));
  EXPECT_EQ(Platform.ReadSetting("Loudness"), "2");
  EXPECT_EQ(testing::ReadWholeFile(Ini().string() + ".bak"), junk);

  // A folder where the file should be is unreadable, and is left alone.
  fs::remove(Ini());
  fs::create_directory(Ini());
  EXPECT_EQ(Platform.ReadSetting("Loudness"), std::nullopt);
  EXPECT_FALSE(Platform.WriteSetting("Loudness", "3"));
  EXPECT_TRUE(fs::is_directory(Ini()));

  // Nor may a pipe at that name block the caller.
  fs::remove(Ini());
  ASSERT_EQ(::mkfifo(Ini().c_str(), 0600), 0);
  EXPECT_EQ(Platform.ReadSetting("Loudness"), std::nullopt);
  EXPECT_FALSE(Platform.WriteSetting("Loudness", "3"));
}

TEST_F(Settings, FailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(Platform.WriteSetting("Loudness", "4"));
  std::string before = testing::ReadWholeFile(Ini());

  // The temporary file cannot be created: a folder occupies its name.
  fs::create_directory(TemporaryPathFor(Ini().string()));
  EXPECT_FALSE(Platform.WriteSetting("Loudness", "5"));
  EXPECT_EQ(testing::ReadWholeFile(Ini()), before);
  EXPECT_EQ(Platform.ReadSetting("Loudness"), "4");
  fs::remove(TemporaryPathFor(Ini().string()));

  // The rename fails: the target is a non-empty folder. The temporary file
  // is cleaned up.
  fs::path blocked = Root / "blocked";
  fs::create_directories(blocked / "inside");
  EXPECT_FALSE(ReplaceFileAtomically(blocked.string(), "new"));
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_FALSE(fs::exists(TemporaryPathFor(blocked.string())));

  // Entries that could not be read back are refused without touching the file.
  EXPECT_FALSE(Platform.WriteSetting("Loudness", "1\n[Other]"));
  EXPECT_FALSE(Platform.WriteSetting("", "1"));
  EXPECT_EQ(testing::ReadWholeFile(Ini()), before);
}

TEST_F(Settings, ReplaceFollowsSymbolicLinksAndKeepsTheMode) {
  fs::create_directories(Config);
  fs::path real = Root / "dotfiles" / "VSTKLM.ini";
  fs::create_directories(real.parent_path());
  testing::WriteWholeFile(real, "[VSTKLM]\nLoudness=1\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(real, Ini());

  ASSERT_TRUE(Platform.WriteSetting("Loudness", "6"));
  EXPECT_TRUE(fs::is_symlink(Ini()));
  EXPECT_EQ(testing::ReadWholeFile(real), "[VSTKLM]\nLoudness=6\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Settings, ConcurrentWritersLoseNoValue) {
  constexpr int Threads = 4, PerThread = 25;
  std::vector<std::thread> writers;
  for (int t = 0; t < Threads; ++t)
    writers.emplace_back([this, t] {
      for (int i = 0; i < PerThread; ++i)
        EXPECT_TRUE(Platform.WriteSetting("Key " + std::to_string(t) + " " + std::to_string(i),
                                          std::to_string(i)));
    });
  for (std::thread& w : writers) w.join();
  for (int t = 0; t < Threads; ++t)
    for (int i = 0; i < PerThread; ++i)
      EXPECT_EQ(Platform.ReadSetting("Key " + std::to_string(t) + " " + std::to_string(i)),
                std::to_string(i));
}

}  // namespace
}  // namespace vstklm
