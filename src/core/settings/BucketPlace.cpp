/*
 * Reduces a storage place to one hash, so that places can be compared and stored by it.
 */
#include "core/settings/BucketPlace.h"

#include "core/foundation/Digest.h"
#include "core/foundation/Unicode.h"

namespace velmora {

BucketPlace::BucketPlace(std::string_view endpoint, std::string_view bucket, std::string_view prefix) {
  auto normalized = Unicode::lowercased(endpoint);
  while (normalized.ends_with('/')) normalized.pop_back();
  std::string input = normalized;
  // The separator keeps bucket "ab" with prefix "c" distinct from bucket "a" with prefix "bc".
  input += '\0';
  input += bucket;
  input += '\0';
  input += prefix;
  fingerprint = Digest::sha256Hex(input);
}

BucketPlace BucketPlace::ofFingerprint(std::string fingerprint) {
  return BucketPlace(std::move(fingerprint));
}

} // namespace velmora
