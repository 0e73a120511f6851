#pragma once

#include <filesystem>
#include <string>

namespace velmora::test {

// What the volume of `folder` can hold, for tests of what only some volumes
// hold: FAT and exFAT keep no modes and hold no links nor FIFOs, and FUSE's
// exFAT renames nothing exclusively.
bool volumeKeepsModes(const std::filesystem::path& folder);
bool volumeHoldsLinks(const std::filesystem::path& folder);
bool volumeHoldsFifos(const std::filesystem::path& folder);
bool volumeRenamesExclusively(const std::filesystem::path& folder);
// Whether a file named `name` can be made in `folder`: FAT and exFAT refuse
// quotes, backslashes and control characters, among others.
bool volumeHoldsName(const std::filesystem::path& folder, const std::string& name);

} // namespace velmora::test
