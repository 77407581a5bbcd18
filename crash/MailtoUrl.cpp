#include "crash/MailtoUrl.h"

namespace vstklm {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void AppendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

std::string Escape(std::string_view text, bool keepAt) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      out += "%0D%0A";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (Unreserved(c) || (keepAt && c == '@')) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

}  // namespace

std::string MailtoEscape(std::string_view text) { return Escape(text, false); }

std::string MailtoUrl(std::string_view address, std::string_view subject, std::string_view body) {
  return "mailto:" + Escape(address, true) + "?subject=" + MailtoEscape(subject) +
         "&body=" + MailtoEscape(body);
}

}  // namespace vstklm
