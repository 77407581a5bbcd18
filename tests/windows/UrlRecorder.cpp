// Stands in for the program a URL scheme is registered to: writes the
// arguments it was started with (UTF-8, each followed by a NUL) to the file
// the environment variable VSTKLM_URL_RECORD names.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t path[32768] = {};
  if (!GetEnvironmentVariableW(L"VSTKLM_URL_RECORD", path, 32768)) return 2;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
    out += arg;
    out.push_back('\0');
  }
  // Written under another name first, so the test never reads half of it.
  std::wstring part = std::wstring(path) + L".part";
  FILE* f = _wfopen(part.c_str(), L"wb");
  if (!f) return 3;
  fwrite(out.data(), 1, out.size(), f);
  fclose(f);
  return MoveFileW(part.c_str(), path) ? 0 : 4;
}
