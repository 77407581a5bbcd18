#include "platform/linux/IniText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vstklm {
namespace {

struct LookupCase {
  const char* What;
  std::string Text;
  const char* Name;
  std::optional<std::string> Expected;
};

TEST(IniText, Lookup) {
  const LookupCase cases[] = {
      {"name with blanks", "[VSTKLM]\nDefault SoundFont=/banks/a b.sf2\n", "Default SoundFont",
       "/banks/a b.sf2"},
      {"value verbatim, '=' and blanks kept", "[VSTKLM]\nX= a=b \n", "X", " a=b "},
      {"name and section ignore case and blanks", "[ vstklm ]\n  reverb MODE  =3\n", "Reverb mode",
       "3"},
      {"CRLF lines", "[VSTKLM]\r\nLoudness=-4\r\n", "Loudness", "-4"},
      {"byte order mark", "\xEF\xBB\xBF[VSTKLM]\nLoudness=2\n", "Loudness", "2"},
      {"last line without break", "[VSTKLM]\nLoudness=5", "Loudness", "5"},
      {"empty value", "[VSTKLM]\nLoudness=\n", "Loudness", ""},
      {"other section only", "[Other]\nLoudness=1\n", "Loudness", std::nullopt},
      {"entry before any section", "Loudness=1\n[VSTKLM]\n", "Loudness", std::nullopt},
      {"entry in a later section", "[VSTKLM]\n[Other]\nLoudness=1\n", "Loudness", std::nullopt},
      {"first of duplicates", "[VSTKLM]\nA=1\nA=2\n[VSTKLM]\nA=3\n", "A", "1"},
      {"found in a repeated section", "[VSTKLM]\nB=1\n[VSTKLM]\nA=3\n", "A", "3"},
      {"comments skipped", "[VSTKLM]\n;A=1\n#A=2\nA=3\n", "A", "3"},
      {"prefix of a name is no match", "[VSTKLM]\nLoudness2=1\n", "Loudness", std::nullopt},
      {"binary junk", std::string("[VSTKLM]\nA=1\n\0\xff\x13", 17), "A", std::nullopt},
      {"over the size limit", "[VSTKLM]\nA=1\n" + std::string(IniMaxBytes, ';'), "A", std::nullopt},
      {"empty text", "", "A", std::nullopt},
  };
  for (const LookupCase& c : cases)
    EXPECT_EQ(IniLookup(c.Text, "VSTKLM", c.Name), c.Expected) << c.What;
}

struct UpdateCase {
  const char* What;
  std::string Before;
  const char* Name;
  const char* Value;
  std::string After;
};

TEST(IniText, UpdateKeepsEverythingElse) {
  const UpdateCase cases[] = {
      {"new file", "", "Loudness", "3", "[VSTKLM]\nLoudness=3\n"},
      {"replaces in place", "; top\n[A]\nx=1\n[VSTKLM]\nLoudness=1\nReverb mode=2\n[B]\ny=2\n",
       "loudness", "-4", "; top\n[A]\nx=1\n[VSTKLM]\nloudness=-4\nReverb mode=2\n[B]\ny=2\n"},
      {"adds after the section's last entry, before blank lines",
       "[VSTKLM]\nA=1\n\n[B]\ny=2\n", "Default SoundFont", "/x y.sf2",
       "[VSTKLM]\nA=1\nDefault SoundFont=/x y.sf2\n\n[B]\ny=2\n"},
      {"empty section", "[VSTKLM]\n[B]\n", "A", "1", "[VSTKLM]\nA=1\n[B]\n"},
      {"section at the end without a line break", "[VSTKLM]", "A", "1", "[VSTKLM]\nA=1"},
      {"section at the end with a lone carriage return", "[VSTKLM]\r", "A", "1",
       "[VSTKLM]\r\nA=1"},
      {"last entry of a CRLF file ending in a lone carriage return", "[VSTKLM]\r\nA=1\r", "B", "2",
       "[VSTKLM]\r\nA=1\r\nB=2"},
      {"appends a section", "[B]\ny=2", "A", "1", "[B]\ny=2\n\n[VSTKLM]\nA=1\n"},
      {"keeps CRLF", "[VSTKLM]\r\nA=1\r\n", "B", "2", "[VSTKLM]\r\nA=1\r\nB=2\r\n"},
      {"replaces only the line's content", "[VSTKLM]\r\nA=1\r\nB=2\r\n", "A", "9",
       "[VSTKLM]\r\nA=9\r\nB=2\r\n"},
  };
  for (const UpdateCase& c : cases) {
    std::string after = IniUpdate(c.Before, "VSTKLM", c.Name, c.Value);
    EXPECT_EQ(after, c.After) << c.What;
    EXPECT_EQ(IniLookup(after, "VSTKLM", c.Name), c.Value) << c.What;
    // Every other value reads back as before.
    if (std::string(c.Name) != "A") {
      EXPECT_EQ(IniLookup(after, "VSTKLM", "A"), IniLookup(c.Before, "VSTKLM", "A")) << c.What;
    }
  }
}

TEST(IniText, RejectsEntriesThatWouldNotReadBack) {
  EXPECT_TRUE(IsStorableIniEntry("Default SoundFont", "/a/b c.sf2"));
  EXPECT_TRUE(IsStorableIniEntry("Loudness", ""));
  for (const char* name : {"", " lead", "trail ", "a=b", "[x", ";x", "#x", "a\nb"})
    EXPECT_FALSE(IsStorableIniEntry(name, "1")) << name;
  for (const char* value : {"a\nb", "a\rb"}) EXPECT_FALSE(IsStorableIniEntry("A", value)) << value;
  EXPECT_FALSE(IsStorableIniEntry("A", std::string("a\0b", 3)));
}

}  // namespace
}  // namespace vstklm
