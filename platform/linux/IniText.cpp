#include "platform/linux/IniText.h"

#include <vector>

namespace vstklm {

namespace {

/// One line of the text: its content without the line break, and where the
/// whole line (break included) ends.
struct Line {
  size_t Begin;
  size_t ContentEnd;
  size_t End;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0;
  // A byte order mark before the first line is not part of its content.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    size_t contentEnd = nl == std::string_view::npos ? text.size() : nl;
    if (contentEnd > pos && text[contentEnd - 1] == '\r') --contentEnd;
    lines.push_back({pos, contentEnd, end});
    pos = end;
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

/// What one line of an ini file is.
struct LineMeaning {
  enum Kind { Other, Section, Entry } What = Other;
  std::string_view Name;   // section name or entry name, trimmed
  std::string_view Value;  // entry value, verbatim
};

LineMeaning Classify(std::string_view content) {
  LineMeaning m;
  std::string_view t = Trim(content);
  if (t.empty() || t.front() == ';' || t.front() == '#') return m;
  if (t.front() == '[') {
    size_t close = t.find(']');
    if (close == std::string_view::npos) return m;
    m.What = LineMeaning::Section;
    m.Name = Trim(t.substr(1, close - 1));
    return m;
  }
  size_t eq = content.find('=');
  if (eq == std::string_view::npos) return m;
  m.What = LineMeaning::Entry;
  m.Name = Trim(content.substr(0, eq));
  m.Value = content.substr(eq + 1);
  return m;
}

/// Where a value lives in the text: the line holding it (if any) and the
/// line after which a new entry of the section goes (if the section exists).
struct Location {
  std::optional<size_t> EntryLine;
  std::optional<size_t> InsertAfter;
  bool SectionFound = false;
};

Location Locate(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                std::string_view name) {
  Location loc;
  bool inFirstSection = false;
  bool inMatchingSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    LineMeaning m = Classify(text.substr(lines[i].Begin, lines[i].ContentEnd - lines[i].Begin));
    if (m.What == LineMeaning::Section) {
      inMatchingSection = SameName(m.Name, section);
      inFirstSection = inMatchingSection && !loc.SectionFound;
      if (inFirstSection) {
        loc.SectionFound = true;
        loc.InsertAfter = i;
      }
      continue;
    }
    if (m.What != LineMeaning::Entry) continue;
    if (inFirstSection) loc.InsertAfter = i;
    if (inMatchingSection && !loc.EntryLine && SameName(m.Name, name)) loc.EntryLine = i;
  }
  return loc;
}

}  // namespace

bool IsUsableIniText(std::string_view text) {
  return text.size() <= IniMaxBytes && text.find('\0') == std::string_view::npos;
}

std::optional<std::string> IniLookup(std::string_view text, std::string_view section,
                                     std::string_view name) {
  if (!IsUsableIniText(text)) return std::nullopt;
  std::vector<Line> lines = SplitLines(text);
  Location loc = Locate(text, lines, section, name);
  if (!loc.EntryLine) return std::nullopt;
  const Line& l = lines[*loc.EntryLine];
  return std::string(Classify(text.substr(l.Begin, l.ContentEnd - l.Begin)).Value);
}

bool IsStorableIniEntry(std::string_view name, std::string_view value) {
  if (name.empty() || Trim(name).size() != name.size()) return false;
  if (name.front() == '[' || name.front() == ';' || name.front() == '#') return false;
  if (name.find_first_of(std::string_view("=\r\n\0", 4)) != std::string_view::npos) return false;
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string IniUpdate(std::string_view text, std::string_view section, std::string_view name,
                      std::string_view value) {
  std::vector<Line> lines = SplitLines(text);
  Location loc = Locate(text, lines, section, name);
  bool crlf = !lines.empty() && lines[0].End > lines[0].ContentEnd + 1;
  std::string_view lineBreak = crlf ? "\r\n" : "\n";

  std::string entry;
  entry.append(name).append("=").append(value);

  std::string out;
  out.reserve(text.size() + entry.size() + section.size() + 8);
  if (loc.EntryLine) {
    const Line& l = lines[*loc.EntryLine];
    out.append(text.substr(0, l.Begin)).append(entry).append(text.substr(l.ContentEnd));
    return out;
  }
  if (loc.InsertAfter) {
    const Line& l = lines[*loc.InsertAfter];
    // The anchor line keeps its own break; a last line without a line
    // feed (perhaps ending in a lone carriage return) gets one.
    bool hasLineFeed = l.End > l.ContentEnd && text[l.End - 1] == '\n';
    bool endsInLoneReturn = !hasLineFeed && l.End > l.ContentEnd;
    out.append(text.substr(0, l.End));
    if (hasLineFeed) {
      out.append(entry).append(lineBreak);
    } else if (endsInLoneReturn) {
      // The carriage return already ends the line's content: a line feed
      // completes its break, whatever break the file uses elsewhere.
      out.append("\n").append(entry);
    } else {
      out.append(lineBreak).append(entry);
    }
    out.append(text.substr(l.End));
    return out;
  }
  out.append(text);
  if (!out.empty() && out.back() != '\n') out.append(lineBreak);
  if (!lines.empty()) out.append(lineBreak);
  out.append("[").append(section).append("]").append(lineBreak).append(entry).append(lineBreak);
  return out;
}

}  // namespace vstklm
