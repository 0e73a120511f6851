#pragma once

#include "core/bucket/BucketLayout.h"
#include "core/bucket/BucketLedger.h"
#include "core/bucket/BucketListing.h"
#include "core/s3/S3Client.h"
#include "core/settings/Config.h"

#include <stop_token>
#include <string>

namespace velmora {

// The shared speaker names between the settings file and their object in
// the storage. The pull merges the storage's names into the settings file
// under the settings writers' lock and renders the transcripts anew when
// they changed; the push writes the settings' names over the object under
// the condition of the version last seen. The storage state keeps the
// object's ETag and names once each is done, and the names being sent
// before they go, so that a kill between the write and its record never
// takes this computer's own names for another's. Neither fails: a failure
// is logged and left for the next sync.
class BucketNamesTransfer {
public:
  BucketNamesTransfer(const Config& config, const S3Client& client, BucketLayout layout, std::string timeZone,
                      std::stop_token cancel);

  // True when the settings' names changed.
  bool pullNames(const BucketListing& listing, BucketLedger& ledger) const;
  void pushNames(const BucketListing& listing, BucketLedger& ledger) const;

private:
  const Config& config_;
  const S3Client& client_;
  BucketLayout layout_;
  std::string timeZone_;
  std::stop_token cancel_;
};

} // namespace velmora
