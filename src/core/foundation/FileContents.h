#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// The whole bytes of a stored file (settings, state, tokens, manifests). Only
// a regular file is read, and at most `maxBytes` of it: a FIFO, a device or a
// huge file in its place is refused at once rather than waited for or read
// whole. Fails with FileSystemError ("open" or "read" and errno), so a caller
// can tell a missing file (ENOENT) from other failures: a folder gives
// EISDIR, any other kind of file EINVAL, a file longer than `maxBytes` EFBIG.
std::string readFileContents(const std::filesystem::path& path, std::size_t maxBytes);
// The same, and `status` is what the read's own file-status call saw of the file.
std::string readFileContents(const std::filesystem::path& path, std::size_t maxBytes, struct stat& status);
// The same, for the file at `path` from the open folder `folder` (or
// AT_FDCWD), into `into`: a pass over many files reuses one buffer.
void readFileContentsAt(int folder, const char* path, std::size_t maxBytes, struct stat& status,
                        std::string& into);
// The same, and none for a missing file, without the cost of an error: for
// files that most folders lack.
std::optional<std::string> readFileContentsIfPresent(const std::filesystem::path& path, std::size_t maxBytes);
// Whether a read's failure says the file will never read (a folder, another
// kind of file, more than the limit), unlike one that says it cannot be
// read at this moment (short of descriptors or memory, an I/O error).
bool neverReads(int code);

namespace FileContents {
// Room left after the bytes read, for parsers that read whole words past
// the end of their text (JSON's): they read the bytes where they lie.
inline constexpr std::size_t spareRoom = 64;
// Caps that fit the stored files: a few kilobytes in normal use.
inline constexpr std::size_t smallFileLimit = 1024 * 1024;
// The state file grows with remembered deletions and queues.
inline constexpr std::size_t stateFileLimit = 16 * 1024 * 1024;
// Audio that is framed in memory (Ogg pages, MP3 frames): many hours of it.
inline constexpr std::size_t audioFileLimit = std::size_t{2} * 1024 * 1024 * 1024;
} // namespace FileContents

} // namespace velmora
