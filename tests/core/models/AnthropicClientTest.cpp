#include "core/models/AnthropicClient.h"

#include "ModelsTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::Answer;
using test::json;
using test::thrownBy;
using Problem = ModelError::AnswerProblem;

constexpr const char* key = "sk-ant-test-0123";

class AnthropicClientTest : public testing::Test {
protected:
  AnthropicClientTest() {
    fake.requireCredential(
        "x-api-key", key,
        json(R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"},)"
             R"("request_id":"req_auth"})",
             401));
  }
  std::shared_ptr<ModelClient> client(std::string apiKey = key) {
    return test::clientFor(ModelProvider::anthropic, fake.base(), waits, apiKey);
  }
  static Answer page(const std::string& items, const std::string& tail) {
    return json(R"({"data":[)" + items + "]" + tail + "}");
  }
  static Answer message(const std::string& content, const std::string& stopReason) {
    return json(R"({"content":)" + content + R"(,"stop_reason":)" + stopReason + "}", 200,
                {{"request-id", "req_msg"}});
  }

  test::FakeModelService fake;
  test::RecordedWaits waits;
};

TEST_F(AnthropicClientTest, SpeechModelsAreNoneAndAskNothing) {
  EXPECT_TRUE(client()->listModels(ModelCapability::speech).empty());
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AnthropicClientTest, ModelPagesAreFollowedByTheirLastID) {
  fake.script(
      "GET", "/v1/models",
      {page(R"({"id":"claude-b","display_name":"Claude B","max_tokens":64000,"max_input_tokens":200000})",
            R"(,"has_more":true,"last_id":"claude-b")"),
       page(R"({"id":"claude-a"},{"id":"claude-b","display_name":null})", R"(,"has_more":false)")});
  EXPECT_EQ(client()->listModels(ModelCapability::text),
            (std::vector<ModelInfo>{{"claude-b", "Claude B", 64000, 200000}, {"claude-a"}, {"claude-b"}}));
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query, "limit=1000");
  EXPECT_EQ(requests[1].query, "limit=1000&after_id=claude-b");
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST_F(AnthropicClientTest, ListingEndsWithoutMoreOrWithoutALastID) {
  for (const std::string tail : {R"(,"has_more":true)", "", R"(,"has_more":null,"last_id":"x")",
                                 R"(,"has_more":false,"last_id":"x")"}) {
    SCOPED_TRACE(tail);
    test::FakeModelService service;
    service.script("GET", "/v1/models", {page(R"({"id":"m"})", tail), page(R"({"id":"n"})", "")});
    EXPECT_EQ(
        test::clientFor(ModelProvider::anthropic, service.base(), waits)->listModels(ModelCapability::text),
        (std::vector<ModelInfo>{{"m"}}));
    EXPECT_EQ(service.requests().size(), 1u);
  }
}

TEST_F(AnthropicClientTest, ListingStopsAfterTenPagesWithoutAnError) {
  fake.script("GET", "/v1/models", {page(R"({"id":"m"})", R"(,"has_more":true,"last_id":"m")")});
  EXPECT_EQ(client()->listModels(ModelCapability::text), std::vector<ModelInfo>(10, ModelInfo{"m"}));
  EXPECT_EQ(fake.requests().size(), 10u);
}

TEST_F(AnthropicClientTest, AFailingPageFailsTheWholeListing) {
  fake.script("GET", "/v1/models",
              {page(R"({"id":"m"})", R"(,"has_more":true,"last_id":"m")"), json(R"({"has_more":false})")});
  auto error = thrownBy<ModelError>([&] { client()->listModels(ModelCapability::text); });
  EXPECT_EQ(error.kind(), ModelError::Kind::parse);
  EXPECT_EQ(error.subject(), "models");

  fake.script("GET", "/v1/models", {json(R"({"error":{"type":"overloaded_error"}})", 529)});
  error = thrownBy<ModelError>([&] { client()->listModels(ModelCapability::text); });
  EXPECT_EQ(error, ModelError::api(ModelProvider::anthropic, 529, ErrorClass::transient, "overloaded_error",
                                   std::nullopt));
}

TEST_F(AnthropicClientTest, TheKeyCheckAsksForOneModelAndReadsNoBody) {
  fake.script("GET", "/v1/models", {json("not JSON at all")});
  client()->checkKey();
  EXPECT_EQ(fake.requests().at(0).query, "limit=1");

  const auto error = thrownBy<ModelError>([&] { client("sk-ant-revoked")->checkKey(); });
  EXPECT_EQ(error, ModelError::api(ModelProvider::anthropic, 401, ErrorClass::key, "authentication_error",
                                   "req_auth"));
  EXPECT_EQ(error.description().find("sk-ant"), std::string::npos);
}

TEST_F(AnthropicClientTest, AGenerationSendsTheMessageBodyAndHeaders) {
  fake.script("POST", "/v1/messages", {message(R"([{"type":"text","text":"Hi"}])", R"("end_turn")")});
  const auto result = client()->generate({"claude-x", "", "Tell me/you \"all\"", 4096});
  EXPECT_EQ(result, (GenerateResult{"Hi", "req_msg"}));
  const auto request = fake.requests().at(0);
  EXPECT_EQ(request.body,
            R"({"max_tokens":4096,"messages":[{"content":"Tell me\/you \"all\"","role":"user"}],)"
            R"("model":"claude-x","system":""})");
  EXPECT_EQ(request.header("x-api-key"), key);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
}

TEST_F(AnthropicClientTest, TheAnswerJoinsTheTextBlocksOnly) {
  fake.script("POST", "/v1/messages",
              {message(R"([{"type":"text","text":"wo"},{"type":"tool_use","text":"x"},{"type":"text"},)"
                       R"({"type":"Text","text":"no"},{"type":"text","text":"rd"}])",
                       R"("stop_sequence")")});
  EXPECT_EQ(client()->generate({"m", "s", "u", 10}).text, "word");
}

TEST_F(AnthropicClientTest, TheStopReasonDecidesWhetherTheAnswerIsUsable) {
  struct Case {
    std::string content;
    std::string stopReason;
    Problem problem;
  };
  const std::string text = R"([{"type":"text","text":"partial"}])";
  const std::vector<Case> cases{
      {R"([{"type":"thinking"}])", R"("end_turn")", Problem::empty},
      {"[]", R"("end_turn")", Problem::empty},
      {R"([{"type":"text","text":"  \n"}])", R"("end_turn")", Problem::empty},
      {text, R"("max_tokens")", Problem::truncated},
      {text, R"("model_context_window_exceeded")", Problem::truncated},
      {text, R"("refusal")", Problem::refused},
      {text, R"("pause_turn")", Problem::failed},
      {text, R"("End_turn")", Problem::failed},
      {text, "null", Problem::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content + " " + c.stopReason);
    fake.script("POST", "/v1/messages", {message(c.content, c.stopReason)});
    const auto error = thrownBy<ModelError>([&] { client()->generate({"m", "s", "u", 10}); });
    EXPECT_EQ(error, ModelError::answer(ModelProvider::anthropic, c.problem, "req_msg"));
  }
}

TEST_F(AnthropicClientTest, ABlockWithoutTypeIsAMalformedMessage) {
  fake.script("POST", "/v1/messages", {message(R"([{"text":"x"}])", R"("end_turn")")});
  const auto error = thrownBy<ModelError>([&] { client()->generate({"m", "s", "u", 10}); });
  EXPECT_EQ(error.kind(), ModelError::Kind::parse);
  EXPECT_EQ(error.subject(), "message");
  EXPECT_EQ(error.requestID(), "req_msg");
}

TEST_F(AnthropicClientTest, ALowCreditBalanceIsAQuotaError) {
  fake.script(
      "POST", "/v1/messages",
      {json(R"({"type":"error","error":{"type":"invalid_request_error","message":"Your credit balance is )"
            R"(too low to access the Anthropic API."},"request_id":"req_body"})",
            400, {{"request-id", "req_head"}})});
  const auto error = thrownBy<ModelError>([&] { client()->generate({"m", "s", "u", 10}); });
  EXPECT_EQ(error,
            ModelError::api(ModelProvider::anthropic, 400, ErrorClass::quota, "credit_balance", "req_body"));
  EXPECT_EQ(error.description(), "Anthropic returned HTTP 400 (credit_balance) (request id req_body)");
}

TEST_F(AnthropicClientTest, ATextThatIsNotUtf8IsNeverSent) {
  const auto error = thrownBy<ModelError>([&] {
    client()->generate({"m", "s", std::string("caf\xC3"), 10});
  });
  EXPECT_EQ(error.kind(), ModelError::Kind::unencodable);
  EXPECT_TRUE(fake.requests().empty());
}

} // namespace
} // namespace velmora
