/*
 * Answers what the files of a recording look like, looking at each one once and keeping the result
 * per recording. A query runs through statuses, which has lookAt fill the recording's list and
 * then reads each answer back through known. Entries are keyed by the recording's address and are
 * not refreshed, so a later change on disk goes unnoticed.
 */
#include "core/archive/RecordingFiles.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/Sha256File.h"

#include <algorithm>

namespace velmora {

std::optional<FileStatus> RecordingFiles::known(const LocalRecording& recording, const Seen& seen,
                                                const std::string& name) const {
  if (recording.manifestFile && name == Manifest::fileName) return recording.manifestFile;
  if (recording.audioFile && recording.manifest.audio && name == recording.manifest.audio->file)
    return recording.audioFile;
  const auto found =
      std::find_if(seen.begin(), seen.end(), [&](const auto& entry) { return entry.first == name; });
  if (found != seen.end()) return found->second;
  return std::nullopt;
}

FileStatus RecordingFiles::status(const LocalRecording& recording, const std::string& name) {
  return statuses(recording, {name}).front();
}

std::vector<FileStatus> RecordingFiles::statuses(const LocalRecording& recording,
                                                 const std::vector<std::string>& names) {
  auto& seen = seen_[&recording];
  lookAt(recording, seen, names);
  std::vector<FileStatus> result;
  result.reserve(names.size());
  // known has a value for each name here, because lookAt has just added those that were missing.
  for (const auto& name : names) result.push_back(*known(recording, seen, name));
  return result;
}

void RecordingFiles::lookAt(const LocalRecording& recording, Seen& seen,
                            const std::vector<std::string>& names) {
  // Each file is looked up from the folder that holds the recording's, two
  // names deep: for a recording's few files that is fewer calls than opening
  // its own folder, looking into it and closing it again.
  bool looked = false;
  const auto look = [&](const std::string& name) {
    // Also keeps a name given twice, or a companion already asked for, from being added again.
    if (known(recording, seen, name)) return;
    const auto file = lookup_.locate(recording.dir, name);
    seen.emplace_back(name, FileStatus::at(file.base, file.path.c_str()));
    looked = true;
  };
  for (const auto& name : names) look(name);
  // Names that were all known already, such as a scanned manifest, do not bring the companions in.
  if (looked && companions_)
    for (const auto& name : companions_(recording)) look(name);
}

bool RecordingFiles::changedSinceManifest(const LocalRecording& recording, const std::string& name,
                                          const std::string& sha256) {
  if (!ArchiveLayout::isPlainFileName(name)) return false;
  const auto file = status(recording, name);
  if (!file.exists) return false;
  const auto manifest = status(recording, std::string(Manifest::fileName));
  if (!manifest.exists || !file.modifiedAfter(manifest)) return false;
  // Starts as true, so a file whose hashing fails with ArchiveError stays recorded as differing
  // and is not read again.
  const auto [hashed, first] = differs_.try_emplace({&recording, name}, true);
  if (!first) return hashed->second;
  try {
    hashed->second = sha256File(recording.dir / name) != sha256;
  } catch (const ArchiveError&) {
  }
  return hashed->second;
}

} // namespace velmora
