#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

// The one atomic file write: a fresh temporary file beside the target,
// flushed, renamed over the target, then the folder flushed. A reader sees
// the old file or the new one, never a mixture.
namespace velmora::Atomic {

inline constexpr mode_t secretMode = 0600;
inline constexpr mode_t defaultMode = 0644;

// Creates missing folders (failing with std::filesystem::filesystem_error),
// then writes; system-call failures throw FileSystemError. With a mode the
// file gets exactly that mode; without one, 0644 narrowed by the umask.
void write(std::string_view bytes, const std::filesystem::path& target,
           std::optional<mode_t> mode = std::nullopt);

// The same write for a file too large to build whole in memory: `fill`
// hands its bytes piece by piece to the `put` it is given.
using PieceWriter = std::function<void(std::string_view piece)>;
void writePieces(const std::filesystem::path& target, std::optional<mode_t> mode,
                 const std::function<void(const PieceWriter& put)>& fill);

// Writes only when the file does not already hold exactly these bytes;
// returns whether it wrote.
bool writeIfChanged(std::string_view bytes, const std::filesystem::path& target);

// Renames `from` to `to` unless something exists at `to`: 0, or the errno.
// ENOTSUP or EINVAL where the file system has no such rename.
std::int32_t renameExclusive(const std::filesystem::path& from, const std::filesystem::path& to);

using ExclusiveRename =
    std::function<std::int32_t(const std::filesystem::path&, const std::filesystem::path&)>;

// The exclusive rename, and where the file system answers ENOTSUP or EINVAL
// to it, a look for the target followed by a plain rename (EEXIST when
// something is there). Only a writer racing for the very same name could then
// be replaced. 0, or the errno.
std::int32_t renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                    const ExclusiveRename& exclusive = renameExclusive);

// Flushes a file or folder to the storage device.
void syncFile(const std::filesystem::path& path);
void syncDirectory(const std::filesystem::path& path);

// Renames a finished file over `to` and flushes the folder, so that the
// file's new contents survive a crash once this returns.
void moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to);

// ".<name>.tmp-<8 lower-case hex digits>" beside the target, drawn anew each call.
std::filesystem::path temporaryPath(const std::filesystem::path& target);
// Whether a file name has the form temporaryPath gives, as what a write that
// was killed leaves behind.
bool isTemporaryName(std::string_view name);
// Whether a file name has the form temporaryPath gives for `target`'s name.
bool isTemporaryNameOf(std::string_view name, std::string_view target);

} // namespace velmora::Atomic
