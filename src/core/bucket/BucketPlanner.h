#pragma once

#include "core/archive/LocalRecording.h"
#include "core/bucket/BucketFileAction.h"
#include "core/bucket/BucketFiles.h"
#include "core/bucket/BucketListing.h"
#include "core/bucket/BucketLocalFiles.h"
#include "core/bucket/BucketPlan.h"
#include "core/bucket/BucketState.h"
#include "core/bucket/BucketTransfer.h"
#include "core/bucket/LocalFile.h"
#include "core/bucket/RemoteFile.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// Compares the storage listing, the archive and the storage state and
// decides every transfer and deletion of one pass. Pure: reads only its
// arguments and always gives a plan.
struct BucketPlanner {
  // The guard holds deletions back only when more than this many are due...
  static constexpr int trashMaxCount = 5;
  // ... and they are more than this share of the local recordings.
  static constexpr double trashMaxShare = 0.25;

  // `local` is every recording of the archive by ID, `files` their measured
  // files, `deleted` the IDs the user deleted here.
  static BucketPlan plan(const BucketListing& listing, const std::map<std::string, LocalRecording>& local,
                         const std::map<std::string, BucketLocalFiles>& files, const BucketState& state,
                         const std::set<std::string>& deleted, bool uploadVideos);

  // The rule for one file; none when nothing is to be done. `remoteRecording`
  // is whether the storage holds the recording's manifest.
  static std::optional<BucketFileAction> action(const std::optional<LocalFile>& local,
                                                const std::optional<RemoteFile>& remote,
                                                const std::optional<BucketState::FileRecord>& record,
                                                BucketFiles::Kind kind, bool remoteRecording);

  // Whether the audio of a recording made or imported here is unlike the
  // hash its manifest binds while no pass is writing it: the user put it
  // there, as an audio editor's save does. Such a recording is left out of
  // the plan until its manifest binds that audio: neither taken for a change
  // in progress that the storage's copy may set right, nor sent unbound.
  static bool hasEditedAudio(const LocalRecording& recording, const BucketLocalFiles& files,
                             const BucketState::FileRecords& records);

  // The transfers of one local recording, in name order of consideration.
  static std::vector<BucketTransfer> compare(const LocalRecording& recording,
                                             const std::map<std::string, RemoteFile>& remote,
                                             const BucketLocalFiles& files,
                                             const BucketState::FileRecords& records, bool remoteRecording,
                                             bool uploadVideos);
};

} // namespace velmora
