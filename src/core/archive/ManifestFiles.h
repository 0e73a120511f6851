#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct Manifest;

// The files a manifest names in its folder.
namespace ManifestFiles {

// Every name the record gives a file of its folder, whatever the name,
// repeats included; not the manifest's own.
std::vector<std::string> names(const Manifest& manifest);
// The name of the audio file, when the manifest names one by a plain file
// name (ArchiveLayout::isPlainFileName).
std::optional<std::string> audioName(const Manifest& manifest);

} // namespace ManifestFiles

} // namespace velmora
