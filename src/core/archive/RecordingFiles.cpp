#include "core/archive/RecordingFiles.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/Sha256File.h"
#include "core/foundation/FileDescriptor.h"

#include <fcntl.h>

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
  for (const auto& name : names) result.push_back(*known(recording, seen, name));
  return result;
}

void RecordingFiles::lookAt(const LocalRecording& recording, Seen& seen,
                            const std::vector<std::string>& names) {
  // A lone file is looked at from the folder that holds the recording's:
  // through the recording's own folder it would take two more calls.
  if (!companions_ && names.size() == 1) {
    if (known(recording, seen, names.front())) return;
    const auto file = lookup_.locate(recording.dir, names.front());
    seen.emplace_back(names.front(), FileStatus::at(file.base, file.path.c_str()));
    return;
  }
  FileDescriptor folder;
  bool opened = false;
  const auto look = [&](const std::string& name) {
    if (known(recording, seen, name)) return;
    if (!opened) {
      const auto dir = lookup_.locate(recording.dir);
      folder.reset(::openat(dir.base, dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      opened = true;
    }
    seen.emplace_back(name, folder.isOpen() ? FileStatus::at(folder.get(), name.c_str()) : FileStatus());
  };
  for (const auto& name : names) look(name);
  if (opened && companions_)
    for (const auto& name : companions_(recording)) look(name);
}

bool RecordingFiles::changedSinceManifest(const LocalRecording& recording, const std::string& name,
                                          const std::string& sha256) {
  if (!ArchiveLayout::isPlainFileName(name)) return false;
  const auto file = status(recording, name);
  if (!file.exists) return false;
  const auto manifest = status(recording, std::string(Manifest::fileName));
  if (!manifest.exists || !file.modifiedAfter(manifest)) return false;
  try {
    return sha256File(recording.dir / name) != sha256;
  } catch (const ArchiveError&) {
    return true;
  }
}

} // namespace velmora
