// The report's mailto: address and its files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "crash/CrashFiles.h"
#include "crash/CrashReport.h"
#include "crash/MailtoUrl.h"

namespace vstklm {
namespace {

namespace fs = std::filesystem;

std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

TEST(Mailto, EscapesEverythingButTheUnreservedCharacters) {
  struct Case {
    const char* Text;
    const char* Escaped;
  };
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a&b?c#d%e=f+g h", "a%26b%3Fc%23d%25e%3Df%2Bg%20h"},
      {"one\ntwo\r\nthree\rfour", "one%0D%0Atwo%0D%0Athree%0D%0Afour"},
      {"\n\n", "%0D%0A%0D%0A"},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5", "Gr%C3%BC%C3%9Fe%20%E6%97%A5"},
      {"/:@;,'\"<>\\", "%2F%3A%40%3B%2C%27%22%3C%3E%5C"},
  };
  for (const Case& c : cases) EXPECT_EQ(MailtoEscape(c.Text), c.Escaped) << c.Text;
}

TEST(Mailto, AddressSubjectAndBodyArriveIntact) {
  EXPECT_EQ(MailtoUrl("", "VSTKLM crash report", "x"), "mailto:?subject=VSTKLM%20crash%20report&body=x");
  EXPECT_EQ(MailtoUrl("bugs+vst@example.org", "s", ""), "mailto:bugs%2Bvst@example.org?subject=s&body=");
  EXPECT_EQ(MailtoUrl("a&b?c@x.org", "s", "").substr(0, 25), "mailto:a%26b%3Fc@x.org?su");

  const std::string report =
      "Message: size & offset? #3 at 100% \xE2\x80\x94 Gr\xC3\xBC\xC3\x9F" "e\n"
      "Bank: C:\\Banks\\a&b #1.sf2\r\n?&=#%\n";
  const std::string url = MailtoUrl("", "VSTKLM crash report", report);
  // Nothing in the URL means anything to a URL parser but the one "?" and
  // the one "&" that separate its parts.
  EXPECT_EQ(std::count(url.begin(), url.end(), '?'), 1);
  EXPECT_EQ(std::count(url.begin(), url.end(), '&'), 1);
  EXPECT_EQ(url.find_first_of("# \n\r"), std::string::npos);
  const size_t body = url.find("&body=");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(Decode(url.substr(body + 6)), std::regex_replace(std::regex_replace(report, std::regex("\r\n"), "\n"),
                                                             std::regex("\n"), "\r\n"));
}

TEST(Mailto, AnOverlongBodyKeepsTheLinesThatFitAndSaysWhereTheRestIs) {
  std::string report;
  for (int i = 0; i < 200; ++i) report += "  #" + std::to_string(i) + "  VSTKLM.dll+0x1f00  a & b\n";
  const std::string note = "(The report is cut here; the whole report is in C:\\x\\crash.txt.)";
  EXPECT_EQ(MailtoUrlWithin("", "s", "short", note, 2000), MailtoUrl("", "s", "short"));
  const std::string url = MailtoUrlWithin("a@b.org", "s", report, note, 2000);
  EXPECT_LE(url.size(), 2000u);
  const std::string head = "mailto:a@b.org?subject=s&body=";
  ASSERT_EQ(url.rfind(head, 0), 0u);
  const std::string body = Decode(url.substr(head.size()));
  const std::string cut = "\r\n" + note;
  ASSERT_GT(body.size(), cut.size());
  EXPECT_EQ(body.substr(body.size() - cut.size()), cut);
  // Whole lines from the start, as many as fit.
  const std::string kept = body.substr(0, body.size() - cut.size());
  const std::string crlf = std::regex_replace(report, std::regex("\n"), "\r\n");
  EXPECT_EQ(crlf.rfind(kept, 0), 0u);
  EXPECT_EQ(kept.substr(kept.size() - 2), "\r\n");
  EXPECT_GT(kept.size(), 500u);
}

class CrashFiles : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() / ("vstklm-crash-files-" + std::to_string(::getpid()));
    fs::remove_all(Folder);
    fs::create_directories(Folder);
  }
  void TearDown() override { fs::remove_all(Folder); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path Folder;
};

constexpr int64_t kSecond = 1000000000;

TEST_F(CrashFiles, OneFileAReportNamedAfterItsTime) {
  const int64_t t = 1700000000 * kSecond + 123;
  const std::string name = CrashFileName(t);
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(crash-\d{8}-\d{6}\.txt)"))) << name;
  const std::string first = WriteCrashFile(Folder.string() + "/", t, "one");
  const std::string second = WriteCrashFile(Folder.string(), t + kSecond / 2, "two");
  const std::string third = WriteCrashFile(Folder.string(), t, "three");
  EXPECT_EQ(fs::path(first).filename().string(), name);
  // Reports in the same second do not replace each other.
  EXPECT_EQ(fs::path(second).filename().string(), name.substr(0, name.size() - 4) + "-2.txt");
  EXPECT_EQ(fs::path(third).filename().string(), name.substr(0, name.size() - 4) + "-3.txt");
  std::ifstream in(third);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "three");
  EXPECT_EQ(WriteCrashFile((Folder / "missing").string(), t, "x"), "");
  EXPECT_EQ(WriteCrashFile("", t, "x"), "");
}

TEST_F(CrashFiles, OnlyTheTwentyNewestAreKept) {
  const int64_t base = 1700000000 * kSecond;
  // 23 reports over 20 seconds (three pairs in the same second), written
  // out of order, and files that only look alike.
  std::vector<int64_t> times;
  for (int i = 0; i < 20; ++i) times.push_back(base + (19 - i) * kSecond);
  for (int i : {2, 5, 7}) times.push_back(base + i * kSecond + 1);
  for (int64_t t : times) ASSERT_FALSE(WriteCrashFile(Folder.string(), t, "r").empty());
  for (const char* other : {"crash-notes.txt", "crash-20000101-000000.log", "report.txt",
                            "crash-2000010-1000000.txt"})
    std::ofstream(Folder / other) << "keep";
  PruneCrashFiles(Folder.string());

  std::vector<std::string> names = Names();
  std::vector<std::string> reports;
  for (const std::string& n : names)
    if (std::regex_match(n, std::regex(R"(crash-\d{8}-\d{6}(-\d+)?\.txt)"))) reports.push_back(n);
  EXPECT_EQ(reports.size(), 20u);
  EXPECT_EQ(names.size(), 24u);  // the look-alikes stay
  // The oldest three went: seconds 0 and 1 and the first report of second 2.
  auto has = [&](int64_t t, const char* suffix) {
    std::string n = CrashFileName(t);
    n = n.substr(0, n.size() - 4) + suffix + ".txt";
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  EXPECT_FALSE(has(base, ""));
  EXPECT_FALSE(has(base + kSecond, ""));
  EXPECT_FALSE(has(base + 2 * kSecond, ""));
  EXPECT_TRUE(has(base + 2 * kSecond, "-2"));
  EXPECT_TRUE(has(base + 19 * kSecond, ""));
  EXPECT_TRUE(has(base + 7 * kSecond, "-2"));
}

TEST(CrashReportText, ThrowMachineryIsTrimmedFromTheTop) {
  auto frames = [](std::vector<std::string> names) {
    std::vector<StackFrameText> out;
    for (std::string& n : names) {
      StackFrameText f;
      f.Function = n;
      out.push_back(f);
    }
    return out;
  };
  auto names = [](const std::vector<StackFrameText>& f) {
    std::vector<std::string> out;
    for (const StackFrameText& x : f) out.push_back(x.Function);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names(TrimThrowMachinery(frames({"__wrap___gxx_personality_v0", "_Unwind_RaiseException",
                                              "__cxa_throw", "Thrower()", "Caller()"}))),
            (V{"Thrower()", "Caller()"}));
  // Without names nothing is taken away.
  EXPECT_EQ(TrimThrowMachinery(frames({"", "", "", "Thrower()"})).size(), 4u);
  // A function named like the machinery below the top stays.
  V deep = {"a", "__gxx_personality_seh0", "__cxa_throw_like"};
  EXPECT_EQ(names(TrimThrowMachinery(frames(deep))), deep);
}

}  // namespace
}  // namespace vstklm
