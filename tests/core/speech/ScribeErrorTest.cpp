/*
 * Checks that a failed speech request ends up with an error class, a short code and a fixed text.
 * For an HTTP answer, markers in the JSON body decide first, and the status decides when the body
 * holds nothing known. Other failures, such as a transport error or a reply that does not parse,
 * come from their own factories and carry no status. Whole values and full texts are compared, so
 * a change in wording or in the order of the lookups fails here.
 */
#include "core/speech/ScribeError.h"

#include "core/http/TransportError.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ScribeErrorTest, FailedAnswersAreClassifiedByBodyThenStatus) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    ErrorClass errorClass;
    std::optional<std::string> code;
    std::optional<std::string> requestID;
  };
  // One byte over the limit of 64, so the code is dropped and the 403 alone decides, which gives
  // the key class.
  const std::string longCode(65, 'a');
  // The class and the reported code are looked up separately: in the third row the type sets the
  // class to quota, while "something" is still reported as the code. The body can overrule the
  // status, so 401 gives quota for quota_exceeded and 400 gives transient for system_busy. An
  // unknown code such as value_error is kept, but then 422 decides and gives rejected.
  const std::vector<Case> cases{
      {"key code with request id", 401, R"({"detail":{"code":"invalid_api_key","request_id":"req_9"}})",
       ErrorClass::key, "invalid_api_key", "req_9"},
      {"quota status marker", 401, R"({"detail":{"status":"quota_exceeded"}})", ErrorClass::quota,
       "quota_exceeded", std::nullopt},
      {"quota type marker keeps a found code", 400,
       R"({"detail":{"type":"quota_exceeded","code":"something"}})", ErrorClass::quota, "something",
       std::nullopt},
      {"bare quota text", 500, R"({"detail":"quota_exceeded"})", ErrorClass::quota, "quota_exceeded",
       std::nullopt},
      {"known quota code under 400", 400, R"({"detail":{"code":"insufficient_credits"}})", ErrorClass::quota,
       "insufficient_credits", std::nullopt},
      {"known transient code under 400", 400, R"({"detail":{"code":"system_busy"}})", ErrorClass::transient,
       "system_busy", std::nullopt},
      {"unknown array type, by status", 422, R"({"detail":[{"type":"value_error","msg":"bad"}]})",
       ErrorClass::rejected, "value_error", std::nullopt},
      {"code with a space ignored", 503, R"({"detail":{"code":"bad code"}})", ErrorClass::transient,
       std::nullopt, std::nullopt},
      {"code over 64 bytes ignored", 403, R"({"detail":{"code":")" + longCode + R"("}})", ErrorClass::key,
       std::nullopt, std::nullopt},
      {"numeric code ignored", 400, R"({"detail":{"code":12}})", ErrorClass::rejected, std::nullopt,
       std::nullopt},
      {"html", 502, "<html>Bad gateway</html>", ErrorClass::transient, std::nullopt, std::nullopt},
      {"payment", 402, "", ErrorClass::quota, std::nullopt, std::nullopt},
      {"not found", 404, "", ErrorClass::rejected, std::nullopt, std::nullopt},
      {"rate limit", 429, "", ErrorClass::transient, std::nullopt, std::nullopt},
      {"unavailable", 503, "", ErrorClass::transient, std::nullopt, std::nullopt},
      // A time-out is worth another try: a recording must not fail for good on one.
      {"time-out without a body", 408, "", ErrorClass::transient, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Where the body has no usable code, classify leaves it empty; the http_ codes of the next
    // test are not filled in at this stage.
    EXPECT_EQ(ScribeError::classify(c.status, c.body),
              (ScribeError::Classified{c.errorClass, c.code, c.requestID}));
  }
}

TEST(ScribeErrorTest, AnErrorAnswerReadsWithItsCodeAndRequestID) {
  // Both the body and the argument offer a request id, and the one in the body wins.
  const auto keyError = ScribeError::fromResponse(
      401, R"({"detail":{"code":"invalid_api_key","request_id":"req_body"}})", "req_header");
  EXPECT_EQ(keyError, ScribeError::api(401, ErrorClass::key, "invalid_api_key", "req_body"));
  EXPECT_EQ(keyError.description(), "ElevenLabs returned HTTP 401 (invalid_api_key) (request id req_body)");

  // This body is not JSON, so the passed id is used. code() falls back to http_ and the status,
  // while the text shows no code in brackets because the provider gave none.
  const auto gateway = ScribeError::fromResponse(502, "<html/>", "req_header");
  EXPECT_EQ(gateway.code(), "http_502");
  EXPECT_EQ(gateway.description(), "ElevenLabs returned HTTP 502 (request id req_header)");
  EXPECT_EQ(ScribeError::fromResponse(502, "", std::nullopt).description(), "ElevenLabs returned HTTP 502");

  const auto timeout = ScribeError::fromResponse(408, "", std::nullopt);
  EXPECT_EQ(timeout.errorClass(), ErrorClass::transient);
  EXPECT_EQ(timeout.code(), "http_408");
}

TEST(ScribeErrorTest, EveryKindHasItsClassCodeAndText) {
  struct Case {
    ScribeError error;
    ErrorClass errorClass;
    const char* code;
    std::optional<int> status;
    std::optional<std::string> requestID;
    const char* description;
  };
  // A time-out and a refused connection share the class and the text prefix and differ in their
  // code, timeout against network_error.
  const std::vector<Case> cases{
      {ScribeError::fromTransport(TransportError(TransportError::Kind::timeout, "timed out")),
       ErrorClass::transient, "timeout", std::nullopt, std::nullopt,
       "network error talking to ElevenLabs: timed out"},
      {ScribeError::fromTransport(TransportError(TransportError::Kind::cannotConnect, "refused")),
       ErrorClass::transient, "network_error", std::nullopt, std::nullopt,
       "network error talking to ElevenLabs: refused"},
      {ScribeError::parse("usage", "invalid JSON", "req_1"), ErrorClass::transient, "unexpected_response",
       std::nullopt, "req_1", "unexpected usage response from ElevenLabs: invalid JSON (request id req_1)"},
      {ScribeError::io("open failed: Permission denied"), ErrorClass::transient, "local_io_error",
       std::nullopt, std::nullopt, "i/o error: open failed: Permission denied"},
      {ScribeError::invalidBaseURL(), ErrorClass::rejected, "invalid_base_url", std::nullopt, std::nullopt,
       "invalid ElevenLabs base URL"},
      {ScribeError::api(500, ErrorClass::transient, std::nullopt, std::nullopt), ErrorClass::transient,
       "http_500", 500, std::nullopt, "ElevenLabs returned HTTP 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.error.errorClass(), c.errorClass);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.status(), c.status);
    EXPECT_EQ(c.error.requestID(), c.requestID);
    EXPECT_EQ(c.error.description(), c.description);
  }
}

TEST(ScribeErrorTest, KnownCodesHaveTheirClass) {
  EXPECT_EQ(ScribeError::classOf("quota_exceeded"), ErrorClass::quota);
  EXPECT_EQ(ScribeError::classOf("feature_not_available"), ErrorClass::key);
  EXPECT_EQ(ScribeError::classOf("maintenance"), ErrorClass::transient);
  EXPECT_EQ(ScribeError::classOf("request_too_large"), ErrorClass::rejected);
  // The lookup is case sensitive, and an unknown code gives nullopt instead of a default class, so
  // a caller can tell that nothing matched.
  EXPECT_EQ(ScribeError::classOf("Quota_Exceeded"), std::nullopt);
}

TEST(ErrorClassTest, TextsAreExactAndOrdered) {
  std::vector<std::string> texts;
  // Walks allErrorClasses itself, so a class added, dropped or moved there fails the comparison
  // below.
  for (const auto errorClass : allErrorClasses) texts.emplace_back(rawValue(errorClass));
  EXPECT_EQ(texts, (std::vector<std::string>{"transient", "rejected", "quota", "key"}));
  EXPECT_EQ(errorClassFromRawValue("quota"), ErrorClass::quota);
  EXPECT_EQ(errorClassFromRawValue("Quota"), std::nullopt);
}

} // namespace
} // namespace velmora
