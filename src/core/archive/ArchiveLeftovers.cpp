#include "core/archive/Archive.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/LastLeftoverSweep.h"
#include "core/archive/ManifestFiles.h"
#include "core/archive/Sha256File.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/Digest.h"
#include "core/foundation/Error.h"
#include "core/foundation/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace velmora {

namespace {

// A download or a write into the folder that never reached its place: the
// storage's "<name>.part", the Plaud download's ".audio.<ext>.part", or the
// temporary file of a killed atomic write (".transcript.md.tmp-1a2b3c4d",
// "..audio.mp3.part.tmp-1a2b3c4d").
bool isUnfinishedFile(std::string_view name) {
  return name.ends_with(".part") || Atomic::isTemporaryName(name);
}

// An audio file by its name that the manifest does not name: the audio of an
// earlier version whose removal a kill cut short.
bool isFormerAudio(std::string_view name, const Manifest& manifest) {
  return manifest.audio && name.starts_with("audio.") && ArchiveLayout::isPlainFileName(name) &&
         name.find(".tmp-") == std::string_view::npos;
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

// A file kept aside for the Trash, by what it is a copy of and the words
// that tell it in the log.
struct SetAside {
  std::string_view original;
  std::string_view copy;
  std::string_view trashed;
};
constexpr SetAside lostManifest{Manifest::fileName, "copy of the manifest set aside for the Trash",
                                "manifest of a lost conflict"};
constexpr SetAside editedSummary{Manifest::summaryFile, "copy of the edited summary.md set aside for the Trash",
                                 "summary.md edited by hand"};

// A file kept aside until the Trash takes it (a manifest that lost a
// conflict, a summary edited by hand before a new one was written): left by
// a kill or a refused Trash. One still holding what the folder's file
// holds (the kill came before the replacement) is a mere copy, and the
// replacement comes again.
void trashSetAside(const LocalRecording& recording, const std::filesystem::path& file, const SetAside& kind,
                   const Trash& trash) {
  if (Digest::sameFileBytes(file, recording.dir / kind.original))
    return removeLeftover(recording, file, kind.copy);
  const std::string what(kind.trashed);
  try {
    trash.move(file);
    Log::archive().info("{}: {} moved to the Trash", pub(recording.manifest.id), pub(what));
  } catch (...) {
    Log::archive().error("{}: {} not moved to the Trash ({}); tried again next sync", pub(recording.manifest.id),
                         pub(what), pub(describeError(std::current_exception())));
  }
}

} // namespace

void Archive::clearRecordingLeftovers(Timestamp before, const Trash& trash) const {
  clearRecordingLeftovers(before, trash, scan());
}

void Archive::clearRecordingLeftovers(Timestamp before, const Trash& trash,
                                      const ArchiveScan& scanned) const {
  LastLeftoverSweep none;
  clearRecordingLeftovers(before, trash, scanned, none);
}

void Archive::clearRecordingLeftovers(Timestamp before, const Trash& trash, const ArchiveScan& scanned,
                                      LastLeftoverSweep& last) const {
  auto sweep = last.begin(root_, scanned);
  for (const auto& [id, recording] : scanned.recordings) {
    if (sweep.unchanged(recording.dir)) continue;
    std::vector<std::filesystem::path> parts;
    std::vector<std::filesystem::path> formerAudio;
    std::vector<std::pair<std::filesystem::path, const SetAside*>> setAside;
    const auto entries = fileSystem.names(recording.dir);
    // A recording without audio in its manifest is still being made, or
    // waits to be recovered from its part files after a crash: its folder
    // changes without new entries, so it is listed at every sweep. A folder
    // listed empty could not be listed: it holds its manifest.
    bool leftUnclear = !recording.manifest.audio || entries.empty();
    const auto named = ManifestFiles::names(recording.manifest);
    for (const auto& name : entries) {
      // Whatever its name looks like, a file the manifest names is the recording's own.
      if (std::find(named.begin(), named.end(), name) != named.end()) continue;
      const auto path = recording.dir / name;
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      if (ArchiveLayout::isSetAsideManifestName(name, id)) {
        setAside.emplace_back(path, &lostManifest);
      } else if (name == ArchiveLayout::editedSummaryName) {
        setAside.emplace_back(path, &editedSummary);
      } else if (!recording.manifest.audio) {
        // Its part files are the recording's own until it is recovered.
        continue;
      } else if (isUnfinishedFile(name)) {
        // One written since `before` may belong to a download or a write still running.
        leftUnclear = true;
        if (Timestamp::fromParts(info.st_mtim.tv_sec, info.st_mtim.tv_nsec) < before) parts.push_back(path);
      } else if (isFormerAudio(name, recording.manifest)) {
        formerAudio.push_back(path);
      }
    }
    if (leftUnclear || !setAside.empty() || !formerAudio.empty()) sweep.leftUnclear(recording.dir);
    for (const auto& [file, kind] : setAside) trashSetAside(recording, file, *kind, trash);
    for (const auto& part : parts)
      removeLeftover(recording, part, "file of an interrupted download or write");
    if (formerAudio.empty() || !holdsNamedAudio(recording)) continue;
    for (const auto& audio : formerAudio) removeLeftover(recording, audio, "audio of an earlier version");
  }
  sweep.finish();
}

} // namespace velmora
