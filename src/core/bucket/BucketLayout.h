#pragma once

#include "core/bucket/BucketListing.h"
#include "core/s3/S3Listing.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What lives where in the storage folder shared by every computer: the
// marker, the recording files, the tombstones, the shared speaker names and
// the inbox, each under the prefix. The keys are built without checks:
// callers pass only safe IDs and names.
class BucketLayout {
public:
  static constexpr std::string_view markerKey = "velmora.json";
  static constexpr std::string_view speakerNamesKey = "settings/speaker-names.json";

  explicit BucketLayout(std::string prefix) : prefix_(std::move(prefix)) {}

  const std::string& prefix() const { return prefix_; }

  std::string marker() const;
  std::string speakerNames() const;
  std::string object(std::string_view id, std::string_view name) const;
  std::string tombstone(std::string_view id) const;
  // `relativeKey` is an inbox object's key, which begins with "inbox/".
  std::string inbox(std::string_view relativeKey) const;

  // Sorts one full listing into roles; an entry that fits none is counted
  // as ignored. Never fails.
  BucketListing read(const std::vector<S3Listing::Entry>& entries) const;

  bool operator==(const BucketLayout&) const = default;

private:
  std::string prefix_;
};

} // namespace velmora
