// Reading and updating one value in the text of an ini file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vstklm {

/// True when `text` can be an ini file: no NUL bytes and at most
/// `IniMaxBytes` long. Anything else (binary junk, a UTF-16 file) is treated
/// as damaged.
bool IsUsableIniText(std::string_view text);

/// The largest settings file that is read.
inline constexpr size_t IniMaxBytes = 1024 * 1024;

/// The value of `name` in `[section]`: the text after the first '=' of the
/// first line whose name matches, verbatim to the end of the line (a
/// trailing carriage return is dropped). Section and value names match
/// without regard to ASCII case and without surrounding blanks; names may
/// contain blanks inside. Lines starting with ';' or '#' are comments.
/// nullopt when the section or the name is missing or the text is not
/// usable.
std::optional<std::string> IniLookup(std::string_view text, std::string_view section,
                                     std::string_view name);

/// True when `name` and `value` can be stored as one `name=value` line that
/// reads back unchanged: a non-empty name without '=', line breaks, NUL, a
/// leading '[', ';' or '#', or surrounding blanks; a value without line
/// breaks or NUL.
bool IsStorableIniEntry(std::string_view name, std::string_view value);

/// `text` with `name=value` stored in `[section]`: the line of the first
/// matching name is replaced; otherwise the line is added after the last
/// entry of the first such section, or a new section is appended at the
/// end. Every other line, section and byte is kept as it stands. The line
/// break style of the file (LF or CRLF) is used for added lines.
/// The entry must be storable (`IsStorableIniEntry`).
std::string IniUpdate(std::string_view text, std::string_view section, std::string_view name,
                      std::string_view value);

}  // namespace vstklm
