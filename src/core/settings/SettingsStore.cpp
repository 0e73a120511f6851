/*
 * Loads settings from a file and saves them under one process-wide lock. Reading takes no lock and
 * relies on writes replacing the file atomically; both ways of saving go through writeFile, which
 * validates first.
 */
#include "core/settings/SettingsStore.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/SerdeJSON.h"
#include "core/settings/SettingsError.h"

#include <mutex>

namespace velmora::SettingsStore {

namespace {

std::mutex& writerLock() {
  static std::mutex lock;
  return lock;
}

// The caller must hold writerLock. This is separate from write because the mutex is not recursive,
// so update could not call write while holding it.
void writeFile(const Settings& settings, const std::filesystem::path& file,
               const std::filesystem::path& userHome) {
  settings.validate(userHome);
  Atomic::write(SerdeJSON::encodePrettyWithNewline(settings), file);
}

} // namespace

std::optional<Settings> read(const std::filesystem::path& file, IfMissing ifMissing) {
  std::optional<std::string> bytes;
  try {
    bytes = readFileContentsIfPresent(file, FileContents::smallFileLimit);
  } catch (const FileSystemError&) {
    throw SettingsError::unreadable(file.string(), "read failed");
  }
  // An empty file is not a missing one: it goes on to the decoder and fails as invalidFile.
  if (!bytes) {
    if (ifMissing == IfMissing::none) return std::nullopt;
    throw SettingsError::unreadable(file.string(), "not found");
  }
  try {
    return SerdeJSON::decode<Settings>(*bytes);
  } catch (...) {
    throw SettingsError::invalidFile(file.string(), describeDecodingError(std::current_exception()));
  }
}

void write(const Settings& settings, const std::filesystem::path& file,
           const std::filesystem::path& userHome) {
  const std::lock_guard guard(writerLock());
  writeFile(settings, file, userHome);
}

Settings update(const std::filesystem::path& file, const std::filesystem::path& userHome,
                const Settings& fallback, const std::function<bool(Settings&)>& change) {
  // Taken before the read, so that the change starts from the last saved settings. The change runs
  // under the lock and must not call write or update itself.
  const std::lock_guard guard(writerLock());
  auto settings = read(file, IfMissing::none).value_or(fallback);
  // When the change answers false, nothing is validated or written, and a missing file is not
  // created.
  if (change(settings)) writeFile(settings, file, userHome);
  return settings;
}

} // namespace velmora::SettingsStore
