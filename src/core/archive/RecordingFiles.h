#pragma once

#include "core/archive/LocalRecording.h"
#include "core/archive/RecordingFolderLookup.h"
#include "core/foundation/FileStatus.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

// The files of recordings as one look at each saw them, so that readers
// that look at the same files in turn (the counts and the storage status of
// one snapshot) share that look. The manifest and the audio file are taken
// as the scan saw them; the others are looked up from the folder that holds
// the recording's, not along the whole path again. Refers to the recordings it was
// asked about: they must outlive it.
class RecordingFiles {
public:
  // The files of a recording that a later reader will look at too.
  using Companions = std::function<std::vector<std::string>(const LocalRecording&)>;

  RecordingFiles() = default;
  // The first look at a file of a recording looks at its `companions` too.
  explicit RecordingFiles(Companions companions) : companions_(std::move(companions)) {}

  // The file `name` of the recording's folder.
  FileStatus status(const LocalRecording& recording, const std::string& name);
  // The files `names` of the recording's folder, in that order.
  std::vector<FileStatus> statuses(const LocalRecording& recording, const std::vector<std::string>& names);
  // A file of the folder written after its manifest whose SHA-256 is not the
  // one the manifest binds it by: a change cut short before the manifest was
  // written. Only a file newer than the manifest is read; one that cannot be
  // read differs. A quick look for views; passes that act on the answer ask
  // VerifiedFiles, which also finds files changed with an older time.
  bool changedSinceManifest(const LocalRecording& recording, const std::string& name,
                            const std::string& sha256);

private:
  using Seen = std::vector<std::pair<std::string, FileStatus>>;
  // What is known of the file without looking; none when it is still to be looked at.
  std::optional<FileStatus> known(const LocalRecording& recording, const Seen& seen,
                                  const std::string& name) const;
  // Looks at the files `names` not known yet, and at the companions with the
  // first of them.
  void lookAt(const LocalRecording& recording, Seen& seen, const std::vector<std::string>& names);

  Companions companions_;
  RecordingFolderLookup lookup_;
  std::unordered_map<const LocalRecording*, Seen> seen_;
  // What reading a file changed since its manifest found, for the readers after the first.
  std::map<std::pair<const LocalRecording*, std::string>, bool> differs_;
};

} // namespace velmora
