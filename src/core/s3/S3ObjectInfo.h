#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// What a HEAD or a GET tells of an object.
struct S3ObjectInfo {
  // Normalised.
  std::string etag;
  // HEAD: the Content-Length; GET: the size of the file written.
  std::int64_t size = 0;
  // The x-amz-meta-sha256 header exactly as received; the client compares
  // it with nothing.
  std::optional<std::string> declaredSHA256 = std::nullopt;
  bool operator==(const S3ObjectInfo&) const = default;
};

// The result of a GET.
struct S3Download {
  S3ObjectInfo info;
  // The lower-case hex SHA-256 of the file as written.
  std::string sha256;
  bool operator==(const S3Download&) const = default;
};

// The result of a PUT.
struct S3Upload {
  // The normalised ETag of the new object.
  std::string etag;
  // The lower-case hex SHA-256 of the file, also sent as x-amz-meta-sha256.
  std::string sha256;
  std::int64_t size = 0;
  bool operator==(const S3Upload&) const = default;
};

} // namespace velmora
