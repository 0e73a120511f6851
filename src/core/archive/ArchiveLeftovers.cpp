#include "core/archive/Archive.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/Sha256File.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace velmora {

namespace {

// A download into the folder that never reached its place: the storage's
// "<name>.part", the Plaud download's ".audio.<ext>.part", or the temporary
// file a killed move left beside one ("..audio.mp3.part.tmp-1a2b3c4d").
bool isPartFile(std::string_view name) {
  return name.ends_with(".part") ||
         (Atomic::isTemporaryName(name) && name.find(".part.tmp-") != std::string_view::npos);
}

// An audio file by its name that the manifest does not name: the audio of an
// earlier version whose removal a kill cut short.
bool isFormerAudio(std::string_view name, const Manifest& manifest) {
  return manifest.audio && name != manifest.audio->file && name.starts_with("audio.") &&
         ArchiveLayout::isPlainFileName(name) && name.find(".tmp-") == std::string_view::npos;
}

// The change to the audio the manifest names is finished: that file is there
// and holds what the manifest binds. Before that, an earlier audio stays.
bool holdsNamedAudio(const LocalRecording& recording) {
  if (recording.filesMissing || !recording.manifest.audio) return false;
  try {
    return sha256File(recording.dir / recording.manifest.audio->file) == recording.manifest.audio->sha256;
  } catch (const ArchiveError&) {
    return false;
  }
}

void removeLeftover(const LocalRecording& recording, const std::filesystem::path& file,
                    std::string_view what) {
  if (::unlink(file.c_str()) == 0)
    Log::archive().info("{}: {} removed", pub(recording.manifest.id), pub(std::string(what)));
}

} // namespace

void Archive::clearRecordingLeftovers(Timestamp before) const { clearRecordingLeftovers(before, scan()); }

void Archive::clearRecordingLeftovers(Timestamp before, const ArchiveScan& scanned) const {
  for (const auto& [id, recording] : scanned.recordings) {
    // Without audio in its manifest a recording is still being made, or
    // waits to be recovered from its part files after a crash.
    if (!recording.manifest.audio) continue;
    std::vector<std::filesystem::path> parts;
    std::vector<std::filesystem::path> formerAudio;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(recording.dir, failure)) {
      const auto name = entry.path().filename().string();
      struct stat info {};
      if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      if (isPartFile(name)) {
        // One written since `before` may belong to a download still running.
        if (Timestamp::fromParts(info.st_mtim.tv_sec, info.st_mtim.tv_nsec) < before)
          parts.push_back(entry.path());
      } else if (isFormerAudio(name, recording.manifest)) {
        formerAudio.push_back(entry.path());
      }
    }
    for (const auto& part : parts) removeLeftover(recording, part, "part file of an interrupted download");
    if (formerAudio.empty() || !holdsNamedAudio(recording)) continue;
    for (const auto& audio : formerAudio) removeLeftover(recording, audio, "audio of an earlier version");
  }
}

} // namespace velmora
