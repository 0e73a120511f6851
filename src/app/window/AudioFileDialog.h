#pragma once

#include "app/window/RecordingsModel.h"

#include <filesystem>
#include <vector>

namespace velmora::AudioFileDialog {

// Lets the user pick audio files to import in the desktop's file chooser
// (through the portal), else a modal file dialog over the window: several
// files, no folders, only the choice's extensions, its prompt on the accept
// button and its message beneath the files. Empty when the user cancelled.
std::vector<std::filesystem::path> choose(const RecordingsModel::AudioChoice& choice);

} // namespace velmora::AudioFileDialog
