// The debugger log every part of the instrument writes to.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vstklm {

/// While set, lines are sent without their trailing line feed. False in
/// normal use.
extern std::atomic<bool> LogDebuggerFlag;

/// Writes one line to the debugger output. An empty text writes nothing.
void LogStr(std::string_view text);

/// One argument of `LogFmt`: a decimal integer or a text.
struct LogArg {
  LogArg(std::string_view s) : IsText(true), Text(s) {}
  LogArg(const std::string& s) : IsText(true), Text(s) {}
  LogArg(const char* s) : IsText(true), Text(s ? s : "") {}
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  LogArg(T v) : IsText(false), Number(static_cast<long long>(v)) {}
  bool IsText;
  std::string_view Text;
  long long Number = 0;
};

/// Fills a template whose placeholders are %d (decimal integer) and %s
/// (text); "%%" writes one percent sign. A placeholder without an argument
/// stays as written; a number given for %s is written in decimal and a text
/// given for %d as it stands.
std::string FormatLog(std::string_view tmpl, const std::vector<LogArg>& args);

/// Formats the line and passes it to `LogStr`.
template <typename... Args>
void LogFmt(std::string_view tmpl, const Args&... args) {
  LogStr(FormatLog(tmpl, {LogArg(args)...}));
}

}  // namespace vstklm
