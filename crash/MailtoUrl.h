// The mailto: address that opens the mail program with a crash report.
#pragma once

#include <string>
#include <string_view>

namespace vstklm {

/// Percent-encodes UTF-8 text for a mailto: header value: every byte but
/// letters, digits and "-._~" becomes %XX; line breaks (LF, CR or CR LF)
/// become %0D%0A, the line break of a mail body.
std::string MailtoEscape(std::string_view text);

/// "mailto:" + the address + "?subject=" + the subject + "&body=" + the
/// body, each escaped. The address keeps its "@"; an empty address gives a
/// message without recipient.
std::string MailtoUrl(std::string_view address, std::string_view subject, std::string_view body);

/// `MailtoUrl`, at most `maxLength` characters long: when the whole body
/// does not fit, only its first lines that do are kept, followed by a line
/// break and `cutNote`.
std::string MailtoUrlWithin(std::string_view address, std::string_view subject, std::string_view body,
                            std::string_view cutNote, size_t maxLength);

}  // namespace vstklm
