#pragma once

#include "core/foundation/Error.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// One step of a coding path: an object key, or an array index.
struct CodingKey {
  std::string stringValue;
  std::optional<int> intValue;

  static CodingKey key(std::string text) { return {std::move(text), std::nullopt}; }
  static CodingKey index(int position) { return {std::to_string(position), position}; }
  bool operator==(const CodingKey&) const = default;
};

using CodingPath = std::vector<CodingKey>;

// A failure to read JSON into a typed value. Its description is the one-line
// text that describeDecodingError gives, for example
// "missing field `id` at `items[2]`".
class DecodingError : public Error {
public:
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

  static DecodingError typeMismatch(std::string expectedType, CodingPath path);
  static DecodingError valueNotFound(std::string expectedType, CodingPath path);
  // `path` is that of the object lacking the key.
  static DecodingError keyNotFound(std::string key, CodingPath path);
  // An empty path means the input is not JSON at all.
  static DecodingError dataCorrupted(std::string debugDescription, CodingPath path);

  Kind kind() const { return kind_; }
  const CodingPath& codingPath() const { return path_; }
  // The expected type's short name, the missing key, or the corruption's description.
  const std::string& detail() const { return detail_; }

private:
  DecodingError(Kind kind, std::string detail, CodingPath path);
  Kind kind_;
  std::string detail_;
  CodingPath path_;
};

// The location text of a path: empty, or " at `items[3].name`".
std::string codingPathLocation(const CodingPath& path);

// The one short line for a failure met while reading JSON; "invalid JSON"
// for a failure that did not come from the JSON reader. Never throws.
std::string describeDecodingError(const std::exception_ptr& error);

} // namespace velmora
