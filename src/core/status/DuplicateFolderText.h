#pragma once

#include "core/archive/DuplicateFolder.h"

#include <string>
#include <vector>

// How the status names the folders that hold one recording twice: by their
// whole paths, so that the user finds both.
namespace velmora::DuplicateFolderText {

// "“…/2025-03-03_0905” and “…/2025-03-03_0905 copy” hold the same
// recording; only “…/2025-03-03_0905” is listed".
std::string pair(const DuplicateFolder& duplicate);
// The pair for one duplicate; for more, how many folders were left out.
std::string summary(const std::vector<DuplicateFolder>& duplicates);

} // namespace velmora::DuplicateFolderText
