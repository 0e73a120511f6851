#pragma once

#include "core/foundation/Error.h"

#include <cstdint>
#include <string>

namespace velmora {

// The storage sync's own failures, beside those of the client and the archive.
class BucketError : public Error {
public:
  enum class Kind { unknownSchema, io, hashMismatch, badManifest, unsafeID, foreignPrefix };

  // The bucket's marker names a layout version this program does not know.
  static BucketError unknownSchema(std::int64_t version);
  // The message is the whole text.
  static BucketError io(std::string message);
  static BucketError hashMismatch();
  static BucketError badManifest();
  static BucketError unsafeID();
  static BucketError foreignPrefix();

  Kind kind() const { return kind_; }
  std::int64_t version() const { return version_; }

  bool operator==(const BucketError& other) const {
    return kind_ == other.kind_ && version_ == other.version_ && description() == other.description();
  }

private:
  BucketError(Kind kind, std::string description, std::int64_t version = 0)
      : Error(std::move(description)), kind_(kind), version_(version) {}

  Kind kind_;
  std::int64_t version_;
};

} // namespace velmora
