#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// A downloaded audio file that passed its checks.
struct AudioDownload {
  std::uint64_t bytes = 0;
  // The answer's ETag without its surrounding double quotes.
  std::optional<std::string> etag;
  // 64 lower-case hexadecimal digits.
  std::string sha256;
  // As received.
  std::optional<std::string> contentType;
  // The file's MD5 was compared with the ETag and matched.
  bool md5Verified = false;

  bool operator==(const AudioDownload&) const = default;
};

} // namespace velmora
