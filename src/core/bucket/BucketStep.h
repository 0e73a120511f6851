#pragma once

#include "core/bucket/BucketFiles.h"
#include "core/bucket/BucketPhase.h"
#include "core/bucket/BucketTransfer.h"

#include <string>
#include <vector>

namespace velmora {

// The transfers of one recording that are carried out together.
struct BucketStep {
  std::string id;
  BucketPhase phase = BucketPhase::pull;
  // Orders the step among all steps.
  BucketFiles::Kind tier = BucketFiles::Kind::derived;
  // In execution order.
  std::vector<BucketTransfer> transfers = {};
  // Brings a recording that is only in the storage into the archive.
  bool newRecording = false;

  bool operator==(const BucketStep&) const = default;
};

} // namespace velmora
