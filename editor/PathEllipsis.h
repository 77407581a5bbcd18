// Shortening a file path in its middle so it fits a given width.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vstklm {

/// `path` as it fits into `maxWidth` by `measure` (the drawn width of a
/// text): the path itself when it fits; otherwise its start, "..." and its
/// file name, keeping as much of the start as fits; when even "..." and
/// the file name are too wide, "..." and the end of the file name. Cuts
/// fall between UTF-8 characters. Either '/' or '\' separates folders.
std::string ShortenPathInMiddle(const std::string& path, float maxWidth,
                                const std::function<float(std::string_view)>& measure);

}  // namespace vstklm
