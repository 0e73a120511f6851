#pragma once

#include "core/bucket/FileIdentity.h"
#include "core/foundation/Timestamp.h"
#include "core/settings/BucketPlace.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// What this computer last knew to be in step with one storage place: the
// content of storage-state.json.
struct BucketState {
  // One file as it was when it was last brought into step with its object.
  struct FileRecord {
    // Normalised ETag of the object.
    std::string etag;
    // Of the local file: lower-case hex SHA-256, bytes, modification time in ms.
    std::string sha256;
    std::int64_t size = 0;
    std::int64_t modifiedMs = 0;
    // Whether size and time were seen older than the file system's clock
    // tick: only then do they stand for the hash, since a rewrite within the
    // tick keeps both.
    bool settled = true;
    // Of the local file, as it was then: without it (a record of an earlier
    // version) size and time stand for nothing and the file is hashed again.
    std::optional<FileIdentity> identity = std::nullopt;
    bool operator==(const FileRecord&) const = default;
  };

  // The shared speaker names as last read or written.
  struct NamesRecord {
    std::string etag;
    std::map<std::string, std::string> names;
    bool operator==(const NamesRecord&) const = default;
  };

  // A multipart upload begun and not yet closed.
  struct OpenUpload {
    std::string id;
    std::string file;
    std::string uploadID;
    bool operator==(const OpenUpload&) const = default;
  };

  // What became of one inbox object with this ETag: refused with a reason,
  // or found already held by an existing recording.
  struct InboxRecord {
    std::string etag;
    std::optional<std::string> refused = std::nullopt;
    std::optional<std::string> recording = std::nullopt;
    bool operator==(const InboxRecord&) const = default;
  };

  using FileRecords = std::map<std::string, FileRecord>;

  std::optional<std::string> place = std::nullopt;
  std::optional<std::string> markerETag = std::nullopt;
  // Recording ID to file name to record.
  std::map<std::string, FileRecords> recordings = {};
  std::optional<NamesRecord> speakerNames = std::nullopt;
  // The speaker names being written to the storage here: when a kill or a
  // lost answer leaves them unrecorded, the next sync knows them for this
  // computer's own, not for another's change.
  std::optional<std::map<std::string, std::string>> speakerNamesSending = std::nullopt;
  std::vector<OpenUpload> uploads = {};
  // Deletions made here whose tombstone is still to be written.
  std::map<std::string, Timestamp> pendingTombstones = {};
  std::set<std::string> tombstonesWritten = {};
  // Recordings moved to the Trash here because another computer deleted
  // them. One that shows up again without having been synced since was put
  // back by the user, which withdraws the tombstone instead of trashing it again.
  std::set<std::string> trashedForTombstones = {};
  // Of those, when each manifest they were trashed with first entered an
  // archive: a recording put back from the Trash still has such a manifest,
  // one downloaded again has a new one and is no put-back.
  std::map<std::string, std::vector<Timestamp>> trashedFirstSynced = {};
  // Of those, the ones whose move was recorded and not seen done: one still
  // here may never have been moved, and is no put-back.
  std::set<std::string> movingToTrash = {};
  // The ETag of the tombstone this computer wrote for a recording, or moved
  // it to the Trash for: a put-back withdraws that one only. One written
  // over it since is another computer's deletion, which this one never saw.
  std::map<std::string, std::string> tombstoneETags = {};
  // Files being written to the storage here, by recording ID and name, as
  // they were sent (no ETag yet): when a kill loses the storage's answer,
  // the next sync still tells this computer's own version from another's.
  std::map<std::string, FileRecords> sending = {};
  // Key hash of an inbox object to its record.
  std::map<std::string, InboxRecord> inbox = {};
  // Objects in the inbox at the last listing, less those deleted since.
  std::int64_t inboxFiles = 0;

  static BucketState empty(const BucketPlace& place);
  // Calls `each(key, field)` for every member the file holds, in the order
  // they are read: the one list of members for reading and salvaging.
  template <typename Each> void eachMember(const Each& each);

  // Sets (or, given none, removes) the record of one file; a recording left
  // without records is removed.
  void record(const std::string& id, const std::string& name, const std::optional<FileRecord>& record);
  // As record(), for a file just brought into step: a send of it is over.
  void recordInStep(const std::string& id, const std::string& name, const std::optional<FileRecord>& record);
  // Remembers (or, given none, forgets) a file being sent.
  void send(const std::string& id, const std::string& name, const std::optional<FileRecord>& sent);
  // The recording is about to be moved to the Trash for a tombstone: the
  // move is remembered with its manifest's first-synced time and the
  // tombstone's ETag, when known, before it is made. A tombstone written
  // here before is no longer the one listed.
  void markMovingToTrash(const std::string& id, Timestamp firstSyncedAt,
                         const std::optional<std::string>& tombstoneETag);
  // The move is done: the recording's records go.
  void markMovedToTrash(const std::string& id);
  // The tombstone of a deletion made here is stored with this ETag.
  void markTombstoneWritten(const std::string& id, const std::string& etag);
  // The ETag of the tombstone this computer wrote or trashed for; none when unknown.
  std::optional<std::string> knownTombstoneETag(const std::string& id) const;
  // A put-back here withdraws the listed tombstone only when it is the one
  // this computer knows; when either ETag is unknown, it is taken for it.
  bool isKnownTombstone(const std::string& id, const std::optional<std::string>& listedETag) const;
  // A recording here with this manifest is one trashed for a tombstone and
  // put back since, before any sync: not one downloaded again. Given the
  // listed time of that tombstone, for a move that an older build recorded
  // without the manifest's time.
  bool isPutBack(const std::string& id, Timestamp firstSyncedAt,
                 const std::optional<Timestamp>& tombstoneListedAt = std::nullopt) const;
  // The tombstone of the recording was withdrawn.
  void markWithdrawn(const std::string& id);

  bool operator==(const BucketState&) const = default;
};

template <typename Each> void BucketState::eachMember(const Each& each) {
  each("place", place);
  each("marker_etag", markerETag);
  each("recordings", recordings);
  each("speaker_names", speakerNames);
  each("speaker_names_sending", speakerNamesSending);
  each("uploads", uploads);
  each("pending_tombstones", pendingTombstones);
  each("tombstones_written", tombstonesWritten);
  each("trashed_for_tombstones", trashedForTombstones);
  each("trashed_first_synced", trashedFirstSynced);
  each("moving_to_trash", movingToTrash);
  each("tombstone_etags", tombstoneETags);
  each("sending", sending);
  each("inbox", inbox);
  each("inbox_files", inboxFiles);
}

// "place", "marker_etag" and "speaker_names" are always written (null when
// absent), as are the maps and lists; "trashed_for_tombstones",
// "trashed_first_synced", "moving_to_trash", "tombstone_etags", "sending" and
// "inbox" only when not empty, "speaker_names_sending" only when present, "inbox_files" only
// when not 0.
JsonValue toJson(const BucketState& state);
// Every top-level member may be missing or null; the members of the records
// are required, their "refused" and "recording" excepted.
BucketState fromJson(const JsonReader& reader, JsonType<BucketState>);
JsonValue toJson(const BucketState::FileRecord& record);
BucketState::FileRecord fromJson(const JsonReader& reader, JsonType<BucketState::FileRecord>);
JsonValue toJson(const BucketState::NamesRecord& record);
BucketState::NamesRecord fromJson(const JsonReader& reader, JsonType<BucketState::NamesRecord>);
JsonValue toJson(const BucketState::OpenUpload& upload);
BucketState::OpenUpload fromJson(const JsonReader& reader, JsonType<BucketState::OpenUpload>);
JsonValue toJson(const BucketState::InboxRecord& record);
BucketState::InboxRecord fromJson(const JsonReader& reader, JsonType<BucketState::InboxRecord>);

} // namespace velmora
