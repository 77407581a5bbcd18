// Faults through the loaded binary: each entry the host calls answers as a
// failed request should and nothing escapes into the host; a fault on the
// processing thread neither waits nor allocates and silences the instance
// until it is resumed; each fault leaves a report in the log and in a file,
// and the dialog offers to send it by e-mail.
//
// The library arms its fault sites from VSTKLM_FAULT when it is loaded. On
// Windows there is no desktop in these tests, so no dialog shows, and the
// DLL has the compiler's runtime linked in, so its allocations cannot be
// counted from here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

#include "tests/editor/EditorTestBanks.h"
#include "tests/plugin/PluginTestEnv.h"
#include "tests/support/AllocationCount.h"

namespace vstklm::testing {
namespace {

using host::PluginInstance;
namespace fs = std::filesystem;
namespace bw = bankwriter;
using Clock = std::chrono::steady_clock;

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnv(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

/// Loads the library of `env` with the fault sites of `faults` armed.
host::PluginLibrary& LoadWithFaults(PluginTestEnv& env, const std::string& faults) {
  SetEnv("VSTKLM_FAULT", faults);
  host::PluginLibrary& lib = env.Load();
  UnsetEnv("VSTKLM_FAULT");
  return lib;
}

/// The whole log so far.
std::string LogText(const PluginTestEnv& env) {
  std::string text;
  for (const std::string& line : env.LogLines()) text += line + "\n";
  return text;
}

bool Logged(const PluginTestEnv& env, const std::string& line) {
  std::vector<std::string> log = env.LogLines();
  return std::find(log.begin(), log.end(), line) != log.end();
}

/// The report files in the data folder of `env`, oldest first.
std::vector<fs::path> ReportFilesOf(const PluginTestEnv& env) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::u8path(env.DataFolder()), ec))
    if (e.path().filename().string().rfind("crash-", 0) == 0) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

const std::string kPluginFile = std::string("VSTKLM") + kPluginSuffix;

/// Polls `done` for up to `seconds`.
template <class Done>
bool WaitFor(Done done, double seconds = 20.0) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

/// One event list of note messages, built before the processing thread
/// uses it so that sending it allocates nothing.
struct NoteList {
  explicit NoteList(uint8_t status, uint8_t key, uint8_t velocity) {
    Event.type = vst2::kVstMidiType;
    Event.byteSize = sizeof Event;
    Event.midiData[0] = static_cast<char>(status);
    Event.midiData[1] = static_cast<char>(key);
    Event.midiData[2] = static_cast<char>(velocity);
    List.numEvents = 1;
    List.events[0] = reinterpret_cast<vst2::VstEvent*>(&Event);
  }
  vst2::VstMidiEvent Event{};
  vst2::VstEvents List{};
};

float Peak(const std::vector<float>& v) {
  float p = 0.0f;
  for (float x : v) p = std::max(p, std::fabs(x));
  return p;
}

/// A test environment with a playing bank, the fault sites a test arms at
/// load, and stand-ins for the dialog helper and the URL opener that record
/// how they were called.
class FaultBinary : public ::testing::Test {
protected:
  void SetUp() override {
    SavedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // (On Windows the data folder is the Wine prefix's, shared by every
    // environment.)
    for (const fs::path& old : ReportFilesOf(Env)) fs::remove(old);
    Bank = (Env.Root / "fixture.sf2").string();
    ASSERT_TRUE(bw::WriteBank(NamedPresetBank({{"Tone", 0, 0}}), Bank));
    Env.WriteSettings("Default SoundFont=" + Bank + "\n");
  }
  void TearDown() override {
    SetEnv("PATH", SavedPath);
    UnsetEnv("DISPLAY");
    UnsetEnv("VSTKLM_FAULT");
    UnsetEnv("FAKE_HOLD");
  }

  host::PluginLibrary& LoadWith(const std::string& faults) { return LoadWithFaults(Env, faults); }

#ifndef _WIN32
  /// Puts stand-ins for zenity and xdg-open first on PATH and, with
  /// `display`, pretends a display. Each call writes its arguments
  /// (NUL-separated) to a file of its own; the dialog answers `dialogExit`
  /// once the file $FAKE_HOLD (when set) exists.
  void InstallDesktop(bool display, int dialogExit) {
    fs::path bin = Env.Root / "bin";
    fs::create_directories(bin);
    fs::create_directories(Calls());
    const std::string record = "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + Calls().string() +
                               "/$(basename \"$0\").$$\"\n";
    std::ofstream(bin / "zenity") << record
                                  << "while [ -n \"$FAKE_HOLD\" ] && [ ! -e \"$FAKE_HOLD\" ]; do sleep 0.05; done\n"
                                  << "exit " << dialogExit << "\n";
    std::ofstream(bin / "xdg-open") << record << "exit 0\n";
    for (const char* tool : {"zenity", "xdg-open"}) fs::permissions(bin / tool, fs::perms::owner_all);
    SetEnv("PATH", bin.string() + ":" + SavedPath);
    if (display) SetEnv("DISPLAY", ":99");
  }
  fs::path Calls() const { return Env.Root / "calls"; }
  /// The argument vectors of the stand-in `tool`'s calls so far.
  std::vector<std::vector<std::string>> CallsOf(const std::string& tool) const {
    std::vector<std::vector<std::string>> calls;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Calls(), ec)) {
      if (e.path().filename().string().rfind(tool + ".", 0) != 0) continue;
      std::string all = PluginTestEnv::ReadFile(e.path());
      std::vector<std::string> args;
      for (size_t start = 0, nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
        args.push_back(all.substr(start, nul - start));
      calls.push_back(args);
    }
    return calls;
  }

#endif

  std::vector<fs::path> ReportFiles() const { return ReportFilesOf(Env); }
  std::string WaitForReport(size_t count = 1) {
    EXPECT_TRUE(WaitFor([&] { return ReportFiles().size() >= count; }))
        << "no report file; the log:\n" << LogText(Env);
    std::vector<fs::path> files = ReportFiles();
    if (files.size() < count) return std::string();
    // The file is written in one go; wait until its last line is there.
    std::string text;
    WaitFor([&] {
      text = PluginTestEnv::ReadFile(files[count - 1]);
      return text.find("\nModules:\n") != std::string::npos;
    }, 5.0);
    return text;
  }

  /// One block through processReplacing (or process) on buffers filled
  /// with `fill`; answers the left channel.
  static std::vector<float> Block(PluginInstance& inst, int frames, bool accumulate = false,
                                  float fill = 0.0f) {
    std::vector<float> l(frames, fill), r(frames, fill);
    inst.Process(l.data(), r.data(), frames, accumulate);
    return l;
  }

  PluginTestEnv Env;
  std::string Bank;
  std::string SavedPath;
};

TEST_F(FaultBinary, EachEntryAnswersAsAFailedRequestAndTheInstanceCarriesOn) {
  struct Case {
    const char* Faults;
    const char* Entry;  // as the report names it
    // Makes the request that meets the fault; answers what the host got.
    std::function<vst2::intptr(PluginInstance&)> Request;
    vst2::intptr Failed;
  };
  const std::vector<Case> cases = {
      {"chunk", "dispatcher, effSetChunk (24)",
       [](PluginInstance& i) { return i.SetChunk(MakeChunk("VSTKV|1.000||3|-4")); }, 0},
      {"alloc", "dispatcher, effGetChunk (23)",
       [](PluginInstance& i) {
         void* data = reinterpret_cast<void*>(0x1);
         vst2::intptr size = i.Dispatch(vst2::effGetChunk, 0, 0, &data);
         return data ? -100 : size;  // no chunk is handed out
       },
       0},
      {"editor", "dispatcher, effEditOpen (14)",
       [](PluginInstance& i) { return i.Dispatch(vst2::effEditOpen, 0, 0, nullptr); }, 0},
      {"voice", "dispatcher, effProcessEvents (25)",
       [](PluginInstance& i) {
         NoteList on(0x90, 60, 100);
         return i.Dispatch(vst2::effProcessEvents, 0, 0, &on.List);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Faults);
    PluginTestEnv env;
    env.WriteSettings("Default SoundFont=" + Bank + "\n");
    PluginInstance inst(LoadWithFaults(env, c.Faults));
    ASSERT_NE(inst.Effect(), nullptr);
    inst.Start();
    EXPECT_EQ(c.Request(inst), c.Failed);
    // The site fires once: the same request now succeeds, and the other
    // requests never stopped working.
    char name[64] = {};
    EXPECT_EQ(inst.Dispatch(vst2::effGetEffectName, 0, 0, name), 1);
    EXPECT_STREQ(name, "VSTKLM");
    if (std::string(c.Faults) == "alloc") {
      void* data = nullptr;
      EXPECT_EQ(inst.Dispatch(vst2::effGetChunk, 0, 0, &data), 1024);
      EXPECT_NE(data, nullptr);
    }
    if (std::string(c.Faults) == "editor") {
      EXPECT_EQ(inst.Dispatch(vst2::effEditOpen), 1);
    }
    EXPECT_TRUE(WaitFor([&] { return Logged(env, std::string("Entry: ") + c.Entry); }))
        << "no report for " << c.Entry;
  }
}

TEST_F(FaultBinary, AFaultWhileCreatingAnInstanceGivesTheHostNoInstance) {
  // The bank reader throws what no bank error handler takes.
  host::PluginLibrary& lib = LoadWith("bank");
  PluginInstance refused(lib);
  EXPECT_EQ(refused.Effect(), nullptr);
  // The next instance is whole and counted as the first.
  PluginInstance next(lib);
  ASSERT_NE(next.Effect(), nullptr);
  std::string report = WaitForReport();
  EXPECT_NE(report.find("Entry: main\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Message: (not a std::exception, no message)"), std::string::npos);
  EXPECT_NE(report.find("Exception: vstklm::InjectedForeignFault\n"), std::string::npos);
  EXPECT_NE(report.find("Host: version 2400 (no instance)\n"), std::string::npos);
  EXPECT_TRUE(Logged(Env, "Created VSTKLM instance 1 host=VSTKLM test host"));
}

TEST_F(FaultBinary, ProcessingFaultSilencesTheInstanceUntilItIsResumed) {
  // The first note builds its voices; the second one's construction fails.
  PluginInstance inst(LoadWith("voice@2"));
  inst.Start(44100.0f, 256);
  inst.SendMidi({{0, 0x90, 60, 100}});
  ASSERT_GT(Peak(Block(inst, 256)), 0.01f);

  NoteList second(0x90, 64, 100);
  EXPECT_EQ(inst.Dispatch(vst2::effProcessEvents, 0, 0, &second.List), 0);
  // The first note still sounds in the engine, but the instance is silent:
  // replacing outputs are zeroed, accumulating ones left as they were, and
  // event lists are not taken.
  for (int block = 0; block < 4; ++block) {
    std::vector<float> replaced = Block(inst, 256, false, 0.5f);
    EXPECT_EQ(Peak(replaced), 0.0f);
    std::vector<float> added = Block(inst, 256, true, 0.25f);
    EXPECT_TRUE(std::all_of(added.begin(), added.end(), [](float v) { return v == 0.25f; }));
    NoteList more(0x90, 67, 100);
    EXPECT_EQ(inst.Dispatch(vst2::effProcessEvents, 0, 0, &more.List), 0);
  }

  // Suspend and resume bring it back with empty note slots.
  inst.Dispatch(vst2::effMainsChanged, 0, 0);
  inst.Dispatch(vst2::effMainsChanged, 0, 1);
  EXPECT_EQ(Peak(Block(inst, 256)), 0.0f);  // nothing left sounding
  inst.SendMidi({{0, 0x90, 62, 100}});
  EXPECT_GT(Peak(Block(inst, 256)), 0.01f);
  WaitForReport();
}

TEST_F(FaultBinary, ARenderFaultSilencesReplacingAndLeavesAccumulatingOutputs) {
  struct Case {
    bool Accumulate;
    const char* Entry;
  };
  for (const Case c : {Case{false, "Entry: processReplacing, a block of 128 frames"},
                       Case{true, "Entry: process, a block of 128 frames"}}) {
    SCOPED_TRACE(c.Entry);
    PluginTestEnv env;
    env.WriteSettings("Default SoundFont=" + Bank + "\n");
    PluginInstance inst(LoadWithFaults(env, "render@2"));
    inst.Start(44100.0f, 128);
    inst.SendMidi({{0, 0x90, 60, 100}});
    Block(inst, 128, c.Accumulate);
    std::vector<float> faulted = Block(inst, 128, c.Accumulate, 0.5f);
    EXPECT_TRUE(std::all_of(faulted.begin(), faulted.end(),
                            [&](float v) { return v == (c.Accumulate ? 0.5f : 0.0f); }));
    EXPECT_TRUE(WaitFor([&] { return Logged(env, c.Entry); }));
  }
}

TEST_F(FaultBinary, TheProcessingThreadNeitherWaitsForTheReportNorAllocates) {
#ifndef _WIN32
  // The first fault's dialog stays open, so the reporter is busy until the
  // end of the test; the processing thread must not notice.
  InstallDesktop(true, 1);
  const std::string release = (Env.Root / "release-dialog").string();
  SetEnv("FAKE_HOLD", release);
#endif
  PluginInstance inst(LoadWith("chunk,voice,render"));
  inst.Start(44100.0f, 512);
  inst.SetChunk(MakeChunk("VSTKV|1.000||3|-4"));
#ifndef _WIN32
  ASSERT_TRUE(WaitFor([&] { return CallsOf("zenity").size() == 1; })) << "no dialog";
#endif

  NoteList on(0x90, 60, 100);
  std::vector<float> l(512, 0.5f), r(512, 0.5f);
  float* outs[2] = {l.data(), r.data()};
  vst2::AEffect* fx = inst.Effect();
  struct Result {
    long Allocations = -1;
    double Seconds = 0;
    vst2::intptr EventsAnswer = -1;
  };
  auto onProcessingThread = [&](auto body) {
    Result result;
    std::thread([&] {
      AllocationCount count;
      auto start = Clock::now();
      result.EventsAnswer = body();
      result.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
      result.Allocations = count.Count();
    }).join();
    return result;
  };

  // The count sees the library's own allocations (building a chunk).
  Result probe = onProcessingThread([&] {
    void* data = nullptr;
    return fx->dispatcher(fx, vst2::effGetChunk, 0, 0, &data, 0.0f);
  });
  ASSERT_EQ(probe.EventsAnswer, 1024);
#ifndef _WIN32
  ASSERT_GT(probe.Allocations, 0);
#endif

  // A fault in the event list, then silenced blocks.
  Result events = onProcessingThread([&] {
    vst2::intptr answer = fx->dispatcher(fx, vst2::effProcessEvents, 0, 0, &on.List, 0.0f);
    for (int block = 0; block < 8; ++block) fx->processReplacing(fx, nullptr, outs, 512);
    return answer;
  });
  EXPECT_EQ(events.EventsAnswer, 0);
#ifndef _WIN32
  EXPECT_EQ(events.Allocations, 0);
#endif
  EXPECT_LT(events.Seconds, 2.0);  // the open dialog would hold it for good
  EXPECT_EQ(Peak(l), 0.0f);

  // After a resume, a fault in the block itself.
  inst.Dispatch(vst2::effMainsChanged, 0, 0);
  inst.Dispatch(vst2::effMainsChanged, 0, 1);
  std::fill(l.begin(), l.end(), 0.5f);
  Result block = onProcessingThread([&] {
    fx->processReplacing(fx, nullptr, outs, 512);
    return vst2::intptr(0);
  });
#ifndef _WIN32
  EXPECT_EQ(block.Allocations, 0);
#endif
  EXPECT_LT(block.Seconds, 2.0);
  EXPECT_EQ(Peak(l), 0.0f);

  // All three faults are reported; the dialog came once.
#ifndef _WIN32
  std::ofstream(release) << "";
  UnsetEnv("FAKE_HOLD");
#endif
  WaitForReport(3);
#ifndef _WIN32
  EXPECT_EQ(CallsOf("zenity").size(), 1u);
#endif
}

TEST_F(FaultBinary, TheReportFileHoldsTheFaultAndWhereItWasThrown) {
#ifndef _WIN32
  // A dialog helper is on PATH, but without a display only the log and the
  // file get the report.
  InstallDesktop(false, 0);
#endif
  host::HostIdentity host;
  host.ProductString = "Fault Host";
  host.Version = 2400;
  PluginInstance inst(LoadWith("render"), host);
  inst.Start(48000.0f, 256);
  Block(inst, 256);

  const std::string report = WaitForReport();
  ASSERT_EQ(ReportFiles().size(), 1u);
  EXPECT_TRUE(std::regex_match(ReportFiles()[0].filename().string(),
                               std::regex(R"(crash-\d{8}-\d{6}\.txt)")));
  const std::string fields[] = {
      "VSTKLM crash report\n\n",
      "\nException: vstklm::InjectedFault\n",
      "\nMessage: injected fault: render\n",
      "\nEntry: processReplacing, a block of 256 frames\n",
      "\nOutcome: the instance is silent until the host resets it",
      "\nPlug-in: VSTKLM 1.000\n",
      "\nHost: Fault Host, version 2400\n",
      "\nInstance: 1\n",
      "\nBank: " + Bank + "\n",
      "\nSample rate: 48000 Hz\n",
      "\nBlock size: 256 frames\n",
      "\nStack where the exception was thrown:\n",
  };
  for (const std::string& field : fields) EXPECT_NE(report.find(field), std::string::npos) << field;
  EXPECT_TRUE(std::regex_search(report, std::regex(R"(\nTime: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(UTC )")));

  // The first frame is the throwing function, in the plug-in's module; the
  // block's rendering called it.
  std::smatch first;
  ASSERT_TRUE(std::regex_search(report, first, std::regex(R"(\n  #0  (\S+)\+0x[0-9a-f]+  (.*)\n)")));
  EXPECT_EQ(first[1].str(), kPluginFile);
  EXPECT_NE(first[2].str().find("ReachFaultSite"), std::string::npos) << first[2];
  EXPECT_NE(report.find("vstklm::TSynthEngine::RenderBlock("), std::string::npos);
  std::smatch module;
  ASSERT_TRUE(std::regex_search(report, module, std::regex("\n  " + kPluginFile + "  (.*)\n")));
  EXPECT_TRUE(fs::equivalent(fs::u8path(module[1].str()), fs::u8path(Env.LibPath))) << module[1];

  // The same text went to the log.
  EXPECT_NE(LogText(Env).find(report), std::string::npos);
#ifndef _WIN32
  EXPECT_TRUE(CallsOf("zenity").empty());
#endif
}

#ifndef _WIN32
TEST_F(FaultBinary, TheDialogSendsTheReportByMailAtMostOnceAMinute) {
  InstallDesktop(true, 0);  // the user chooses to send
  Env.WriteSettings("Default SoundFont=" + Bank + "\nReport address=crash+vst@example.org\n");
  PluginInstance inst(LoadWith("chunk,alloc"));
  inst.Start();
  inst.SetChunk(MakeChunk("VSTKV|1.000||3|-4"));
  const std::string report = WaitForReport();
  const fs::path file = ReportFiles()[0];
  ASSERT_TRUE(WaitFor([&] { return CallsOf("xdg-open").size() == 1; })) << "no mail opened";
  void* data = nullptr;
  inst.Dispatch(vst2::effGetChunk, 0, 0, &data);
  WaitForReport(2);
  ASSERT_TRUE(WaitFor([&] {
    return LogText(Env).find("crash report: no dialog, this instance showed one") != std::string::npos;
  }));

  // One dialog, with the summary and the report's first lines.
  std::vector<std::vector<std::string>> dialogs = CallsOf("zenity");
  ASSERT_EQ(dialogs.size(), 1u);
  const std::vector<std::string>& d = dialogs[0];
  auto text = std::find(d.begin(), d.end(), "--text");
  ASSERT_NE(text, d.end());
  ASSERT_NE(text + 1, d.end());
  EXPECT_NE(text[1].find("The report was saved as " + file.string()), std::string::npos) << text[1];
  EXPECT_NE(text[1].find("Entry: dispatcher, effSetChunk (24)"), std::string::npos);

  // The mail program got one argument: the address, the subject and the
  // whole report.
  std::vector<std::vector<std::string>> opened = CallsOf("xdg-open");
  ASSERT_EQ(opened[0].size(), 1u);
  const std::string& url = opened[0][0];
  const std::string head = "mailto:crash%2Bvst@example.org?subject=VSTKLM%20crash%20report&body=";
  ASSERT_EQ(url.rfind(head, 0), 0u) << url.substr(0, 120);
  std::string body;
  for (size_t i = head.size(); i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      body.push_back(static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      body.push_back(url[i]);
    }
  }
  EXPECT_EQ(body, std::regex_replace(report, std::regex("\n"), "\r\n"));
}
#endif

TEST_F(FaultBinary, FaultsAtTheLibrarysStartAndEndAreReportedAndTheHostCarriesOn) {
  {
    PluginInstance refused(LoadWith("start"));
    EXPECT_EQ(refused.Effect(), nullptr);
    PluginInstance again(Env.Load());
    EXPECT_EQ(again.Effect(), nullptr);
  }
  // The data folder is not known yet: the report goes to the log.
  EXPECT_TRUE(WaitFor([&] { return Logged(Env, "Message: injected fault: library start"); }));
  EXPECT_TRUE(Logged(Env, "Entry: library start"));
  EXPECT_FALSE(Logged(Env, "Init0 OK"));
  Env.Unload();

  PluginTestEnv other;
  {
    PluginInstance inst(LoadWithFaults(other, "end"));
    ASSERT_NE(inst.Effect(), nullptr);
  }
  other.Unload();  // the report is written while the library goes
  EXPECT_TRUE(Logged(other, "Entry: library end"));
  EXPECT_TRUE(Logged(other, "DLL closed"));
}

}  // namespace
}  // namespace vstklm::testing
