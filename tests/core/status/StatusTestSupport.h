#pragma once

#include "core/archive/Archive.h"
#include "core/archive/ArchiveTestSupport.h"
#include "core/archive/Manifest.h"
#include "core/plaud/PlaudTestSupport.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/Config.h"
#include "core/settings/StateStore.h"
#include "support/TempDir.h"

#include <filesystem>
#include <map>
#include <string>

namespace velmora::test {

inline const std::string audioDigest(64, 'a');
inline const std::string otherDigest(64, 'b');

// A Plaud recording with its audio entry (the file itself is up to the test).
inline Manifest plaudRecording(const std::string& id, Timestamp startAt) {
  auto manifest = recordingManifest(id, startAt);
  manifest.audio = AudioEntry{"audio.ogg", 4, std::nullopt, audioDigest};
  return manifest;
}

// A transcript entry made from the recording's audio.
inline TranscriptEntry transcriptOf(const std::string& audioSHA256) {
  TranscriptEntry entry;
  entry.file = "transcript.md";
  entry.rawFile = ".transcript.json";
  entry.audioSHA256 = audioSHA256;
  entry.transcriptSHA256 = otherDigest;
  return entry;
}

// A temporary user: the home folder, the application-support folder and the
// archive, with the configuration that points at them.
class StatusHome {
public:
  StatusHome() : config(Config::defaults(dir / "home", dir / "support")) {}

  const Paths& paths() const { return config.paths; }

  void saveState(const AppState& state) const { StateStore(paths().state()).save(state); }
  void saveTokens(const TokenSet& tokens) const { TokenStore(paths().tokens()).save(tokens); }
  void writeSupportFile(std::string_view name, std::string_view bytes) const {
    writeFile(paths().appSupport / name, bytes);
  }

  // A recording folder placed as the archive places it, with the manifest and `files`.
  std::filesystem::path addRecording(const Manifest& manifest,
                                     const std::map<std::string, std::string>& files = {}) const {
    return Archive(paths().archive, "UTC")
        .createFolder(manifest.id, manifest.startAt, [&](const std::filesystem::path& staging) {
          for (const auto& [name, bytes] : files) writeFile(staging / name, bytes);
          Archive::writeManifest(manifest, staging);
        });
  }
  // A folder of the archive whose manifest cannot be read.
  void addBrokenFolder() const { writeFile(paths().archive / "2025/03/2025-03-01_0900/.manifest.json", "{"); }

  TempDir dir;
  Config config;
};

} // namespace velmora::test
