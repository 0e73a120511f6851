/*
 * Sorts actions by phase: those that change the storage are push.
 */
#include "core/bucket/BucketFileAction.h"

namespace velmora {

BucketPhase BucketFileAction::phase() const {
  return kind_ == Kind::upload || kind_ == Kind::deleteObject ? BucketPhase::push : BucketPhase::pull;
}

} // namespace velmora
