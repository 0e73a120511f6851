#pragma once

#include "core/archive/FileLooks.h"
#include "core/archive/LocalRecording.h"
#include "core/archive/RacyClean.h"
#include "core/archive/VerifiedFiles.h"
#include "core/bucket/BucketState.h"
#include "core/bucket/LocalFile.h"
#include "core/bucket/RemoteFile.h"

#include <map>
#include <set>
#include <string>

namespace velmora {

// The files of one local recording as the planner compares them.
struct BucketLocalFiles {
  // The files the manifest lists that are there and could be read.
  std::map<std::string, LocalFile> measured = {};
  // Names under which something is there that cannot be compared: a listed
  // file that is not a readable regular file, or a file the manifest does not
  // list that has a record or an object. Such a file is never taken for
  // deleted, nor replaced.
  std::set<std::string> unknown = {};
  // Files of the archive's own names that the manifest no longer lists and
  // that hold the version their record says came from the storage: what a
  // pull cut short between the manifest and the deletions after it left.
  std::map<std::string, LocalFile> leftovers = {};

  // Looks at the recording's folder (links followed) for every name its
  // manifest lists and for the names of its records and listed objects. A
  // hash is taken from a settled record when size and modification time
  // still match, else computed; with `verified`, the hash of a file the
  // manifest binds by hash (the audio, the raw transcript) is taken from it
  // instead, so that one changed while keeping its size and time is found.
  // A file is settled when its stamps are trusted from `lookStarts`, a moment
  // taken before the look. A listed file that `seen` holds is taken as seen
  // there, without asking again; `lookStarts` must then be no later than
  // that look's start. Never fails.
  static BucketLocalFiles measure(const LocalRecording& recording, const BucketState::FileRecords& records,
                                  const std::map<std::string, RemoteFile>& listed,
                                  VerifiedFiles* verified = nullptr,
                                  const std::optional<RacyClean>& lookStarts = std::nullopt,
                                  const FileLooks* seen = nullptr);

  bool operator==(const BucketLocalFiles&) const = default;
};

} // namespace velmora
