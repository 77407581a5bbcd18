// The renderer's checks of the files it is given, so that a file that
// cannot be played is named with what is wrong with it before any audio is
// written.
#pragma once

#include <string>

namespace vstklm::render {

/// Why `path` is not a regular file, or empty when it is one: "does not
/// exist", "is a folder", "is a named pipe (FIFO)", "is a device", ...
std::string NotAFileReason(const std::string& path);

/// Throws RenderError naming `what` ("MIDI file", "SoundFont bank") and the
/// path when `path` is not a regular file.
void RequireFile(const std::string& what, const std::string& path);

/// Checks the outside of a bank file: a regular file, a RIFF form of type
/// sfbk, and as long as its header says. Answers its full path; throws
/// RenderError.
std::string CheckBankFile(const std::string& path);

/// Reads the bank with the plug-in's own bank reader and throws RenderError
/// when the plug-in could not use it: the reader rejects it, it holds no
/// presets, or its tables or sample data run past the end of the file.
/// What the reader would have shown the user goes into the error; nothing
/// is shown.
void CheckBankContents(const std::string& path);

}  // namespace vstklm::render
