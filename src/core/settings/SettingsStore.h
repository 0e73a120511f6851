#pragma once

#include "core/settings/Settings.h"

#include <filesystem>
#include <optional>

// Reads and writes settings.json. Holds no state.
namespace velmora::SettingsStore {

// None when the file is missing and need not exist. Fails with
// SettingsError::unreadable ("not found" or "read failed") or
// SettingsError::invalidFile (the decoding error's text). Does not validate.
std::optional<Settings> read(const std::filesystem::path& file, bool mustExist);

// Validates (passing SettingsError::invalid on, file untouched), then
// replaces the file atomically in the pretty form with a final line feed.
void write(const Settings& settings, const std::filesystem::path& file,
           const std::filesystem::path& userHome);

} // namespace velmora::SettingsStore
