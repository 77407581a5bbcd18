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

std::string MailtoUrlWithin(std::string_view address, std::string_view subject, std::string_view body,
                            std::string_view cutNote, size_t maxLength) {
  std::string url = MailtoUrl(address, subject, body);
  if (url.size() <= maxLength) return url;
  const std::string head = MailtoUrl(address, subject, "");
  const std::string tail = MailtoEscape("\n" + std::string(cutNote));
  std::string kept;
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find('\n', at);
    end = end == std::string_view::npos ? body.size() : end + 1;
    std::string line = MailtoEscape(body.substr(at, end - at));
    if (head.size() + kept.size() + line.size() + tail.size() > maxLength) break;
    kept += line;
    at = end;
  }
  return head + kept + tail;
}

}  // namespace vstklm
