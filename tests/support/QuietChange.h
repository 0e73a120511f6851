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

// Waits until what was written so far has settled: a file changed a moment
// ago is read again by checks that could otherwise miss a second change
// within the file system's clock tick.
void letChangesSettle();

} // namespace velmora::test
