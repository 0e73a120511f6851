#pragma once

#include "core/bucket/BucketListing.h"
#include "core/bucket/BucketState.h"
#include "core/bucket/InboxObject.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The storage's inbox: a drop box of audio and video files that become
// recordings. Which listed keys are inbox files, which recording ID each
// becomes (the same on every computer), which files a pull imports and which
// a push may delete. Pure rules that never fail.
struct BucketInbox {
  static constexpr std::string_view folder = "inbox/";
  // The extensions the audio import takes, lower-case.
  static constexpr std::array<std::string_view, 12> importableExtensions{
      "ogg", "opus", "oga", "mp3", "m4a", "wav", "aiff", "aif", "flac", "caf", "mp4", "mov"};
  // The refusal that earlier versions recorded for a file whose recording
  // was deleted; such a record is not kept.
  static constexpr std::string_view deletedRecordingRefusal = "recording_deleted";

  struct Plan {
    // In import order: small files first.
    std::vector<InboxObject> imports = {};
    // The inbox records still valid: the state's new inbox records.
    std::map<std::string, BucketState::InboxRecord> records = {};
    // Listed files whose valid record carries a refusal.
    std::int64_t refused = 0;
    bool operator==(const Plan&) const = default;
  };

  // Of a key relative to the prefix: below "inbox/", not hidden, with a
  // name and an importable extension (in any case).
  static bool isFile(std::string_view relativeKey);
  // "inbox-" and the first 32 hex digits of the SHA-256 of key, line feed, ETag.
  static std::string id(std::string_view relativeKey, std::string_view etag);
  // The hex SHA-256 of the relative key.
  static std::string keyHash(std::string_view relativeKey);
  // The last path component without its extension.
  static std::string_view name(std::string_view relativeKey);
  // After the last "." of the last path component; empty without one.
  static std::string_view fileExtension(std::string_view relativeKey);

  // Which listed files this pull imports, given the archive's recording IDs,
  // the state's inbox records and the recordings deleted here, whose
  // tombstones may not be written yet: a file of a deleted recording is not
  // imported, as one with a tombstone is not.
  static Plan plan(const BucketListing& listing, const std::set<std::string>& archive,
                   const std::map<std::string, BucketState::InboxRecord>& records,
                   const std::set<std::string>& deleted = {});
  // The listed files whose recording is safe in the storage (listed,
  // pushed, or tombstoned: `pushed` holds the tombstones this computer wrote
  // too), in listing order.
  static std::vector<InboxObject> deletions(const BucketListing& listing,
                                            const std::map<std::string, BucketState::InboxRecord>& records,
                                            const std::set<std::string>& pushed);
};

} // namespace velmora
