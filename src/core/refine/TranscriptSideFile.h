#pragma once

#include "core/foundation/FileContents.h"
#include "core/foundation/SerdeJSON.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>

// The files that lie over a recording's raw transcript (its cleaned text and
// the user's corrections) are read the same way: a file that is missing,
// unreadable or undecodable is simply not there.
namespace velmora::TranscriptSideFile {

// A cleaned transcript of a day-long recording is a few megabytes.
inline constexpr std::size_t maxBytes = 64 * 1024 * 1024;

template <typename T> std::optional<T> load(const std::filesystem::path& file) {
  try {
    const auto bytes = readFileContentsIfPresent(file, maxBytes);
    if (!bytes) return std::nullopt;
    return SerdeJSON::decode<T>(*bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

} // namespace velmora::TranscriptSideFile
