/*
 * Checks how failures of a model provider become ModelError values, and what those values report.
 * An HTTP status and body are first classified into an error class, a code and a request id, by
 * rules that differ between providers; the factories then combine that with the provider and any
 * request id from the headers. Network, parsing, encoding and answer problems have factories of
 * their own but are read through the same accessors. No server is involved, since the bodies are
 * given as text.
 */
#include "core/models/ModelError.h"

#include "support/ProcessLocale.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using P = ModelProvider;

TEST(ModelErrorTest, ErrorAnswersAreClassifiedPerProvider) {
  // The expected value holds the class, the code and the request id in that order; {} stands for a
  // part the body did not give.
  struct Case {
    const char* name;
    ModelProvider provider;
    int status;
    std::string body;
    ModelError::Classified expected;
  };
  // The code has the greatest length that is kept. The row after it adds one more "c" in the raw
  // string, which makes 65 bytes, and the code is then dropped while the class stays.
  const std::string code64(64, 'c');
  // The status gives a first class and the body can change it: an OpenAI 429 is transient, but
  // with "insufficient_quota" it is quota. For Anthropic the credit balance message counts only
  // under "invalid_request_error"; under "odd_error" the same words stay rejected. The local
  // server has no key or quota classes here: 401 and 402 are rejected, and so is a 429 with a
  // quota code, although a bare 429 is transient. OpenRouter and ElevenLabs are judged by status
  // alone.
  const std::vector<Case> cases{
      {"anthropic key",
       P::anthropic,
       401,
       R"({"type":"error","error":{"type":"authentication_error"},"request_id":"req_1"})",
       {ErrorClass::key, "authentication_error", "req_1"}},
      {"anthropic credit balance",
       P::anthropic,
       400,
       R"({"error":{"type":"invalid_request_error","message":"Your Credit Balance is too low"},"request_id":"r"})",
       {ErrorClass::quota, "credit_balance", "r"}},
      {"anthropic other invalid request",
       P::anthropic,
       400,
       R"({"error":{"type":"invalid_request_error","message":"bad"},"request_id":"r"})",
       {ErrorClass::rejected, "invalid_request_error", "r"}},
      {"anthropic 400 without error object", P::anthropic, 400, "{}", {ErrorClass::rejected, {}, {}}},
      {"anthropic credit message under another type",
       P::anthropic,
       400,
       R"({"error":{"type":"odd_error","message":"credit balance"}})",
       {ErrorClass::rejected, "odd_error", {}}},
      {"anthropic overloaded",
       P::anthropic,
       529,
       R"({"error":{"type":"overloaded_error"}})",
       {ErrorClass::transient, "overloaded_error", {}}},
      {"openai quota",
       P::openai,
       429,
       R"({"error":{"code":"insufficient_quota"}})",
       {ErrorClass::quota, "insufficient_quota", {}}},
      {"openai type as code",
       P::openai,
       429,
       R"({"error":{"code":null,"type":"requests"}})",
       {ErrorClass::transient, "requests", {}}},
      {"openai 403 other code",
       P::openai,
       403,
       R"({"error":{"code":"unsupported_country"}})",
       {ErrorClass::key, "unsupported_country", {}}},
      {"openai 64-byte code kept",
       P::openai,
       400,
       R"({"error":{"code":")" + code64 + R"("}})",
       {ErrorClass::rejected, code64, {}}},
      {"openai 65-byte code dropped",
       P::openai,
       400,
       R"({"error":{"code":")" + code64 + R"(c"}})",
       {ErrorClass::rejected, {}, {}}},
      {"openai numeric code dropped",
       P::openai,
       400,
       R"({"error":{"code":7}})",
       {ErrorClass::rejected, {}, {}}},
      {"openrouter reads no body",
       P::openrouter,
       500,
       R"({"error":{"code":"x"}})",
       {ErrorClass::transient, {}, {}}},
      {"openrouter payment", P::openrouter, 402, "", {ErrorClass::quota, {}, {}}},
      {"elevenlabs reads no body",
       P::elevenlabs,
       401,
       R"({"error":{"code":"x"}})",
       {ErrorClass::key, {}, {}}},
      {"local context overflow",
       P::local,
       400,
       R"({"error":{"code":"context_length_exceeded"}})",
       {ErrorClass::rejected, "too_long", {}}},
      {"local quota code",
       P::local,
       429,
       R"({"error":{"code":"insufficient_quota"}})",
       {ErrorClass::rejected, "insufficient_quota", {}}},
      {"local 401", P::local, 401, "", {ErrorClass::rejected, {}, {}}},
      {"local 402", P::local, 402, "", {ErrorClass::rejected, {}, {}}},
      {"local 429", P::local, 429, "", {ErrorClass::transient, {}, {}}},
      {"408 is a time-out", P::openai, 408, "", {ErrorClass::transient, {}, {}}},
      {"503 not JSON", P::anthropic, 503, "<html>", {ErrorClass::transient, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ModelError::classify(c.provider, c.status, c.body), c.expected);
  }
}

// The application runs in the desktop's locale; in a Turkish one the C
// library's lower case of "I" is "I" still.
TEST(ModelErrorTest, TheCreditBalanceMessageIsFoundInAnyLocale) {
  const test::ProcessLocale turkish("tr_TR", "UTF-8");
  // "CREDIT" contains the letter in question. Lower-casing by the locale would miss the phrase,
  // and the result would be rejected with "invalid_request_error" instead of quota with
  // "credit_balance".
  EXPECT_EQ(ModelError::classify(
                P::anthropic, 400,
                R"({"error":{"type":"invalid_request_error","message":"YOUR CREDIT BALANCE IS TOO LOW"}})"),
            (ModelError::Classified{ErrorClass::quota, "credit_balance", {}}));
}

TEST(ModelErrorTest, EveryCaseHasItsClassCodeAndText) {
  // An absent status means the failure did not come from an HTTP error answer; an absent request
  // id means neither the headers nor the body gave one.
  struct Case {
    ModelError error;
    ErrorClass errorClass;
    std::string code;
    std::optional<int> status;
    std::optional<std::string> requestID;
    std::string description;
  };
  // When the body gives no code, code() falls back to the status, as in "http_502", but the
  // description leaves that fallback out because it already names the status. A request id in an
  // Anthropic body goes before the one passed in: "req_b" is kept and "req_h" dropped. Among
  // network errors a time-out has its own code, and the invalid base address reports
  // "network_error". The answer rows use the problem's text as the code.
  const std::vector<Case> cases{
      {ModelError::fromResponse(P::openai, 401, R"({"error":{"code":"invalid_api_key"}})", "req_h"),
       ErrorClass::key, "invalid_api_key", 401, "req_h",
       "OpenAI returned HTTP 401 (invalid_api_key) (request id req_h)"},
      {ModelError::fromResponse(P::anthropic, 502, "", std::nullopt), ErrorClass::transient, "http_502", 502,
       std::nullopt, "Anthropic returned HTTP 502"},
      {ModelError::fromResponse(P::anthropic, 500, R"({"request_id":"req_b"})", "req_h"),
       ErrorClass::transient, "http_500", 500, "req_b", "Anthropic returned HTTP 500 (request id req_b)"},
      {ModelError::network(P::openai, "timed out", TransportError::Kind::timeout), ErrorClass::transient,
       "timeout", std::nullopt, std::nullopt, "network error talking to OpenAI: timed out"},
      {ModelError::parse(P::openai, "models", "invalid JSON", std::nullopt), ErrorClass::transient,
       "unexpected_response", std::nullopt, std::nullopt,
       "unexpected models response from OpenAI: invalid JSON"},
      {ModelError::answer(P::openrouter, ModelError::AnswerProblem::tooLong, "r"), ErrorClass::rejected,
       "too_long", std::nullopt, "r", "unusable answer from OpenRouter (too_long) (request id r)"},
      {ModelError::answer(P::local, ModelError::AnswerProblem::empty, std::nullopt), ErrorClass::transient,
       "empty_answer", std::nullopt, std::nullopt, "unusable answer from Local (empty_answer)"},
      {ModelError::invalidBaseURL(P::local), ErrorClass::transient, "network_error", std::nullopt,
       std::nullopt, "network error talking to Local: invalid base URL"},
      {ModelError::unencodable(P::openai, "a text is not UTF-8"), ErrorClass::rejected, "invalid_request",
       std::nullopt, std::nullopt, "cannot encode the request to OpenAI: a text is not UTF-8"},
  };
  for (const auto& c : cases) {
    // The description differs from row to row, so it also serves as the name of the case in a
    // failure.
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.error.errorClass(), c.errorClass);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.status(), c.status);
    EXPECT_EQ(c.error.requestID(), c.requestID);
    EXPECT_EQ(c.error.description(), c.description);
  }
}

TEST(ModelErrorTest, ConnectionAndTransportFailures) {
  // fromTransport keeps the kind of the transport error, so the result answers the two questions
  // below just as an error made with network() does.
  const auto refused =
      ModelError::fromTransport(TransportError(TransportError::Kind::cannotConnect, "refused"), P::openai);
  EXPECT_TRUE(refused.isConnectionFailure());
  EXPECT_TRUE(refused.isTransportFailure());
  // A time-out does not count as a transport failure, although it was made as a network error.
  const auto timeout = ModelError::network(P::openai, "slow", TransportError::Kind::timeout);
  EXPECT_FALSE(timeout.isTransportFailure());
  // The kind is the same as in the refused case above, so the provider alone makes the difference.
  const auto local = ModelError::network(P::local, "refused", TransportError::Kind::cannotConnect);
  EXPECT_TRUE(local.isConnectionFailure());
  EXPECT_FALSE(local.isTransportFailure()) << "a stopped local server is not a network outage";
}

TEST(ModelErrorTest, AnswerProblemsHaveTheirTextsAndClasses) {
  std::vector<std::string> texts;
  std::vector<ErrorClass> classes;
  // Both lists are built in the order of allAnswerProblems, so position n in one belongs to
  // position n in the other. A problem added to that array makes both comparisons fail until its
  // text and class are entered here.
  for (const auto problem : ModelError::allAnswerProblems) {
    texts.emplace_back(ModelError::rawValue(problem));
    classes.push_back(ModelError::classOf(problem));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"truncated", "refused", "empty_answer", "response_failed",
                                             "invalid_answer", "too_long"}));
  // Refused and too_long, the second and last entries, are the two rejected ones; the other four
  // are transient.
  EXPECT_EQ(classes,
            (std::vector<ErrorClass>{ErrorClass::transient, ErrorClass::rejected, ErrorClass::transient,
                                     ErrorClass::transient, ErrorClass::transient, ErrorClass::rejected}));
}

} // namespace
} // namespace velmora
