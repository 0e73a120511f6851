/*
 * Sorts a stored exception by rethrowing it and catching it by type, once for its text and once
 * for its reach. The text comes from a known error type, else from a system error number, else
 * from a fixed phrase.
 */
#include "core/bucket/StorageFailure.h"

#include "core/archive/ArchiveError.h"
#include "core/bucket/BucketError.h"
#include "core/foundation/FileSystemError.h"
#include "core/s3/S3Error.h"

#include <fmt/format.h>

#include <cstring>

namespace velmora {

namespace {

std::string s3Failure(const S3Error& error) {
  auto text = error.code();
  // The status is dereferenced only for the Api kind: code "NoSuchKey", status 404 and request ID
  // "ab1" give "NoSuchKey (HTTP 404), request id ab1".
  if (std::holds_alternative<S3Error::Api>(error.kind())) text += fmt::format(" (HTTP {})", *error.status());
  if (auto requestID = error.requestID()) text += ", request id " + *requestID;
  return text;
}

} // namespace

std::string storageFailure(const std::exception_ptr& error) {
  try {
    // The pointer must hold an exception; rethrowing a null one is undefined.
    std::rethrow_exception(error);
  } catch (const S3Error& failure) {
    return s3Failure(failure);
  } catch (const BucketError& failure) {
    return failure.description();
  } catch (const ArchiveError& failure) {
    return failure.description();
  } catch (const FileSystemError& failure) {
    return failure.description();
  } catch (...) {
  }
  // A platform failure (a folder that cannot be made) says only its reason:
  // its own text names local paths.
  if (auto code = posixCode(error)) return std::strerror(*code);
  return "unexpected error";
}

bool concernsTheBucket(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const S3Error& failure) {
    return failure.errorClass() == S3ErrorClass::key || failure.errorClass() == S3ErrorClass::noBucket;
  } catch (...) {
    // A failure of another type, such as a file system error, does not end the phase.
    return false;
  }
}

} // namespace velmora
