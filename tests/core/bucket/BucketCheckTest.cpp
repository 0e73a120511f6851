/*
 * Pins down how a failure of the storage code turns into a BucketCheck, and what each result then
 * tells the user and the sync. One table passes exceptions to the constructor that takes an
 * exception_ptr and compares the outcome with a result built by name; a second table gives each
 * result's sentence and pause. The last test covers the equality that the first table's
 * comparisons rest on. The tests share no state, so their order does not matter.
 */
#include "core/bucket/BucketCheck.h"
#include "core/bucket/BucketError.h"
#include "core/foundation/FileSystemError.h"
#include "core/s3/S3Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace velmora {
namespace {

using Class = S3Error::Class;

// Without a code the expected reason falls back on the status: a bare 503 gives "http_503", a 503
// with "SlowDown" gives "SlowDown".
S3Error api(int status, Class errorClass, std::optional<std::string> code = std::nullopt) {
  return S3Error(S3Error::Api{status, errorClass, std::move(code), "tx-1"});
}

// The error class decides, not the status: of two 403 answers, one is a rejected key and the other
// a skewed clock. An exception of no known type still yields a result,
// unreachable("local_io_error"), and its own text ("anything") is dropped.
TEST(BucketCheckTest, EveryFailureOfTheStorageCodeBecomesAResult) {
  struct Case {
    // Held as a pointer so that unrelated exception types fit one table and keep their dynamic
    // type.
    std::exception_ptr error;
    BucketCheck check;
  };
  const Case cases[] = {
      {std::make_exception_ptr(api(403, Class::key, "SignatureDoesNotMatch")), BucketCheck::keyRejected()},
      {std::make_exception_ptr(api(404, Class::noBucket, "NoSuchBucket")), BucketCheck::noBucket()},
      {std::make_exception_ptr(api(403, Class::clock, "RequestTimeTooSkewed")), BucketCheck::clockSkewed()},
      {std::make_exception_ptr(api(503, Class::transient)), BucketCheck::unreachable("http_503")},
      {std::make_exception_ptr(api(503, Class::transient, "SlowDown")), BucketCheck::unreachable("SlowDown")},
      {std::make_exception_ptr(api(412, Class::changed)), BucketCheck::rejected("http_412")},
      {std::make_exception_ptr(api(400, Class::rejected, "InvalidArgument")),
       BucketCheck::rejected("InvalidArgument")},
      {std::make_exception_ptr(S3Error(S3Error::Network{"timed out", true})),
       BucketCheck::unreachable("timeout")},
      {std::make_exception_ptr(S3Error(S3Error::Network{"refused", false})),
       BucketCheck::unreachable("network_error")},
      {std::make_exception_ptr(S3Error::parse("listing", "tx-2")),
       BucketCheck::unreachable("unexpected_response")},
      {std::make_exception_ptr(S3Error::io("write failed")), BucketCheck::unreachable("local_io_error")},
      {std::make_exception_ptr(S3Error::invalidEndpoint()), BucketCheck::rejected("invalid_endpoint")},
      {std::make_exception_ptr(BucketError::unknownSchema(7)), BucketCheck::unknownSchema(7)},
      {std::make_exception_ptr(BucketError::foreignPrefix()), BucketCheck::foreignPrefix()},
      {std::make_exception_ptr(BucketError::hashMismatch()), BucketCheck::unreachable("local_io_error")},
      {std::make_exception_ptr(FileSystemError("open", EACCES)), BucketCheck::unreachable("local_io_error")},
      {std::make_exception_ptr(std::runtime_error("anything")), BucketCheck::unreachable("local_io_error")},
  };
  for (const auto& [error, check] : cases) {
    SCOPED_TRACE(check.description());
    EXPECT_EQ(BucketCheck(error), check);
  }
}

TEST(BucketCheckTest, EachResultHasItsSentenceAndPause) {
  struct Case {
    BucketCheck check;
    std::string description;
    // Empty where the result pauses nothing. Two results share StoragePause::key, so a pause does
    // not identify its result.
    std::optional<StoragePause> pause;
  };
  const Case cases[] = {
      {BucketCheck::ok(), "ok", std::nullopt},
      {BucketCheck::keyRejected(), "the storage rejected the access key", StoragePause::key},
      {BucketCheck::noBucket(), "the bucket does not exist", StoragePause::noBucket},
      {BucketCheck::foreignPrefix(), "the folder of the bucket holds something else",
       StoragePause::foreignPrefix},
      {BucketCheck::readOnly(), "the access key cannot write", StoragePause::key},
      {BucketCheck::clockSkewed(), "the computer's clock is too far off for the storage", std::nullopt},
      {BucketCheck::unknownSchema(2), "the bucket's layout is version 2, unknown to this version",
       StoragePause::unknownSchema},
      {BucketCheck::unreachable("timeout"), "the storage cannot be reached (timeout)", std::nullopt},
      {BucketCheck::rejected("local_io_error"), "the storage refused the request (local_io_error)",
       std::nullopt},
  };
  for (const auto& [check, description, pause] : cases) {
    EXPECT_EQ(check.description(), description);
    // Several rows expect the same pause, so the sentence is added to tell which row failed.
    EXPECT_EQ(check.pause(), pause) << description;
  }
}

TEST(BucketCheckTest, ResultsAreEqualOnlyWithTheSamePayload) {
  EXPECT_EQ(BucketCheck::unknownSchema(2), BucketCheck::unknownSchema(2));
  EXPECT_NE(BucketCheck::unknownSchema(2), BucketCheck::unknownSchema(3));
  EXPECT_NE(BucketCheck::unreachable("timeout"), BucketCheck::unreachable("network_error"));
  // The same reason under another case is another result.
  EXPECT_NE(BucketCheck::unreachable("timeout"), BucketCheck::rejected("timeout"));
  // These two differ although both pause with StoragePause::key.
  EXPECT_NE(BucketCheck::keyRejected(), BucketCheck::readOnly());
}

} // namespace
} // namespace velmora
