#pragma once

#include "core/settings/ModelProvider.h"

#include <filesystem>
#include <optional>

namespace velmora {

// Where the application's files lie. Nothing here touches the disk: each
// file's owner makes it and its folder.
struct Paths {
  std::filesystem::path userHome;
  // Every file of the application's own state lies in here.
  std::filesystem::path appSupport;
  std::filesystem::path settingsFile;
  // The archive folder, the settings' data folder expanded.
  std::filesystem::path archive;

  std::filesystem::path state() const { return appSupport / "state.json"; }
  std::filesystem::path tokens() const { return appSupport / "tokens.json"; }
  std::filesystem::path storageKey() const { return appSupport / "storage.key"; }
  std::filesystem::path storageState() const { return appSupport / "storage-state.json"; }
  // The hashes of the summary files this computer wrote, one file per recording.
  std::filesystem::path writtenSummaries() const { return appSupport / "summaries"; }
  std::filesystem::path storageTemporary() const { return appSupport / "storage.tmp"; }
  std::filesystem::path syncLock() const { return appSupport / "sync.lock"; }
  std::filesystem::path verifiedFiles() const { return appSupport / "verified-files"; }
  std::filesystem::path scanIndex() const { return appSupport / "scan-index"; }
  std::filesystem::path leftoverSweep() const { return appSupport / "leftover-sweep.json"; }
  std::filesystem::path updateState() const { return appSupport / "update.json"; }
  std::filesystem::path models() const { return appSupport / "models"; }
  // The provider's key file; none for a provider that needs no key.
  std::optional<std::filesystem::path> modelKey(ModelProvider provider) const;

  bool operator==(const Paths&) const = default;
};

} // namespace velmora
