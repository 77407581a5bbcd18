#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/XdgFolders.h"
#include "tests/platform/PlatformTestEnvironment.h"

namespace vstklm {
namespace {

namespace fs = std::filesystem;

class Folders : public testing::PlatformTest {
protected:
  LinuxPlatform Platform;
};

TEST_F(Folders, AppDataFollowsXdgDataHome) {
  EXPECT_EQ(Platform.AppDataFolder(), Data.string());
  Env.Set("XDG_DATA_HOME", Data.string() + "//");
  EXPECT_EQ(Platform.AppDataFolder(), Data.string());
  for (const char* unusable : {"", "relative/data"}) {
    Env.Set("XDG_DATA_HOME", unusable);
    EXPECT_EQ(Platform.AppDataFolder(), (Root / ".local/share").string()) << unusable;
  }
}

TEST_F(Folders, DocumentsFromVariableThenUserDirsThenHome) {
  EXPECT_EQ(Platform.DocumentsFolder(), (Root / "Documents").string());

  fs::create_directories(Config);
  testing::WriteWholeFile(Config / "user-dirs.dirs",
                          "# written by xdg-user-dirs-update\n"
                          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                          "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(Platform.DocumentsFolder(), (Root / "Dokumente").string());

  Env.Set("XDG_DOCUMENTS_DIR", "/srv/docs");
  EXPECT_EQ(Platform.DocumentsFolder(), "/srv/docs");
}

TEST(UserDirs, ParsesTheShellAssignments) {
  struct Case {
    const char* Text;
    const char* Expected;
  };
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/home/u/Docs"},
      {"XDG_DOCUMENTS_DIR=\"/data/My \\\"Docs\\\"/\"\n", "/data/My \"Docs\""},
      {"  XDG_DOCUMENTS_DIR = \"$HOME\"\n", "/home/u"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "/home/u/b"},
      {"#XDG_DOCUMENTS_DIR=\"$HOME/c\"\n", ""},
      {"XDG_DOCUMENTS_DIRS=\"$HOME/d\"\n", ""},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", ""},
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/e\"\n", ""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseUserDirsEntry(c.Text, "XDG_DOCUMENTS_DIR", "/home/u"), c.Expected) << c.Text;
}

TEST_F(Folders, FilesAndFolders) {
  fs::path file = Root / "bank.sf2";
  testing::WriteWholeFile(file, "x");
  EXPECT_TRUE(Platform.FileExists(file.string()));
  EXPECT_FALSE(Platform.FileExists(Root.string()));
  EXPECT_FALSE(Platform.FileExists((Root / "none").string()));
  EXPECT_FALSE(Platform.FileExists(""));
  EXPECT_TRUE(Platform.DirectoryExists(Root.string()));
  EXPECT_FALSE(Platform.DirectoryExists(file.string()));

  fs::path made = Data / "Klavirion";
  EXPECT_FALSE(Platform.CreateDirectory(made.string()));  // one level only
  ASSERT_TRUE(Platform.CreateDirectory(Data.string()));
  ASSERT_TRUE(Platform.CreateDirectory(made.string()));
  EXPECT_TRUE(Platform.DirectoryExists(made.string()));
  EXPECT_FALSE(Platform.CreateDirectory(made.string()));  // already there

  EXPECT_EQ(Platform.ExpandFullPath("/a/b/../c/./d.sf2"), "/a/c/d.sf2");
  EXPECT_EQ(Platform.ExpandFullPath("/a//b/"), "/a/b/");
  EXPECT_EQ(Platform.ExpandFullPath("x/../y.sf2"), (fs::current_path() / "y.sf2").string());
  EXPECT_EQ(Platform.PathSeparator(), '/');
}

TEST(NativePlatform, IsTheLinuxOneAndTheDefault) {
  EXPECT_NE(dynamic_cast<LinuxPlatform*>(&NativePlatform()), nullptr);
  EXPECT_EQ(&Sys(), &NativePlatform());
}

TEST(ModulePath, NamesTheFileHoldingTheCode) {
  LinuxPlatform platform;
  std::string path = platform.ModulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // Linked statically into the test program, the code lives in the program.
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

TEST(ModulePath, InsideASharedObjectNamesThatObject) {
  void* module = ::dlopen(PLATFORM_MODULE_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  using Probe = size_t (*)(char*, size_t);
  auto probe = reinterpret_cast<Probe>(::dlsym(module, "ProbeModulePath"));
  ASSERT_NE(probe, nullptr);
  char path[4096];
  probe(path, sizeof path);
  EXPECT_EQ(std::string(path), fs::canonical(PLATFORM_MODULE_PROBE).string());
  ::dlclose(module);
}

}  // namespace
}  // namespace vstklm
