#pragma once

#include "core/http/HTTPHeaders.h"

#include <string>

namespace velmora {

// The precondition of a write: overwrite only the version with a given ETag,
// create only, or none.
class S3WriteCondition {
public:
  enum class Kind { replacing, none, newObject };

  // If-Match with the ETag unchanged (callers pass the normalised form).
  static S3WriteCondition replacing(std::string etag) { return {Kind::replacing, std::move(etag)}; }
  static S3WriteCondition none() { return {Kind::none, {}}; }
  // If-None-Match "*": fails when the key exists.
  static S3WriteCondition newObject() { return {Kind::newObject, {}}; }

  Kind kind() const { return kind_; }
  // Empty unless `replacing`.
  const std::string& etag() const { return etag_; }

  // Sets the condition's header, if it has one.
  void addTo(HTTPHeaders& headers) const {
    if (kind_ == Kind::replacing) headers.set("If-Match", etag_);
    if (kind_ == Kind::newObject) headers.set("If-None-Match", "*");
  }

  bool operator==(const S3WriteCondition&) const = default;

private:
  S3WriteCondition(Kind kind, std::string etag) : kind_(kind), etag_(std::move(etag)) {}
  Kind kind_;
  std::string etag_;
};

} // namespace velmora
