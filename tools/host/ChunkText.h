// The instrument's state chunk as a host sees it: a text in UTF-16
// little-endian code units at the start of a fixed 1024-byte block, every
// byte after the text zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vstklm::host {

constexpr size_t ChunkBytes = 1024;
constexpr size_t ChunkMaxUnits = ChunkBytes / 2;

/// The chunk holding `utf8Text`. Throws std::length_error when the text
/// needs more than 512 code units and std::invalid_argument when it is not
/// valid UTF-8.
std::vector<uint8_t> EncodeChunkText(std::string_view utf8Text);

/// The text of a chunk: the UTF-16 units up to the first zero unit (at most
/// 512), as UTF-8. Unpaired surrogates read as U+FFFD.
std::string DecodeChunkText(const std::vector<uint8_t>& chunk);

/// The settings text: "VSTKV|<version>|<bank path>|<reverb>|<loudness>".
std::string SettingsChunkText(std::string_view version, std::string_view bankPath, int reverb,
                              int loudness);

}  // namespace vstklm::host
