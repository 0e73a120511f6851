#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::test {

// How a file's bytes change while it keeps its size and its times: written
// over in place and its times set back (a tool that keeps them), or
// replaced by another file given the same times (a copy with preserved
// times, a restore from a backup).
enum class QuietChange { inPlace, replaced };

// Gives `file` the bytes of `bytes` (of the file's own size) the way `how`
// says, with its access and modification times as they were.
void changeQuietly(const std::filesystem::path& file, std::string_view bytes, QuietChange how);

// Whether a quiet change shows on the volume of `folder`: not where files
// are numbered afresh at each mount and no change time is kept (FAT, exFAT,
// FUSE), where size and times are all that tell one version from another.
bool quietChangesShow(const std::filesystem::path& folder);
// Why a test of quiet changes is skipped where they do not show.
inline constexpr std::string_view quietChangesUnseen =
    "the volume keeps no change time: a change under restored times cannot show";

// Waits until what was written so far in `folder`'s file system has
// settled: a file changed a moment ago is read again by checks that could
// otherwise miss a second change within the file system's timestamp step,
// which is waited for as the archive's own checks count it (a tenth of a
// second where stamps are fine, one second or two where they are coarse).
void letChangesSettle(const std::filesystem::path& folder = std::filesystem::temp_directory_path());

} // namespace velmora::test
