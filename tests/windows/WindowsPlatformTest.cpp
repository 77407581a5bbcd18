// The Windows platform layer run for real (under Windows or Wine): the
// registry table, files opened with every sharing allowed and names with
// any characters, the file-name comparison, texts for the host, the
// debugger output, message boxes without a desktop, and the module path and
// version block read from a DLL of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ByteStream.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "plugin/PluginModule.h"
#include "tests/windows/WindowsTestSupport.h"

namespace vstklm::testing {
namespace {

namespace fs = std::filesystem;

fs::path Utf8Path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string PathText(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

/// A folder of its own below the temporary folder, removed afterwards.
class TempFolder {
public:
  explicit TempFolder(const std::string& name) {
    Root = fs::temp_directory_path() / Utf8Path(name + "-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(Root);
    fs::create_directories(Root);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
  fs::path Root;
};

/// Redirects this process's HKEY_CURRENT_USER to a private key, so tests of
/// the settings run side by side without touching the user's own.
class PrivateRegistry {
public:
  PrivateRegistry() {
    Name = L"Software\\VSTKLM-test-" + std::to_wstring(GetCurrentProcessId());
    HKEY root = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, Name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr);
    Active = root && RegOverridePredefKey(HKEY_CURRENT_USER, root) == ERROR_SUCCESS;
    if (root) RegCloseKey(root);
  }
  ~PrivateRegistry() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, Name.c_str());
  }
  bool Active = false;

private:
  std::wstring Name;
};

TEST(WindowsSettings, TheTableStoresNumbersAsIntegersAndReadsTextBack) {
  PrivateRegistry registry;
  ASSERT_TRUE(registry.Active);
  Platform& sys = NativePlatform();
  struct Case {
    const char* Name;
    const char* Value;
    DWORD StoredType;
  };
  const Case cases[] = {
      {"Default SoundFont", "C:\\Sounds\\Piano.sf2", REG_SZ},
      {"Default SoundFont", "12", REG_SZ},         // a path, whatever it looks like
      {"Loudness", "-4", REG_DWORD},
      {"Reverb mode", "5", REG_DWORD},
      {"Reverb mode", "-2147483648", REG_DWORD},
      {"Loudness", "4294967296", REG_SZ},          // not a 32-bit number: kept as written
      {"Loudness", "3x", REG_SZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + "=" + c.Value);
    ASSERT_TRUE(sys.WriteSetting(c.Name, c.Value));
    std::optional<win::StoredValue> stored = win::ReadSetting(c.Name);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Type, c.StoredType);
    EXPECT_EQ(stored->Text, c.Value);
    EXPECT_EQ(sys.ReadSetting(c.Name), std::optional<std::string>(c.Value));
  }
  // Values a user stored by hand: numbers as text, a path with any letters.
  win::WriteTextSetting("Loudness", "7");
  EXPECT_EQ(sys.ReadSetting("Loudness"), std::optional<std::string>("7"));
  win::WriteNumberSetting("Reverb mode", -3);
  EXPECT_EQ(sys.ReadSetting("Reverb mode"), std::optional<std::string>("-3"));
  win::WriteTextSetting("Default SoundFont", "D:\\Klänge\\Flügel 1.sf2");
  EXPECT_EQ(sys.ReadSetting("Default SoundFont"), std::optional<std::string>("D:\\Klänge\\Flügel 1.sf2"));
  EXPECT_EQ(sys.ReadSetting("Missing"), std::nullopt);
  win::ClearSettings();
  EXPECT_EQ(sys.ReadSetting("Loudness"), std::nullopt);
}

TEST(WindowsSettings, LandInTheUsersKeyAsRegQueryShowsThem) {
  win::ClearSettings();
  Platform& sys = NativePlatform();
  ASSERT_TRUE(sys.WriteSetting("Default SoundFont", "C:\\Sounds\\Piano.sf2"));
  ASSERT_TRUE(sys.WriteSetting("Loudness", "-4"));
  ASSERT_TRUE(sys.WriteSetting("Reverb mode", "3"));
  const std::string listing = win::RegQuery(L"HKEY_CURRENT_USER\\Software\\VSTKLM");
  win::ClearSettings();
  for (const char* line : {"Default SoundFont    REG_SZ    C:\\Sounds\\Piano.sf2",
                           "Loudness    REG_DWORD    0xfffffffc", "Reverb mode    REG_DWORD    0x3"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << " not in:\n" << listing;
}

TEST(WindowsFiles, NamesWithAnyCharactersAndSpacesWork) {
  TempFolder temp("vstklm-files");
  Platform& sys = NativePlatform();
  const std::string folder = PathText(temp.Root) + "\\Bänke und Klänge 音色";
  ASSERT_FALSE(sys.DirectoryExists(folder));
  ASSERT_TRUE(sys.CreateDirectory(folder));
  EXPECT_TRUE(sys.DirectoryExists(folder));
  EXPECT_FALSE(sys.CreateDirectory(folder + "\\missing\\deeper"));  // one level only
  const std::string file = folder + "\\Flügel é 1.sf2";
  std::ofstream(Utf8Path(file), std::ios::binary) << "RIFF1234sfbk";
  EXPECT_TRUE(sys.FileExists(file));
  EXPECT_FALSE(sys.DirectoryExists(file));
  EXPECT_FALSE(sys.FileExists(folder));
  // Relative parts are resolved with the letters kept.
  EXPECT_EQ(sys.ExpandFullPath(folder + "\\.\\sub\\..\\Flügel é 1.sf2"), file);

  std::unique_ptr<ByteStream> stream = OpenFileStream(file);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Size(), 12u);
  char head[8] = {};
  EXPECT_EQ(stream->ReadAt(4, head, 8), 8u);
  EXPECT_EQ(std::string(head, 8), "1234sfbk");
  EXPECT_EQ(stream->ReadAt(10, head, 8), 2u);  // short at the end
  EXPECT_EQ(stream->ReadAt(12, head, 8), 0u);
  EXPECT_EQ(stream->ReadAt(1ull << 40, head, 8), 0u);
  EXPECT_THROW(OpenFileStream(folder + "\\missing.sf2"), FileOpenError);
  EXPECT_THROW(OpenFileStream(folder), FileOpenError);  // a folder is no file
}

TEST(WindowsFiles, AFileOthersHoldOpenForWritingAndDeletingStillReads) {
  TempFolder temp("vstklm-shared");
  const fs::path file = temp.Root / "held.sf2";
  std::ofstream(file, std::ios::binary) << "RIFFdata";
  // Another program has the file open to write it and to delete it, and
  // lets others do anything.
  HANDLE other = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  std::unique_ptr<ByteStream> stream;
  EXPECT_NO_THROW(stream = OpenFileStream(PathText(file)));
  if (stream) {
    char head[4] = {};
    EXPECT_EQ(stream->ReadAt(0, head, 4), 4u);
    EXPECT_EQ(std::string(head, 4), "RIFF");
  }
  // A program that lets nobody else read keeps the file to itself.
  stream.reset();
  CloseHandle(other);
  HANDLE exclusive = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_THROW(OpenFileStream(PathText(file)), FileOpenError);
  CloseHandle(exclusive);
}

TEST(WindowsFileNames, CompareOrdinallyIgnoringCase) {
  Platform& sys = NativePlatform();
  struct Case {
    const char* A;
    const char* B;
    bool Same;
  };
  const Case cases[] = {
      {"C:\\Banks\\Piano.sf2", "c:\\BANKS\\piano.SF2", true},
      {"D:\\Klänge\\Flügel.sf2", "d:\\KLÄNGE\\FLÜGEL.SF2", true},
      {"Ωμέγα.sf2", "ΩΜΈΓΑ.SF2", true},
      {"a.sf2", "a.sf2 ", false},
      {"Straße.sf2", "STRASSE.SF2", false},  // no expansion of letters
      {"C:\\a\\b.sf2", "C:/a/b.sf2", false},  // nothing but case is ignored
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(sys.SameFileName(c.A, c.B), c.Same) << c.A << " / " << c.B;
}

TEST(WindowsHostText, UsesTheAnsiCodePage) {
  Platform& sys = NativePlatform();
  ASSERT_EQ(GetACP(), 1252u) << "the cases below are written for code page 1252";
  EXPECT_FALSE(sys.HostTextIsUtf8());
  EXPECT_EQ(sys.ToHostText("Flügel"), "Fl\xFCgel");
  EXPECT_EQ(sys.ToHostText("音"), "?");
  EXPECT_EQ(sys.ToHostText(""), "");
}

TEST(WindowsDebugOutput, LinesReachTheDebuggerWhole) {
  win::DebugOutputCapture& capture = win::DebugOutputCapture::Instance();
  SetPlatform(nullptr);
  const size_t first = capture.LineCount();
  LogStr("first line");
  LogFmt("%s has %d", "Klänge", 5);
  LogStr("");
  EXPECT_EQ(capture.LinesFrom(first), (std::vector<std::string>{"first line", "Klänge has 5"}));
}

TEST(WindowsDialogs, WithoutADesktopBoxesGoToTheLogAndTheDialogCancels) {
  if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0) GTEST_SKIP() << "a desktop is there";
  Platform& sys = NativePlatform();
  win::DebugOutputCapture& capture = win::DebugOutputCapture::Instance();
  struct Case {
    unsigned Flags;
    int Answer;
  };
  const Case cases[] = {{MbOk | MbIconError, IdOk}, {MbOkCancel, IdCancel}, {MbYesNo | MbIconQuestion, IdNo}};
  for (const Case& c : cases) {
    const size_t first = capture.LineCount();
    EXPECT_EQ(sys.MessageBox("Unknown file format: x.sf3", "Error", c.Flags), c.Answer);
    EXPECT_EQ(capture.LinesFrom(first),
              (std::vector<std::string>{"MessageBox: Error: Unknown file format: x.sf3"}));
  }
  EXPECT_EQ(sys.OpenFileDialog("Open SoundFont", ""), std::nullopt);
  // The crash dialog cannot show either: no answer to send, and no second
  // copy of the report in the log.
  const size_t first = capture.LineCount();
  EXPECT_FALSE(sys.ShowCrashReport("VSTKLM met an internal error.", "VSTKLM crash report\n"));
  EXPECT_TRUE(capture.LinesFrom(first).empty());
}

TEST(WindowsShell, AUrlReachesItsSchemesProgramAsOneArgument) {
  // A scheme of the test's own, registered to the recorder (in the machine's
  // classes, the ones Wine's shell reads).
  const std::wstring scheme = L"vstklm-test";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (scheme + L"\\shell\\open\\command").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring command = L"\"" + win::Widen(WINDOWS_URL_RECORDER) + L"\" \"%1\"";
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  HKEY root = nullptr;
  RegOpenKeyExW(HKEY_CLASSES_ROOT, scheme.c_str(), 0, KEY_ALL_ACCESS, &root);
  const wchar_t empty[] = L"";
  RegSetValueExW(root, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof empty);
  RegCloseKey(root);

  TempFolder folder("vstklm-url");
  const fs::path record = folder.Root / "record";
  SetEnvironmentVariableW(L"VSTKLM_URL_RECORD", record.wstring().c_str());
  // An escaped mail body as the reporter makes it: nothing a command line
  // could split or a shell could read.
  const std::string url =
      "vstklm-test:?subject=VSTKLM%20crash%20report&body=a%26b%3Fc%23d%25e%0D%0AGr%C3%BC%C3%9Fe";
  EXPECT_TRUE(NativePlatform().OpenUrl(url));
  bool written = false;
  for (int i = 0; i < 500 && !written; ++i) {
    written = fs::exists(record);
    if (!written) Sleep(20);
  }
  RegDeleteTreeW(HKEY_CLASSES_ROOT, scheme.c_str());
  ASSERT_TRUE(written) << "the scheme's program did not run";
  std::ifstream in(record, std::ios::binary);
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, url + '\0');
  EXPECT_EQ(NativePlatform().UrlLengthLimit(), 2000u);
}

TEST(WindowsBusyCursor, NestsRestoresAndLeavesThreadsWithoutWindowsAlone) {
  Platform& sys = NativePlatform();
  // A thread without windows (the processing thread loading a preset's
  // samples) is not made a window thread (where the system tells: Wine
  // counts every thread as one).
  std::thread worker([&] {
    const bool before = IsGUIThread(FALSE) != FALSE;
    sys.SetBusyCursor(true);
    sys.SetBusyCursor(false);
    EXPECT_EQ(IsGUIThread(FALSE) != FALSE, before);
  });
  worker.join();
  ASSERT_TRUE(IsGUIThread(TRUE));
  const HCURSOR wait = LoadCursorW(nullptr, MAKEINTRESOURCEW(32514));   // IDC_WAIT
  const HCURSOR beam = LoadCursorW(nullptr, MAKEINTRESOURCEW(32513));   // IDC_IBEAM
  SetCursor(beam);
  sys.SetBusyCursor(true);
  EXPECT_EQ(GetCursor(), wait);
  sys.SetBusyCursor(true);  // a span inside the span
  sys.SetBusyCursor(false);
  EXPECT_EQ(GetCursor(), wait);
  sys.SetBusyCursor(false);
  EXPECT_EQ(GetCursor(), beam);  // the cursor from before, not the arrow
  sys.SetBusyCursor(false);      // an end without a start changes nothing
  EXPECT_EQ(GetCursor(), beam);
}

TEST(WindowsFolders, ShellFoldersAndTheModule) {
  Platform& sys = NativePlatform();
  EXPECT_TRUE(sys.DirectoryExists(sys.AppDataFolder())) << sys.AppDataFolder();
  EXPECT_TRUE(sys.DirectoryExists(sys.DocumentsFolder())) << sys.DocumentsFolder();
  EXPECT_EQ(sys.PathSeparator(), '\\');
  // Linked into this program, the layer's module is the program itself.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_EQ(sys.ModulePath(), win::Narrow(self, wcslen(self)));
  EXPECT_TRUE(sys.VersionResource().empty());  // this program has none
}

using ProbeText = size_t (*)(char*, size_t);

TEST(WindowsFolders, ADllFindsItsOwnPathAndVersionBlock) {
  // A copy of the probe DLL in a folder with letters outside ASCII.
  TempFolder temp("vstklm-probe");
  const fs::path folder = temp.Root / Utf8Path("Módulos de prueba");
  fs::create_directories(folder);
  const fs::path copy = folder / "probe copy.dll";
  fs::copy_file(WINDOWS_MODULE_PROBE, copy);
  HMODULE probe = LoadLibraryW(copy.c_str());
  ASSERT_NE(probe, nullptr);
  auto text = [&](const char* entry) {
    auto fn = reinterpret_cast<ProbeText>(reinterpret_cast<void*>(GetProcAddress(probe, entry)));
    std::string out(4096, '\0');
    if (!fn) return std::string("<no entry>");
    out.resize(fn(out.data(), out.size()));
    return out;
  };
  EXPECT_EQ(text("ProbeModulePath"), PathText(copy));
  std::string block = text("ProbeVersionBlock");
  EXPECT_EQ(ScanVersionText(std::vector<uint8_t>(block.begin(), block.end())), "2.345");
  FreeLibrary(probe);
}

}  // namespace
}  // namespace vstklm::testing
