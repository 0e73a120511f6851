/*
 * Tracks what one storage place and this computer last agreed on, and turns it into JSON and back.
 * A file being sent waits in sending until recordInStep() moves it to recordings. A recording
 * trashed for a tombstone goes through markMovingToTrash() and then markMovedToTrash(); what they
 * leave behind lets isPutBack() tell a put-back from a new download, until markWithdrawn() clears
 * it. These methods change memory alone, so the caller has to store the state between the steps.
 */
#include "core/bucket/BucketState.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/settings/RecordFields.h"

#include <algorithm>
#include <new>

namespace velmora {

namespace {

// Replaces the field by the member's value; an absent or null member leaves
// the field at its default. A set of IDs is stored as an array.
template <typename T> void readMember(const JsonReader& reader, std::string_view key, T& field) {
  readField(reader, key, field);
}

void readMember(const JsonReader& reader, std::string_view key, std::set<std::string>& field) {
  // For a set this overload is preferred to the template. An ID listed twice counts once.
  auto ids = reader.optional<std::vector<std::string>>(key).value_or(std::vector<std::string>());
  field = {ids.begin(), ids.end()};
}

// Edits a copy of the recording's files and writes it back. Removing the last file also removes
// the ID, so that finding an ID in the map means it has records, which isPutBack() relies on.
// Removing an unknown file or ID changes nothing.
void setIn(std::map<std::string, BucketState::FileRecords>& map, const std::string& id,
           const std::string& name, const std::optional<BucketState::FileRecord>& record) {
  auto files = map.contains(id) ? map.at(id) : BucketState::FileRecords();
  if (record)
    files[name] = *record;
  else
    files.erase(name);
  if (files.empty())
    map.erase(id);
  else
    map[id] = std::move(files);
}

} // namespace

BucketState BucketState::empty(const BucketPlace& place) {
  // Members other than the place keep their defaults; the salvage of a damaged file starts from
  // this state and fills in what it can read.
  BucketState state;
  state.place = place.fingerprint;
  return state;
}

void BucketState::record(const std::string& id, const std::string& name,
                         const std::optional<FileRecord>& record) {
  setIn(recordings, id, name, record);
}

void BucketState::recordInStep(const std::string& id, const std::string& name,
                               const std::optional<FileRecord>& record) {
  setIn(recordings, id, name, record);
  // Left in place, the entry would still describe a send whose outcome is already known.
  setIn(sending, id, name, std::nullopt);
}

void BucketState::send(const std::string& id, const std::string& name,
                       const std::optional<FileRecord>& sent) {
  setIn(sending, id, name, sent);
}

void BucketState::markMovingToTrash(const std::string& id, Timestamp firstSyncedAt,
                                    const std::optional<std::string>& tombstoneETag) {
  tombstonesWritten.erase(id);
  trashedForTombstones.insert(id);
  movingToTrash.insert(id);
  auto& times = trashedFirstSynced[id];
  // Marking the same move again after an interruption adds no second time, while another copy with
  // a different time is added beside the first.
  if (std::ranges::find(times, firstSyncedAt) == times.end()) times.push_back(firstSyncedAt);
  // Without an ETag the old one must go too: isKnownTombstone() would otherwise compare the
  // listing with an earlier tombstone.
  if (tombstoneETag)
    tombstoneETags[id] = *tombstoneETag;
  else
    tombstoneETags.erase(id);
}

// Both erasures matter to isPutBack(), which answers false while the ID is in either container.
// The ID stays in trashedForTombstones with its times, so that the recording is recognised if it
// returns.
void BucketState::markMovedToTrash(const std::string& id) {
  recordings.erase(id);
  movingToTrash.erase(id);
}

// The ID's entry in pendingTombstones is not touched here.
void BucketState::markTombstoneWritten(const std::string& id, const std::string& etag) {
  tombstonesWritten.insert(id);
  tombstoneETags[id] = etag;
}

std::optional<std::string> BucketState::knownTombstoneETag(const std::string& id) const {
  const auto known = tombstoneETags.find(id);
  if (known == tombstoneETags.end()) return std::nullopt;
  return known->second;
}

bool BucketState::isKnownTombstone(const std::string& id,
                                   const std::optional<std::string>& listedETag) const {
  const auto known = knownTombstoneETag(id);
  // False needs two known ETags that differ: known a and listed b give false, while known a with
  // no listed ETag, or the reverse, gives true.
  return !listedETag || !known || *known == *listedETag;
}

bool BucketState::isPutBack(const std::string& id, Timestamp firstSyncedAt,
                            const std::optional<Timestamp>& tombstoneListedAt) const {
  // Synced since, it is in step with the storage: no put-back; nor is one
  // whose move may never have been made.
  if (!trashedForTombstones.contains(id) || movingToTrash.contains(id) || recordings.contains(id))
    return false;
  // Once times were kept, they alone decide. If the recording was trashed with time 100, a
  // manifest with 100 is a put-back and one with 250 is a new download, whatever the tombstone's
  // listed time.
  const auto trashed = trashedFirstSynced.find(id);
  if (trashed != trashedFirstSynced.end())
    return std::ranges::find(trashed->second, firstSyncedAt) != trashed->second.end();
  // Trashed by an older build, which kept no times: the copy it moved had
  // entered the archive before the tombstone was stored, while one
  // downloaded since entered it after the move. Unknown, no put-back: a
  // deletion is never undone on a guess.
  return tombstoneListedAt && firstSyncedAt < *tombstoneListedAt;
}

// Clears every trace of the tombstone together. An ID left in trashedForTombstones could make
// isPutBack() answer true again for a later copy. The file records in recordings stay.
void BucketState::markWithdrawn(const std::string& id) {
  tombstonesWritten.erase(id);
  trashedForTombstones.erase(id);
  trashedFirstSynced.erase(id);
  movingToTrash.erase(id);
  tombstoneETags.erase(id);
}

JsonValue toJson(const BucketState& state) {
  JsonObjectBuilder object;
  object.set("place", state.place)
      .set("marker_etag", state.markerETag)
      .set("recordings", state.recordings)
      .set("speaker_names", state.speakerNames)
      .set("uploads", state.uploads)
      .set("pending_tombstones", state.pendingTombstones)
      // A set already walks its IDs in ascending byte order.
      .set("tombstones_written",
           std::vector<std::string>(state.tombstonesWritten.begin(), state.tombstonesWritten.end()));
  // From here on members are left out at their default, which reads back as the same state because
  // an absent member keeps its default.
  if (!state.trashedForTombstones.empty())
    object.set("trashed_for_tombstones", std::vector<std::string>(state.trashedForTombstones.begin(),
                                                                  state.trashedForTombstones.end()));
  if (!state.trashedFirstSynced.empty()) object.set("trashed_first_synced", state.trashedFirstSynced);
  if (!state.movingToTrash.empty())
    object.set("moving_to_trash",
               std::vector<std::string>(state.movingToTrash.begin(), state.movingToTrash.end()));
  if (!state.tombstoneETags.empty()) object.set("tombstone_etags", state.tombstoneETags);
  if (!state.sending.empty()) object.set("sending", state.sending);
  if (state.speakerNamesSending) object.set("speaker_names_sending", *state.speakerNamesSending);
  if (!state.inbox.empty()) object.set("inbox", state.inbox);
  if (state.inboxFiles != 0) object.set("inbox_files", state.inboxFiles);
  return object.build();
}

BucketState fromJson(const JsonReader& reader, JsonType<BucketState>) {
  BucketState state;
  // The key and the field's type come from eachMember(), and the type picks the readMember()
  // overload. A new member has to be added there and in toJson(), or it is lost between a write
  // and the next read.
  state.eachMember([&](std::string_view key, auto& field) { readMember(reader, key, field); });
  return state;
}

JsonValue toJson(const BucketState::FileRecord& record) {
  return JsonObjectBuilder()
      .set("etag", record.etag)
      .set("sha256", record.sha256)
      .set("size", record.size)
      .set("modified_ms", record.modifiedMs)
      // Left out when true, as most records are.
      .setIfPresent("settled", record.settled ? std::nullopt : std::optional(false))
      .setIfPresent("device", record.identity ? std::optional(record.identity->device) : std::nullopt)
      .setIfPresent("inode", record.identity ? std::optional(record.identity->inode) : std::nullopt)
      .setIfPresent("changed_ns", record.identity ? std::optional(record.identity->changedNs) : std::nullopt)
      .build();
}

BucketState::FileRecord fromJson(const JsonReader& reader, JsonType<BucketState::FileRecord>) {
  // The values are matched to the fields by position. etag and sha256 share a type, as do size and
  // modifiedMs, so swapping two of them in the struct would still compile and mix up the values.
  BucketState::FileRecord record{reader.required<std::string>("etag"), reader.required<std::string>("sha256"),
                                 reader.required<std::int64_t>("size"),
                                 reader.required<std::int64_t>("modified_ms"),
                                 reader.optional<bool>("settled").value_or(true)};
  // Only whole: a part of it tells no file apart.
  const auto device = reader.optional<std::uint64_t>("device");
  const auto inode = reader.optional<std::uint64_t>("inode");
  const auto changedNs = reader.optional<std::int64_t>("changed_ns");
  // A record with device and inode but no changed_ns gets no identity, so its size and time cannot
  // stand in for the hash.
  if (device && inode && changedNs) record.identity = FileIdentity{*device, *inode, *changedNs};
  return record;
}

JsonValue toJson(const BucketState::NamesRecord& record) {
  return JsonObjectBuilder().set("etag", record.etag).set("names", record.names).build();
}

BucketState::NamesRecord fromJson(const JsonReader& reader, JsonType<BucketState::NamesRecord>) {
  return {reader.required<std::string>("etag"), reader.required<std::map<std::string, std::string>>("names")};
}

JsonValue toJson(const BucketState::OpenUpload& upload) {
  return JsonObjectBuilder()
      .set("id", upload.id)
      .set("file", upload.file)
      .set("upload_id", upload.uploadID)
      .build();
}

BucketState::OpenUpload fromJson(const JsonReader& reader, JsonType<BucketState::OpenUpload>) {
  // All three are strings filled by position, so their order has to follow the struct's.
  return {reader.required<std::string>("id"), reader.required<std::string>("file"),
          reader.required<std::string>("upload_id")};
}

JsonValue toJson(const BucketState::InboxRecord& record) {
  return JsonObjectBuilder()
      .set("etag", record.etag)
      .setIfPresent("refused", record.refused)
      .setIfPresent("recording", record.recording)
      .build();
}

BucketState::InboxRecord fromJson(const JsonReader& reader, JsonType<BucketState::InboxRecord>) {
  // An absent reason or recording stays none and is not turned into an empty text, and toJson()
  // leaves it out again.
  return {reader.required<std::string>("etag"), reader.optional<std::string>("refused"),
          reader.optional<std::string>("recording")};
}

} // namespace velmora
