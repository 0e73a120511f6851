#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The identity of one storage place (endpoint, bucket and prefix), to which
// a storage state belongs.
struct BucketPlace {
  // 64 lower-case hexadecimal digits.
  std::string fingerprint;

  // SHA-256 of the endpoint lower-cased without trailing "/", NUL, the
  // bucket, NUL, the prefix.
  BucketPlace(std::string_view endpoint, std::string_view bucket, std::string_view prefix);

  bool operator==(const BucketPlace&) const = default;
};

} // namespace velmora
