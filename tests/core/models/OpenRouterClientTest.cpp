/*
 * Runs the OpenRouter client against a scripted fake server and checks its model lists, key check
 * and generations. As in the other client's tests, answers are scripted by method and path, and
 * the result, error or recorded request is compared. Much of it covers what a plain reading of the
 * HTTP status would miss: errors inside a 200 answer, and finish reasons that rule out the text
 * beside them.
 */
#include "core/models/OpenRouterClient.h"

#include "ModelsTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::Answer;
using test::json;
using test::thrownBy;
using Problem = ModelError::AnswerProblem;

constexpr const char* key = "sk-or-v1-test";

class OpenRouterClientTest : public testing::Test {
protected:
  // The model list is exempt from the credential, because the client asks for it without an
  // Authorization header. The refusal has no request ID header, so errors made from it are
  // expected without one.
  OpenRouterClientTest() {
    fake.requireCredential("Authorization", std::string("Bearer ") + key,
                           json(R"({"error":{"message":"No auth credentials found","code":401}})", 401),
                           "/v1/models");
  }
  std::shared_ptr<ModelClient> client(std::string apiKey = key) {
    return test::clientFor(ModelProvider::openrouter, fake.base(), waits, apiKey);
  }
  // Gives a successful answer with the request ID that the results and errors below must repeat.
  static Answer completion(const std::string& body) { return json(body, 200, {{"x-request-id", "gen-1"}}); }

  test::FakeModelService fake;
  test::RecordedWaits waits;
};

TEST_F(OpenRouterClientTest, ModelsAreKeptByTheirOutputModalities) {
  // A model is kept only if its output modalities are exactly the one wanted. Text together with
  // image, an empty list, no architecture and the capitalised "Text" all drop out.
  fake.script(
      "GET", "/v1/models",
      {json(
          R"({"data":[)"
          R"({"id":"z/text","name":"Zeta","context_length":128000,"architecture":{"output_modalities":["text"]},)"
          R"("top_provider":{"max_completion_tokens":8192}},)"
          R"({"id":"v/vision","name":"Vision","architecture":{"output_modalities":["text","image"]}},)"
          R"({"id":"w/whisper","name":"Whisper","architecture":{"output_modalities":["transcription"]}},)"
          R"({"id":"e/empty","architecture":{"output_modalities":[]}},)"
          R"({"id":"n/none"},)"
          R"({"id":"a/alpha","architecture":{"output_modalities":["text"]},"top_provider":{}},)"
          R"({"id":"b/beta","name":"beta","architecture":{"output_modalities":["Text"]}})"
          R"(]})")});
  // The client sorts the models, since the fake sends z/text before a/alpha. The limits 8192 and
  // 128000 come from "max_completion_tokens" and "context_length"; an empty "top_provider" leaves
  // them unset.
  EXPECT_EQ(client()->listModels(ModelCapability::text),
            (std::vector<ModelInfo>{{"a/alpha"}, {"z/text", "Zeta", 8192, 128000}}));
  // The fake gives the same full list again, so the client must filter the answer itself even
  // though its query already names the modality.
  EXPECT_EQ(client()->listModels(ModelCapability::speech),
            (std::vector<ModelInfo>{{"w/whisper", "Whisper"}}));

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(requests[1].query, "output_modalities=transcription");
  for (const auto& request : requests) EXPECT_FALSE(request.header("Authorization")) << "the list is public";
}

TEST_F(OpenRouterClientTest, ListsWithoutModelsAndWithoutData) {
  // The two answers are given in turn: the first call gets the empty list and the second gets the
  // object without "data".
  fake.script("GET", "/v1/models", {json(R"({"data":[]})"), json("{}")});
  EXPECT_TRUE(client()->listModels(ModelCapability::text).empty());
  const auto error = thrownBy<ModelError>([&] { client()->listModels(ModelCapability::text); });
  EXPECT_EQ(error.subject(), "models");
}

TEST_F(OpenRouterClientTest, TheKeyCheckReadsTheKeyEndpoint) {
  // The body isn't JSON on purpose: a successful status is enough for the check, and nothing is
  // parsed.
  fake.script("GET", "/v1/key", {json("plain text")});
  client()->checkKey();
  EXPECT_EQ(fake.requests().at(0).path, "/v1/key");

  // The number 401 in the refusal's body isn't taken over as an error code, so both the code and
  // the request ID are expected to be absent.
  const auto error = thrownBy<ModelError>([&] { client("sk-or-wrong")->checkKey(); });
  EXPECT_EQ(error,
            ModelError::api(ModelProvider::openrouter, 401, ErrorClass::key, std::nullopt, std::nullopt));
}

TEST_F(OpenRouterClientTest, AGenerationAsksForProvidersThatKeepNoData) {
  fake.script("POST", "/v1/chat/completions",
              {completion(R"({"choices":[{"finish_reason":"stop","message":{"content":"fine"}}]})")});
  EXPECT_EQ(client()->generate({"anthropic/claude", "", "u", 100}), (GenerateResult{"fine", "gen-1"}));
  const auto request = fake.requests().at(0);
  // The empty system prompt is still sent as a message of its own, ahead of the user's. The keys
  // are sorted and the slash is escaped, and the text must match exactly.
  EXPECT_EQ(request.body,
            R"({"max_tokens":100,"messages":[{"content":"","role":"system"},{"content":"u","role":"user"}],)"
            R"("model":"anthropic\/claude","provider":{"data_collection":"deny"}})");
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + key);
}

TEST_F(OpenRouterClientTest, AnErrorObjectInASuccessfulAnswerIsAnHTTPError) {
  struct Case {
    std::string error;
    int status;
    ErrorClass errorClass;
  };
  // The "code" inside the error object takes the place of the HTTP status 200. Without a code the
  // error counts as a 502 and so as transient.
  const std::vector<Case> cases{
      {R"({"code":402,"message":"more credits"})", 402, ErrorClass::quota},
      {R"({"code":429})", 429, ErrorClass::transient},
      {R"({"message":"upstream"})", 502, ErrorClass::transient},
      {R"({"code":400})", 400, ErrorClass::rejected},
      {R"({"code":401})", 401, ErrorClass::key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // A complete choice with text stands beside the error, which shows that the error object is
    // looked at first.
    fake.script("POST", "/v1/chat/completions",
                {completion(R"({"choices":[{"finish_reason":"stop","message":{"content":"x"}}],"error":)" +
                            c.error + "}")});
    const auto error = thrownBy<ModelError>([&] { client()->generate({"m", "s", "u", 1}); });
    EXPECT_EQ(error,
              ModelError::api(ModelProvider::openrouter, c.status, c.errorClass, std::nullopt, "gen-1"));
  }
  // Five cases give five requests, although the 429 and the missing code are classed as transient.
  // This must be counted before the next script, whose generation adds a sixth.
  EXPECT_EQ(fake.requests().size(), cases.size()) << "a 2xx answer is never retried";

  // A code that isn't a number gives no status to report, so the answer is a parse error instead.
  fake.script("POST", "/v1/chat/completions", {completion(R"({"error":{"code":"busy"}})")});
  const auto error = thrownBy<ModelError>([&] { client()->generate({"m", "s", "u", 1}); });
  EXPECT_EQ(error.kind(), ModelError::Kind::parse);
  EXPECT_EQ(error.subject(), "completion");
}

TEST_F(OpenRouterClientTest, TheFirstChoiceDecidesTheAnswer) {
  // The finish reason is judged first: only "stop" lets the content count, so "x" is lost under
  // "length", null or "tool_calls". Content is returned untrimmed, as " a " shows. A refusal
  // matters only when there is no content: blank content beside one is empty, not refused, and an
  // empty refusal counts as none.
  const std::vector<test::AnswerCase> cases{
      {"only the first choice",
       R"({"choices":[{"finish_reason":"stop","message":{"content":" a "}},{"finish_reason":"length"}]})",
       " a "},
      {"content beside a refusal",
       R"({"choices":[{"finish_reason":"stop","message":{"content":"yes","refusal":"no"}}]})", "yes"},
      {"a refusal without content", R"({"choices":[{"finish_reason":"stop","message":{"refusal":"no"}}]})",
       std::nullopt, Problem::refused},
      {"white space beside a refusal",
       R"({"choices":[{"finish_reason":"stop","message":{"content":" \n ","refusal":"no"}}]})", std::nullopt,
       Problem::empty},
      {"an empty refusal", R"({"choices":[{"finish_reason":"stop","message":{"refusal":""}}]})", std::nullopt,
       Problem::empty},
      {"no message", R"({"choices":[{"finish_reason":"stop"}]})", std::nullopt, Problem::empty},
      {"length", R"({"choices":[{"finish_reason":"length","message":{"content":"x"}}]})", std::nullopt,
       Problem::truncated},
      {"content filter", R"({"choices":[{"finish_reason":"content_filter"}]})", std::nullopt,
       Problem::refused},
      {"null reason", R"({"choices":[{"finish_reason":null,"message":{"content":"x"}}]})", std::nullopt,
       Problem::failed},
      {"unknown reason", R"({"choices":[{"finish_reason":"tool_calls","message":{"content":"x"}}]})",
       std::nullopt, Problem::failed},
      {"no choices", R"({"choices":[]})", std::nullopt, Problem::failed},
      {"choices absent", "{}", std::nullopt, Problem::failed},
  };
  test::expectAnswers(fake, "/v1/chat/completions", *client(), cases, "gen-1");
}

TEST_F(OpenRouterClientTest, ErrorBodiesAreNotReadForCodes) {
  // The class follows from the status 402 alone. The string code in the body is neither used nor
  // passed on, so the error is expected without a code.
  fake.script("POST", "/v1/chat/completions", {json(R"({"error":{"code":"insufficient_quota"}})", 402)});
  const auto error = thrownBy<ModelError>([&] { client()->generate({"m", "s", "u", 1}); });
  EXPECT_EQ(error,
            ModelError::api(ModelProvider::openrouter, 402, ErrorClass::quota, std::nullopt, std::nullopt));
}

} // namespace
} // namespace velmora
