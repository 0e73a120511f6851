#pragma once

#include "core/settings/StoragePause.h"

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <optional>
#include <string>

namespace velmora {

// Whether the storage can be used with a key and, if not, why: the sentence
// the user reads and the storage pause it calls for. Every failure of the
// storage code can be turned into one.
class BucketCheck {
public:
  enum class Kind {
    ok,
    keyRejected,
    noBucket,
    foreignPrefix,
    readOnly,
    clockSkewed,
    unknownSchema,
    unreachable,
    rejected,
    stateUnreadable,
  };

  static BucketCheck ok() { return BucketCheck(Kind::ok); }
  static BucketCheck keyRejected() { return BucketCheck(Kind::keyRejected); }
  static BucketCheck noBucket() { return BucketCheck(Kind::noBucket); }
  static BucketCheck foreignPrefix() { return BucketCheck(Kind::foreignPrefix); }
  static BucketCheck readOnly() { return BucketCheck(Kind::readOnly); }
  static BucketCheck clockSkewed() { return BucketCheck(Kind::clockSkewed); }
  // The marker's layout version.
  static BucketCheck unknownSchema(std::int64_t version) { return BucketCheck(Kind::unknownSchema, version); }
  // `code` is a short code as S3Error::code gives it.
  static BucketCheck unreachable(std::string code) {
    return BucketCheck(Kind::unreachable, 0, std::move(code));
  }
  static BucketCheck rejected(std::string code) { return BucketCheck(Kind::rejected, 0, std::move(code)); }
  // This computer's storage state file cannot be read until the user acts;
  // `sentence` names the file, the error and what to do.
  static BucketCheck stateUnreadable(std::string sentence) {
    return BucketCheck(Kind::stateUnreadable, 0, std::move(sentence));
  }

  // The result that a failure of the storage code stands for. Never fails.
  explicit BucketCheck(const std::exception_ptr& error);

  Kind kind() const { return kind_; }
  // What unknownSchema carries; 0 otherwise.
  std::int64_t version() const { return version_; }
  // What unreachable, rejected and stateUnreadable carry; empty otherwise.
  const std::string& code() const { return code_; }

  // The sentence shown to the user.
  std::string description() const;
  // The storage pause this result calls for; none when the storage may
  // simply be tried again.
  std::optional<StoragePause> pause() const;

  bool operator==(const BucketCheck&) const = default;

  // What a test framework's value dump shows: the sentence.
  friend void PrintTo(const BucketCheck& check, std::ostream* stream);

private:
  explicit BucketCheck(Kind kind, std::int64_t version = 0, std::string code = {})
      : kind_(kind), version_(version), code_(std::move(code)) {}

  Kind kind_;
  std::int64_t version_;
  std::string code_;
};

} // namespace velmora
