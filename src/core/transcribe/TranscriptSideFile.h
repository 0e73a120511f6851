#pragma once

#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/SerdeJSON.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

// The files that lie over a recording's raw transcript (its cleaned text and
// the user's corrections) are read the same way: a file that is missing,
// unreadable or undecodable is simply not there.
namespace velmora::TranscriptSideFile {

// A cleaned transcript of a day-long recording is a few megabytes.
inline constexpr std::size_t maxBytes = 64 * 1024 * 1024;

// For a writer that replaces or removes the file after reading it: a failure
// that says the file cannot be read at this moment (short of descriptors or
// memory, an I/O error) is thrown, never taken for a file that is not there.
template <typename T> std::optional<T> loadForChange(const std::filesystem::path& file) {
  std::optional<std::string> bytes;
  try {
    bytes = readFileContentsIfPresent(file, maxBytes);
  } catch (const FileSystemError& error) {
    if (neverReads(error.code())) return std::nullopt;
    throw;
  }
  if (!bytes) return std::nullopt;
  try {
    return SerdeJSON::decode<T>(*bytes);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <typename T> std::optional<T> load(const std::filesystem::path& file) {
  try {
    return loadForChange<T>(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

} // namespace velmora::TranscriptSideFile
