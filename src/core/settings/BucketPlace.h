#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace velmora {

// The identity of one storage place (endpoint, bucket and prefix), to which
// a storage state belongs.
struct BucketPlace {
  // 64 lower-case hexadecimal digits.
  std::string fingerprint;

  // SHA-256 of the endpoint lower-cased without trailing "/", NUL, the
  // bucket, NUL, the prefix.
  BucketPlace(std::string_view endpoint, std::string_view bucket, std::string_view prefix);
  // The place a stored state names by its fingerprint.
  static BucketPlace ofFingerprint(std::string fingerprint);

  bool operator==(const BucketPlace&) const = default;

private:
  explicit BucketPlace(std::string fingerprint) : fingerprint(std::move(fingerprint)) {}
};

} // namespace velmora
