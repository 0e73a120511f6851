/*
 * Turns a failure into a result, and a result into a sentence and a pause. The exception is
 * rethrown to find its type, and an S3Error goes on to the other classify, which looks at its kind
 * before its class. A failure that fits nothing more precise ends as unreachable with
 * "local_io_error", which calls for no pause.
 */
#include "core/bucket/BucketCheck.h"

#include "core/bucket/BucketError.h"
#include "core/bucket/BucketStateError.h"
#include "core/s3/S3Error.h"

#include <fmt/format.h>

#include <ostream>

namespace velmora {

namespace {

BucketCheck classify(const S3Error& error) {
  // The class is consulted for the Api kind alone. Of the others, an invalid endpoint is rejected,
  // and the rest count as unreachable.
  if (!std::holds_alternative<S3Error::Api>(error.kind()))
    return std::holds_alternative<S3Error::InvalidEndpoint>(error.kind())
               ? BucketCheck::rejected(error.code())
               : BucketCheck::unreachable(error.code());
  switch (error.errorClass()) {
  case S3ErrorClass::key:
    return BucketCheck::keyRejected();
  case S3ErrorClass::noBucket:
    return BucketCheck::noBucket();
  case S3ErrorClass::clock:
    return BucketCheck::clockSkewed();
  case S3ErrorClass::transient:
    return BucketCheck::unreachable(error.code());
  case S3ErrorClass::changed:
  case S3ErrorClass::rejected:
    return BucketCheck::rejected(error.code());
  }
  // Takes a class that the switch does not name; without a default there, compilers can point out
  // an enumerator left out.
  return BucketCheck::rejected(error.code());
}

BucketCheck classify(const std::exception_ptr& error) {
  try {
    // The pointer must not be null: rethrowing a null one is undefined.
    std::rethrow_exception(error);
  } catch (const S3Error& s3) {
    return classify(s3);
  } catch (const BucketError& bucket) {
    // A BucketError of another kind passes both tests, leaves the handler and reaches the return
    // at the end.
    if (bucket.kind() == BucketError::Kind::unknownSchema)
      return BucketCheck::unknownSchema(bucket.version());
    if (bucket.kind() == BucketError::Kind::foreignPrefix) return BucketCheck::foreignPrefix();
  } catch (const BucketStateError& state) {
    return BucketCheck::stateUnreadable(state.description());
  } catch (...) {
  }
  return BucketCheck::unreachable("local_io_error");
}

} // namespace

BucketCheck::BucketCheck(const std::exception_ptr& error) : BucketCheck(classify(error)) {}

std::string BucketCheck::description() const {
  switch (kind_) {
  case Kind::ok:
    return "ok";
  case Kind::keyRejected:
    return "the storage rejected the access key";
  case Kind::noBucket:
    return "the bucket does not exist";
  case Kind::foreignPrefix:
    return "the folder of the bucket holds something else";
  case Kind::readOnly:
    return "the access key cannot write";
  case Kind::clockSkewed:
    return "the computer's clock is too far off for the storage";
  case Kind::unknownSchema:
    return fmt::format("the bucket's layout is version {}, unknown to this version", version_);
  case Kind::unreachable:
    return fmt::format("the storage cannot be reached ({})", code_);
  case Kind::rejected:
    return fmt::format("the storage refused the request ({})", code_);
  case Kind::stateUnreadable:
    // For this kind the code is already the whole sentence.
    return code_;
  }
  return "ok";
}

std::optional<StoragePause> BucketCheck::pause() const {
  switch (kind_) {
  case Kind::keyRejected:
  case Kind::readOnly:
    // Both kinds share the pause that BucketAccess::store lifts once a key has passed the check,
    // writing included.
    return StoragePause::key;
  case Kind::noBucket:
    return StoragePause::noBucket;
  case Kind::foreignPrefix:
    return StoragePause::foreignPrefix;
  case Kind::unknownSchema:
    return StoragePause::unknownSchema;
  default:
    return std::nullopt;
  }
}

void PrintTo(const BucketCheck& check, std::ostream* stream) { *stream << check.description(); }

} // namespace velmora
