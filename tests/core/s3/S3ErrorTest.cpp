/*
 * Pins how every kind of storage failure is turned into an error class, a code and a readable
 * text. HTTP answers go through fromResponse, which reads the XML body first and falls back to the
 * status and the header's request id; network, parsing, file and endpoint failures have their own
 * ways in. All of them end in the same S3Error type, so the tests compare the same accessors
 * whatever the source.
 */
#include "core/s3/S3Error.h"
#include "core/http/TransportError.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Class = S3ErrorClass;

// Builds the smallest error body. An empty request id leaves the element out altogether, which is
// how a test reaches the fallback to the header. Nothing is escaped, so the arguments must be
// valid XML text.
std::string errorBody(std::string_view code, std::string_view requestID = "") {
  std::string body = "<Error><Code>" + std::string(code) + "</Code>";
  if (!requestID.empty()) body += "<RequestId>" + std::string(requestID) + "</RequestId>";
  return body + "</Error>";
}

TEST(S3ErrorTest, AnswersAreClassedByCodeThenByStatus) {
  struct Case {
    int status;
    std::string body;
    Class errorClass;
    std::string code;
    bool refusesCondition;
  };
  // A known code outranks the status: a bare 403 is a key error, but 403 with AllAccessDisabled is
  // rejected and 403 with RequestTimeTooSkewed is a clock error. An unknown code, such as Whatever
  // with 503, keeps its text and takes the class of the status. A code with a space or of 129
  // characters is dropped, so the answer is read as if it had none and becomes http_403. The last
  // column is true for any 501 here, but for a 400 it depends on the code.
  const Case cases[] = {
      {403, errorBody("AccessDenied"), Class::key, "AccessDenied", false},
      {403, errorBody("SignatureDoesNotMatch"), Class::key, "SignatureDoesNotMatch", false},
      {403, errorBody("InvalidAccessKeyId"), Class::key, "InvalidAccessKeyId", false},
      {403, errorBody("AllAccessDisabled"), Class::rejected, "AllAccessDisabled", false},
      {403, "", Class::key, "http_403", false},
      {401, "", Class::key, "http_401", false},
      {412, "", Class::changed, "http_412", false},
      {412, errorBody("PreconditionFailed"), Class::changed, "PreconditionFailed", false},
      {409, errorBody("ConditionalRequestConflict"), Class::changed, "ConditionalRequestConflict", false},
      {409, errorBody("OperationAborted"), Class::rejected, "OperationAborted", false},
      {409, "", Class::rejected, "http_409", false},
      {503, errorBody("SlowDown"), Class::transient, "SlowDown", false},
      {503, errorBody("Whatever"), Class::transient, "Whatever", false},
      {500, errorBody("InternalError"), Class::transient, "InternalError", false},
      {429, "", Class::transient, "http_429", false},
      {501, "", Class::rejected, "http_501", true},
      {501, errorBody("NotImplemented"), Class::rejected, "NotImplemented", true},
      {400, errorBody("InvalidRequest"), Class::rejected, "InvalidRequest", true},
      {400, errorBody("InvalidArgument"), Class::rejected, "InvalidArgument", true},
      {400, errorBody("NotImplemented"), Class::rejected, "NotImplemented", true},
      {400, errorBody("MalformedXML"), Class::rejected, "MalformedXML", false},
      {400, "", Class::rejected, "http_400", false},
      {400, errorBody("RequestTimeTooSkewed"), Class::clock, "RequestTimeTooSkewed", false},
      {403, errorBody("RequestTimeTooSkewed"), Class::clock, "RequestTimeTooSkewed", false},
      {404, errorBody("NoSuchBucket"), Class::noBucket, "NoSuchBucket", false},
      {404, errorBody("NoSuchKey"), Class::rejected, "NoSuchKey", false},
      {404, "", Class::rejected, "http_404", false},
      {502, "<html>Bad gateway</html>", Class::transient, "http_502", false},
      {403, errorBody("Access Denied"), Class::key, "http_403", false},
      {403, errorBody(std::string(129, 'A')), Class::key, "http_403", false},
  };
  for (const auto& c : cases) {
    const auto error = S3Error::fromResponse(c.status, c.body, "header-id");
    // The description carries the status and code, so a failed check names its row.
    SCOPED_TRACE(error.description());
    EXPECT_EQ(error.errorClass(), c.errorClass);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.refusesCondition(), c.refusesCondition);
    EXPECT_EQ(error.status(), c.status);
  }
}

TEST(S3ErrorTest, TheBodysRequestIDWinsOverTheHeaders) {
  EXPECT_EQ(S3Error::fromResponse(404, errorBody("NoSuchKey", "body-id"), "header-id").requestID(),
            "body-id");
  EXPECT_EQ(S3Error::fromResponse(404, errorBody("NoSuchKey"), "header-id").requestID(), "header-id");
  // An id with a space is not accepted as an identifier, so the header's is used instead of a
  // damaged one.
  EXPECT_EQ(S3Error::fromResponse(404, errorBody("NoSuchKey", "bad id"), "header-id").requestID(),
            "header-id");
  EXPECT_EQ(S3Error::fromResponse(502, "<html/>", std::nullopt).requestID(), std::nullopt);
}

TEST(S3ErrorTest, EveryCaseHasItsCodeClassAndText) {
  struct Case {
    S3Error error;
    Class errorClass;
    std::string code;
    std::string description;
  };
  // A code made up from the status, like http_500, is left out of the description, while one read
  // from the body is shown in brackets. The request id suffix appears only when there is an id.
  // Failures without an HTTP answer have fixed codes, and all but the invalid endpoint are
  // transient.
  const Case cases[] = {
      {S3Error::fromResponse(404, errorBody("NoSuchKey", "r1"), std::nullopt), Class::rejected, "NoSuchKey",
       "the storage returned HTTP 404 (NoSuchKey) (request id r1)"},
      {S3Error::fromResponse(500, "", std::nullopt), Class::transient, "http_500",
       "the storage returned HTTP 500"},
      {S3Error(TransportError(URLErrorCode::timedOut)), Class::transient, "timeout",
       "network error talking to the storage: " + TransportError(URLErrorCode::timedOut).message()},
      {S3Error(TransportError(TransportError::Kind::connect, "lost")), Class::transient, "network_error",
       "network error talking to the storage: lost"},
      {S3Error::parse("listing", "r2"), Class::transient, "unexpected_response",
       "unexpected listing response from the storage (request id r2)"},
      {S3Error::parse("object", std::nullopt), Class::transient, "unexpected_response",
       "unexpected object response from the storage"},
      {S3Error::io("open failed: No such file or directory"), Class::transient, "local_io_error",
       "i/o error: open failed: No such file or directory"},
      {S3Error::invalidEndpoint(), Class::rejected, "invalid_endpoint",
       "the storage endpoint is not a valid address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.errorClass(), c.errorClass) << c.description;
    EXPECT_EQ(c.error.code(), c.code) << c.description;
    EXPECT_EQ(c.error.description(), c.description);
    // An error without a status never came from an answer, so it must not claim that the storage
    // refused a condition.
    EXPECT_FALSE(c.error.refusesCondition() && !c.error.status()) << c.description;
  }
}

TEST(S3ErrorTest, ClassesHaveRawTexts) {
  // Goes there and back for each listed class, so two classes sharing one raw text would fail
  // here.
  for (const auto errorClass : allS3ErrorClasses)
    EXPECT_EQ(s3ErrorClassFromRawValue(rawValue(errorClass)), errorClass);
  EXPECT_EQ(rawValue(Class::noBucket), "no_bucket");
  // A text that matches no class gives nullopt, not some default class.
  EXPECT_EQ(s3ErrorClassFromRawValue("Key"), std::nullopt);
}

} // namespace
} // namespace velmora
