#pragma once

#include "core/settings/Settings.h"

#include <filesystem>
#include <functional>
#include <optional>

// Reads and writes settings.json. Holds no state but one lock: every write
// and update in this process takes it, so that saving the settings beside a
// job that changes them never loses either change.
namespace velmora::SettingsStore {

// What `read` makes of a file that is not there.
enum class IfMissing {
  // Answers none.
  none,
  // Fails with SettingsError::unreadable "not found".
  fail,
};

// Fails with SettingsError::unreadable ("not found" or "read failed") or
// SettingsError::invalidFile (the decoding error's text). Does not validate.
std::optional<Settings> read(const std::filesystem::path& file, IfMissing ifMissing);

// Validates (passing SettingsError::invalid on, file untouched), then
// replaces the file atomically in the pretty form with a final line feed.
void write(const Settings& settings, const std::filesystem::path& file,
           const std::filesystem::path& userHome);

// Reads the file (`fallback` when it is missing), lets `change` modify the
// settings and writes them back as `write` does, all under the one lock;
// `change` answers whether there is anything to write. Returns the settings
// as they now stand. A file that cannot be read is never written over: it
// fails as `read` does. A failing change writes nothing.
Settings update(const std::filesystem::path& file, const std::filesystem::path& userHome,
                const Settings& fallback, const std::function<bool(Settings&)>& change);

} // namespace velmora::SettingsStore
