#pragma once

#include "core/bucket/BucketFileAction.h"
#include "core/bucket/BucketFiles.h"

#include <string>

namespace velmora {

// One file of a step.
struct BucketTransfer {
  // The file's name in the recording folder and the last part of its key.
  std::string name;
  BucketFiles::Kind kind = BucketFiles::Kind::derived;
  BucketFileAction action = BucketFileAction::download();

  bool operator==(const BucketTransfer&) const = default;
};

} // namespace velmora
