#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Reads the model hub's answer to a tree listing: a JSON array of entries of
// which only those of type "file" count.
namespace velmora::HubListing {

struct File {
  // The "lfs" object's size when there is one, else the entry's size, else 0.
  std::uint64_t size = 0;
  // The content's SHA-256 as lower-case hexadecimal, which the hub gives for
  // files kept in large-file storage; absent for the others.
  std::optional<std::string> sha256;

  bool operator==(const File&) const = default;
};

// Repository path to file; of two entries with one path the later wins.
// Fails with DecodingError when the bytes are not such an array, or an entry
// lacks "type" or "path".
std::map<std::string, File> files(std::string_view bytes);

} // namespace velmora::HubListing
