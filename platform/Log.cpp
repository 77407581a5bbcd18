#include "platform/Log.h"

#include "platform/Platform.h"

namespace vstklm {

std::atomic<bool> LogDebuggerFlag{false};

void LogStr(std::string_view text) {
  if (text.empty()) return;
  std::string line(text);
  if (!LogDebuggerFlag.load(std::memory_order_relaxed)) line.push_back('\n');
  Sys().DebugOutput(line);
}

std::string FormatLog(std::string_view tmpl, const std::vector<LogArg>& args) {
  std::string out;
  out.reserve(tmpl.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    char c = tmpl[i];
    if (c == '%' && i + 1 < tmpl.size()) {
      char k = tmpl[i + 1];
      if (k == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if ((k == 'd' || k == 's') && next < args.size()) {
        const LogArg& a = args[next++];
        if (a.IsText)
          out.append(a.Text);
        else
          out.append(std::to_string(a.Number));
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace vstklm
