#include "core/bucket/BucketPlanner.h"

#include "core/archive/Manifest.h"

#include <algorithm>
#include <tuple>

namespace velmora {

namespace {

using Kind = BucketFiles::Kind;
using RemoteFiles = std::map<std::string, RemoteFile>;

template <typename Map>
std::optional<typename Map::mapped_type> valueAt(const Map& map, const std::string& key) {
  auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

template <typename Map> const typename Map::mapped_type& orEmpty(const Map& map, const std::string& key) {
  static const typename Map::mapped_type empty{};
  auto found = map.find(key);
  return found == map.end() ? empty : found->second;
}

// A step with the sort time of its recording.
struct TimedStep {
  BucketStep step;
  Timestamp start;
};

// The manifest's start for a local recording, else the listed manifest's
// time, else the zero time.
Timestamp start(const std::string& id, const BucketListing& listing,
                const std::map<std::string, LocalRecording>& local) {
  if (auto recording = local.find(id); recording != local.end()) return recording->second.manifest.startAt;
  auto remote = listing.recordings.find(id);
  if (remote == listing.recordings.end()) return Timestamp();
  auto manifest = remote->second.find(std::string(Manifest::fileName));
  if (manifest == remote->second.end() || !manifest->second.lastModified) return Timestamp();
  return *manifest->second.lastModified;
}

// By kind, then name bytes; stable.
void order(std::vector<BucketTransfer>& transfers) {
  std::stable_sort(transfers.begin(), transfers.end(), [](const BucketTransfer& a, const BucketTransfer& b) {
    return std::tie(a.kind, a.name) < std::tie(b.kind, b.name);
  });
}

bool isDeletion(const BucketTransfer& transfer) {
  const auto kind = transfer.action.kind();
  return kind == BucketFileAction::Kind::deleteObject || kind == BucketFileAction::Kind::deleteLocal;
}

// The steps of a local recording: per phase, one step per kind, the manifest
// with the last of them. A file or object goes only after the manifest that
// no longer names it is in place, in the same step, so that no manifest here
// or in the storage names a missing file, whatever cuts the phase short.
std::vector<BucketStep> group(const std::string& id, const std::vector<BucketTransfer>& transfers) {
  std::vector<BucketStep> steps;
  for (auto phase : allBucketPhases) {
    std::map<Kind, std::vector<BucketTransfer>> byKind;
    std::vector<BucketTransfer> last;
    for (const auto& transfer : transfers)
      if (transfer.action.phase() == phase)
        (transfer.kind == Kind::manifest || isDeletion(transfer) ? last : byKind[transfer.kind])
            .push_back(transfer);
    if (std::ranges::any_of(last, [](const auto& transfer) { return transfer.kind == Kind::manifest; })) {
      auto& lastStep = byKind.empty() ? byKind[Kind::derived] : byKind.rbegin()->second;
      lastStep.insert(lastStep.end(), last.begin(), last.end());
    } else {
      for (const auto& transfer : last) byKind[transfer.kind].push_back(transfer);
    }
    for (auto& [kind, group] : byKind) {
      order(group);
      std::stable_partition(group.begin(), group.end(),
                            [](const BucketTransfer& transfer) { return !isDeletion(transfer); });
      steps.push_back({id, phase, kind, std::move(group), false});
    }
  }
  return steps;
}

// The steps of a recording that is not in the archive: brought in when the
// storage holds its manifest and it was not deleted here, else the records
// of objects that are gone are forgotten.
std::vector<BucketStep> remoteOnly(const std::string& id, const RemoteFiles& remote,
                                   const BucketListing& listing, const BucketState& state,
                                   const std::set<std::string>& deleted) {
  std::vector<BucketTransfer> transfers;
  if (listing.hasRecording(id)) {
    if (deleted.contains(id)) return {};
    for (const auto& [name, file] : remote)
      transfers.push_back({name, BucketFiles::kind(name, nullptr), BucketFileAction::download()});
    order(transfers);
    auto tier = Kind::derived;
    for (const auto& transfer : transfers)
      if (transfer.kind != Kind::manifest) tier = std::max(tier, transfer.kind);
    return {{id, BucketPhase::pull, tier, std::move(transfers), true}};
  }
  for (const auto& [name, record] : orEmpty(state.recordings, id))
    if (!remote.contains(name))
      transfers.push_back({name, BucketFiles::kind(name, nullptr), BucketFileAction::forget()});
  if (transfers.empty()) return {};
  order(transfers);
  return {{id, BucketPhase::pull, Kind::derived, std::move(transfers), false}};
}

// The recording is here again although a tombstone is listed: this computer
// wrote that tombstone, or moved the recording to the Trash for it and the
// user put it back from there. A tombstone written over the one this
// computer knows is another computer's deletion, never seen here: the
// put-back does not undo it.
bool wasPutBack(const LocalRecording& recording, const BucketState& state, const BucketListing& listing) {
  const auto& id = recording.manifest.id;
  return (state.tombstonesWritten.contains(id) ||
          state.isPutBack(id, recording.manifest.firstSyncedAt, listing.tombstoneTime(id))) &&
         state.isKnownTombstone(id, listing.tombstoneETag(id));
}

// Not here and remembered as deleted, under a tombstone this computer wrote
// or moved the recording to the Trash for (the move is recorded before it is
// made), which is gone while the storage holds the recording again: a
// put-back elsewhere withdrew the deletion. File records are no sign of
// either: a deletion never published from here stays.
bool takenBack(const std::string& id, const BucketListing& listing, const BucketState& state,
               const std::set<std::string>& deleted) {
  return deleted.contains(id) &&
         (state.trashedForTombstones.contains(id) || state.tombstonesWritten.contains(id)) &&
         !listing.tombstones.contains(id) && listing.hasRecording(id);
}

// Files unlike the hash their manifest binds them by (the audio, the raw
// transcript) are a change in progress that the Plaud, transcription or
// storage pass finishes: they are taken for absent, so that the storage's
// copy may set them right, and nothing of the recording is pushed until the
// change is done. Audio the user put there is no such change (hasEditedAudio).
std::set<std::string> namesInChange(const Manifest& manifest, const BucketLocalFiles& files) {
  std::set<std::string> names;
  for (const auto& [name, sha256] : BucketFiles::boundHashes(manifest)) {
    const auto measured = files.measured.find(name);
    if (measured != files.measured.end() && measured->second.sha256 != sha256) names.insert(name);
  }
  return names;
}

// Whether the storage holds, or receives with the planned uploads, the
// version of every file the manifest binds. One still to be compared,
// fetched or deleted is settled by a later pull first: until then the
// manifest waits, and with it the deletions that follow it.
bool holdsBoundVersions(const Manifest& manifest, const std::vector<BucketTransfer>& transfers,
                        const RemoteFiles& remote, const BucketState::FileRecords& records) {
  return std::ranges::all_of(BucketFiles::boundHashes(manifest), [&](const auto& bound) {
    const auto& [name, sha256] = bound;
    const auto planned = std::ranges::find(transfers, name, &BucketTransfer::name);
    if (planned != transfers.end()) return planned->action.kind() == BucketFileAction::Kind::upload;
    const auto record = valueAt(records, name);
    const auto listed = valueAt(remote, name);
    return record && listed && record->sha256 == sha256 && listed->etag == record->etag;
  });
}

// A leftover goes once the storage no longer holds it either, as a file
// deleted there does. Still listed, it may be another computer's upload
// whose manifest is yet to follow: left alone.
std::optional<BucketFileAction> leftoverAction(const std::optional<RemoteFile>& remote,
                                               bool remoteRecording) {
  if (remote || !remoteRecording) return std::nullopt;
  return BucketFileAction::deleteLocal();
}

bool guardHoldsBack(std::size_t candidates, std::size_t localRecordings) {
  return candidates > static_cast<std::size_t>(BucketPlanner::trashMaxCount) &&
         static_cast<double>(candidates) >
             static_cast<double>(localRecordings) * BucketPlanner::trashMaxShare;
}

} // namespace

std::optional<BucketFileAction> BucketPlanner::action(const std::optional<LocalFile>& local,
                                                      const std::optional<RemoteFile>& remote,
                                                      const std::optional<BucketState::FileRecord>& record,
                                                      BucketFiles::Kind kind, bool remoteRecording) {
  if (!record) {
    if (!local && !remote) return std::nullopt;
    if (!local) return BucketFileAction::download();
    if (!remote) return BucketFileAction::upload(S3WriteCondition::newObject());
    return local->size == remote->size ? BucketFileAction::compare() : BucketFileAction::conflict();
  }
  if (!local && !remote) return BucketFileAction::forget();
  if (!local) {
    const bool deletedHere = remote->etag == record->etag && kind == Kind::derived;
    return deletedHere ? BucketFileAction::deleteObject() : BucketFileAction::download();
  }
  if (!remote) {
    const bool deletedThere = local->sha256 == record->sha256 && kind == Kind::derived && remoteRecording;
    return deletedThere ? BucketFileAction::deleteLocal()
                        : BucketFileAction::upload(S3WriteCondition::newObject());
  }
  const bool sameETag = remote->etag == record->etag;
  const bool sameHash = local->sha256 == record->sha256;
  if (sameETag && sameHash) return std::nullopt;
  if (sameETag) return BucketFileAction::upload(S3WriteCondition::replacing(remote->etag));
  if (sameHash) return BucketFileAction::download();
  return BucketFileAction::conflict();
}

bool BucketPlanner::hasEditedAudio(const LocalRecording& recording, const BucketLocalFiles& files,
                                   const BucketState::FileRecords& records) {
  const auto& manifest = recording.manifest;
  // A Plaud recording's audio is the Plaud pass's to set right.
  if (!manifest.audio || !(manifest.isRecordedHere() || manifest.isImported())) return false;
  const auto measured = valueAt(files.measured, manifest.audio->file);
  if (!measured || measured->sha256 == manifest.audio->sha256) return false;
  // A pull cut short between the audio and its manifest leaves the version
  // its record says came from the storage.
  const auto record = valueAt(records, manifest.audio->file);
  return !record || record->sha256 != measured->sha256;
}

std::vector<BucketTransfer> BucketPlanner::compare(const LocalRecording& recording, const RemoteFiles& remote,
                                                   const BucketLocalFiles& files,
                                                   const BucketState::FileRecords& records,
                                                   bool remoteRecording, bool uploadVideos) {
  const auto& manifest = recording.manifest;
  auto names = BucketFiles::names(manifest);
  const std::set<std::string> listedByManifest(names.begin(), names.end());
  std::set<std::string> others;
  for (const auto& entry : remote)
    if (!listedByManifest.contains(entry.first)) others.insert(entry.first);
  for (const auto& entry : records)
    if (!listedByManifest.contains(entry.first)) others.insert(entry.first);
  names.insert(names.end(), others.begin(), others.end());

  const auto inChange = namesInChange(manifest, files);
  std::vector<BucketTransfer> transfers;
  for (const auto& name : names) {
    // Something is there that cannot be compared: neither gone nor to be replaced.
    if (files.unknown.contains(name)) continue;
    if (files.leftovers.contains(name)) {
      if (auto result = leftoverAction(valueAt(remote, name), remoteRecording))
        transfers.push_back({name, Kind::derived, std::move(*result)});
      continue;
    }
    const auto kind = BucketFiles::kind(name, &manifest);
    const bool listed = listedByManifest.contains(name);
    const auto local = listed && !inChange.contains(name) ? valueAt(files.measured, name) : std::nullopt;
    // A file the manifest no longer names is the recording's no more: gone
    // here, it goes from the storage too, whatever its name.
    const auto ruleKind = listed ? kind : Kind::derived;
    auto result = action(local, valueAt(remote, name), valueAt(records, name), ruleKind, remoteRecording);
    if (!result) continue;
    if (!inChange.empty() && result->phase() == BucketPhase::push) continue;
    if (result->kind() == BucketFileAction::Kind::upload && kind == Kind::video && !uploadVideos) continue;
    transfers.push_back({name, kind, std::move(*result)});
  }
  if (!holdsBoundVersions(manifest, transfers, remote, records))
    std::erase_if(transfers, [](const BucketTransfer& transfer) {
      return transfer.action.phase() == BucketPhase::push &&
             (transfer.kind == Kind::manifest ||
              transfer.action.kind() == BucketFileAction::Kind::deleteObject);
    });
  return transfers;
}

BucketPlan BucketPlanner::plan(const BucketListing& listing,
                               const std::map<std::string, LocalRecording>& local,
                               const std::map<std::string, BucketLocalFiles>& files, const BucketState& state,
                               const std::set<std::string>& deleted, bool uploadVideos) {
  std::set<std::string> idSet;
  for (const auto& entry : local) idSet.insert(entry.first);
  for (const auto& entry : listing.recordings) idSet.insert(entry.first);
  for (const auto& entry : state.recordings) idSet.insert(entry.first);
  idSet.insert(listing.tombstones.begin(), listing.tombstones.end());
  for (const auto& entry : state.pendingTombstones) idSet.insert(entry.first);

  std::vector<std::pair<Timestamp, std::string>> ids;
  for (const auto& id : idSet) ids.emplace_back(start(id, listing, local), id);
  std::stable_sort(ids.begin(), ids.end());

  BucketPlan plan;
  std::vector<BucketAction> deletions;
  std::vector<std::string> trashCandidates;
  std::vector<TimedStep> steps;
  for (const auto& [startAt, id] : ids) {
    auto found = local.find(id);
    const LocalRecording* recording = found == local.end() ? nullptr : &found->second;
    if (recording && recording->manifest.isUnfinishedRecording()) continue;
    if (!BucketFiles::isSafeID(id)) {
      if (recording) plan.unsafeIDs.push_back(id);
      continue;
    }
    if (state.pendingTombstones.contains(id)) {
      if (!recording) {
        deletions.emplace_back(BucketAction::WriteTombstone{id});
        continue;
      }
      deletions.emplace_back(BucketAction::CancelTombstone{id});
    }
    const auto& remote = orEmpty(listing.recordings, id);
    const bool putBack = recording && wasPutBack(*recording, state, listing);
    if (listing.tombstones.contains(id)) {
      if (!recording) {
        std::vector<std::string> names;
        for (const auto& entry : remote) names.push_back(entry.first);
        if (!names.empty()) deletions.emplace_back(BucketAction::DeleteObjects{id, std::move(names)});
        continue;
      }
      if (!putBack) {
        trashCandidates.push_back(id);
        continue;
      }
    }
    // Also when its tombstone is gone already (a withdrawal ended by a kill
    // or a lost answer after the deletion): the records of it go, so that a
    // later tombstone of another computer is never taken for this one's.
    if (putBack) deletions.emplace_back(BucketAction::WithdrawTombstone{id, listing.tombstones.contains(id)});
    const bool back = !recording && takenBack(id, listing, state, deleted);
    if (back) deletions.emplace_back(BucketAction::TakeBack{id});
    if (recording && hasEditedAudio(*recording, orEmpty(files, id), orEmpty(state.recordings, id))) {
      plan.editedAudioIDs.push_back(id);
      continue;
    }
    auto recordingSteps =
        recording ? group(id, compare(*recording, remote, orEmpty(files, id), orEmpty(state.recordings, id),
                                      listing.hasRecording(id), uploadVideos))
                  : remoteOnly(id, remote, listing, state, back ? std::set<std::string>{} : deleted);
    for (auto& step : recordingSteps) steps.push_back({std::move(step), startAt});
  }

  std::stable_sort(steps.begin(), steps.end(), [](const TimedStep& a, const TimedStep& b) {
    return std::tie(a.step.tier, a.start, a.step.id) < std::tie(b.step.tier, b.start, b.step.id);
  });
  if (guardHoldsBack(trashCandidates.size(), local.size()))
    plan.tombstonesHeldBack = static_cast<std::int64_t>(trashCandidates.size());
  else
    for (const auto& id : trashCandidates) plan.actions.emplace_back(BucketAction::Trash{id});
  for (auto phase : allBucketPhases) {
    for (const auto& action : deletions)
      if (action.phase() == phase) plan.actions.push_back(action);
    for (const auto& timed : steps)
      if (timed.step.phase == phase) plan.actions.emplace_back(BucketAction::Files{timed.step});
  }
  return plan;
}

} // namespace velmora
