/*
 * Builds the storage sync's errors, pairing each kind with its fixed or formatted text; only
 * unknownSchema also carries a number, the layout version met, while the others leave it at 0.
 */
#include "core/bucket/BucketError.h"

#include "core/bucket/BucketLeftOut.h"

#include <fmt/format.h>

namespace velmora {

BucketError BucketError::unknownSchema(std::int64_t version) {
  return {Kind::unknownSchema,
          fmt::format("the bucket's layout is version {}, unknown to this version", version), version};
}

BucketError BucketError::io(std::string message) { return {Kind::io, std::move(message)}; }

BucketError BucketError::hashMismatch() {
  return {Kind::hashMismatch, "a downloaded file does not match its hash"};
}

BucketError BucketError::badManifest() {
  return {Kind::badManifest, "a downloaded manifest is not this recording's"};
}

// The text is the BucketLeftOut constant, so both places word this refusal alike.
BucketError BucketError::unsafeID() { return {Kind::unsafeID, std::string(BucketLeftOut::unsafeID)}; }

BucketError BucketError::foreignPrefix() {
  return {Kind::foreignPrefix, "the folder of the bucket holds something else"};
}

} // namespace velmora
