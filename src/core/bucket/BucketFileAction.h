#pragma once

#include "core/bucket/BucketPhase.h"
#include "core/s3/S3WriteCondition.h"

#include <optional>

namespace velmora {

// What to do with one file of a recording; each kind belongs to one phase.
class BucketFileAction {
public:
  enum class Kind {
    // Write the local file to its object under a condition (push).
    upload,
    // Bring the object's bytes into the local file (pull).
    download,
    // Both sides changed, or no sync is remembered and their sizes differ (pull).
    conflict,
    // No sync is remembered and the sizes agree: the hashes decide (pull).
    compare,
    // Delete the object (push).
    deleteObject,
    // Delete the local file (pull).
    deleteLocal,
    // Drop the record of a file that is on neither side (pull).
    forget
  };

  static BucketFileAction upload(S3WriteCondition condition) { return {Kind::upload, std::move(condition)}; }
  static BucketFileAction download() { return {Kind::download}; }
  static BucketFileAction conflict() { return {Kind::conflict}; }
  static BucketFileAction compare() { return {Kind::compare}; }
  static BucketFileAction deleteObject() { return {Kind::deleteObject}; }
  static BucketFileAction deleteLocal() { return {Kind::deleteLocal}; }
  static BucketFileAction forget() { return {Kind::forget}; }

  Kind kind() const { return kind_; }
  // The write condition of an upload; none for every other kind.
  const std::optional<S3WriteCondition>& condition() const { return condition_; }
  BucketPhase phase() const;

  bool operator==(const BucketFileAction&) const = default;

private:
  BucketFileAction(Kind kind, std::optional<S3WriteCondition> condition = std::nullopt)
      : kind_(kind), condition_(std::move(condition)) {}

  Kind kind_;
  std::optional<S3WriteCondition> condition_;
};

} // namespace velmora
