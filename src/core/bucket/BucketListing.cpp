/*
 * Answers questions about one recording or tombstone from a sorted listing. The lookups use find,
 * so asking about an unlisted ID adds no entry to the maps.
 */
#include "core/bucket/BucketListing.h"

#include "core/archive/Manifest.h"

namespace velmora {

const std::map<std::string, RemoteFile>& BucketListing::objectsOf(std::string_view id) const {
  // Static because a reference is returned: a local empty map would be gone before the caller read
  // it.
  static const std::map<std::string, RemoteFile> none;
  const auto found = recordings.find(std::string(id));
  return found == recordings.end() ? none : found->second;
}

bool BucketListing::hasRecording(std::string_view id) const {
  auto found = recordings.find(std::string(id));
  return found != recordings.end() && found->second.contains(std::string(Manifest::fileName));
}

std::optional<std::string> BucketListing::tombstoneETag(std::string_view id) const {
  const auto found = tombstoneETags.find(std::string(id));
  if (found == tombstoneETags.end()) return std::nullopt;
  return found->second;
}

std::optional<Timestamp> BucketListing::tombstoneTime(std::string_view id) const {
  const auto found = tombstoneTimes.find(std::string(id));
  if (found == tombstoneTimes.end()) return std::nullopt;
  return found->second;
}

} // namespace velmora
