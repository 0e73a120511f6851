#pragma once

#include "core/bucket/InboxObject.h"
#include "core/bucket/RemoteFile.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One full listing of the storage folder, sorted by role.
struct BucketListing {
  // Recording ID to file name to object.
  std::map<std::string, std::map<std::string, RemoteFile>> recordings = {};
  std::set<std::string> tombstones = {};
  // Of each listed tombstone, its normalised ETag.
  std::map<std::string, std::string> tombstoneETags = {};
  // Of each listed tombstone with a time, when it was stored.
  std::map<std::string, Timestamp> tombstoneTimes = {};
  std::optional<RemoteFile> marker = std::nullopt;
  std::optional<RemoteFile> speakerNames = std::nullopt;
  // In listing order.
  std::vector<InboxObject> inbox = {};
  // Listed objects that fit no role.
  std::int64_t ignored = 0;
  // Every listed object.
  std::int64_t count = 0;

  // The listed objects of a recording, by file name; none when it has none.
  const std::map<std::string, RemoteFile>& objectsOf(std::string_view id) const;
  // Only a listed ".manifest.json" makes a recording present.
  bool hasRecording(std::string_view id) const;
  // Of a listed tombstone; none when it is not listed or its ETag unknown.
  std::optional<std::string> tombstoneETag(std::string_view id) const;
  // Of a listed tombstone; none when it is not listed or its time unknown.
  std::optional<Timestamp> tombstoneTime(std::string_view id) const;

  bool operator==(const BucketListing&) const = default;
};

} // namespace velmora
