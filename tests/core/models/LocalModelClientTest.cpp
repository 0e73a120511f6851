/*
 * Exercises the local provider's client through the ModelClient interface, with a scripted HTTP
 * service in the server's place. A test scripts its answers for a method and path first, then
 * calls the client, and last compares the result, the thrown ModelError or the requests the
 * service recorded. The fixture's fake and wait recorder are shared by the clients a test builds,
 * so answers and requests carry on from one client to the next. Tests of a stopped server use a
 * refusing base address instead of the fake.
 */
#include "core/models/LocalModelClient.h"

#include "ModelsTestSupport.h"
#include "core/models/ModelCatalog.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::Answer;
using test::json;
using test::thrownBy;
using Problem = ModelError::AnswerProblem;

class LocalModelClientTest : public testing::Test {
protected:
  std::shared_ptr<ModelClient> client() {
    return test::clientFor(ModelProvider::local, fake.base(), waits, std::nullopt);
  }
  // The x-request-id header is where GenerateResult gets its second field, so tests that use this
  // helper expect "chatcmpl-1" there.
  static Answer completion(const std::string& body) {
    return json(body, 200, {{"x-request-id", "chatcmpl-1"}});
  }

  test::FakeModelService fake;
  test::RecordedWaits waits;
};

TEST_F(LocalModelClientTest, SpeechModelsAreTheOnDeviceOnesEvenWithNoServer) {
  // The base refuses connections, so a speech listing that sent a request would throw here instead
  // of returning the catalog's list.
  const auto stopped = test::clientFor(ModelProvider::local, test::refusingBase(), waits, std::nullopt);
  EXPECT_EQ(stopped->listModels(ModelCapability::speech), ModelCatalog::localSpeech());
}

TEST_F(LocalModelClientTest, TextModelsAreOrderedByID) {
  // The three answers are used up in turn by the three listings below: one unsorted list, one
  // empty list and one body without "data". Only the ids reach the result; the extra "object"
  // field is ignored.
  fake.script("GET", "/v1/models",
              {json(R"({"object":"list","data":[{"id":"b","object":"model"},{"id":"A"},{"id":"a"}]})"),
               json(R"({"data":[]})"), json(R"({"models":[]})")});
  EXPECT_EQ(client()->listModels(ModelCapability::text), (std::vector<ModelInfo>{{"A"}, {"a"}, {"b"}}));
  EXPECT_TRUE(client()->listModels(ModelCapability::text).empty());
  // A missing "data" array is an error, while an empty one is a valid empty list. The subject
  // tells which kind of answer could not be read.
  const auto error = thrownBy<ModelError>([&] { client()->listModels(ModelCapability::text); });
  EXPECT_EQ(error.subject(), "models");
  for (const auto& request : fake.requests()) EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(LocalModelClientTest, TheReachabilityCheckTakesAny2xx) {
  // The body is not JSON and the status is not 200, yet the check must return without throwing: it
  // goes by the status and leaves the body unread.
  fake.script("GET", "/v1/models", {json("not JSON", 204)});
  client()->checkKey();
}

TEST_F(LocalModelClientTest, AGenerationSendsSystemThenUserWithoutCredentials) {
  fake.script(
      "POST", "/v1/chat/completions",
      {completion(R"({"choices":[{"finish_reason":"stop","message":{"content":"done","refusal":"x"}}]})")});
  // The "refusal" beside the content has no effect: with the reason "stop" and some content, the
  // content is the answer.
  EXPECT_EQ(client()->generate({"qwen/qwen3", "sys", "usr", 2000}), (GenerateResult{"done", "chatcmpl-1"}));
  const auto request = fake.requests().at(0);
  // The body is compared as exact text, so it also fixes the writer's form: keys in alphabetical
  // order and "/" written as "\/". The system message has to stay ahead of the user message in the
  // array.
  EXPECT_EQ(request.body, R"({"max_tokens":2000,"messages":[{"content":"sys","role":"system"},)"
                          R"({"content":"usr","role":"user"}],"model":"qwen\/qwen3"})");
  EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(LocalModelClientTest, TheFirstChoiceDecidesTheAnswer) {
  // The finish reason is judged before the content: "length" gives truncated although a later
  // choice is complete, and "content_filter" gives refused although there is content. With "stop",
  // missing or blank content gives empty. A null reason or "STOP" gives failed, so the comparison
  // is case-sensitive. Text that passes is returned with its outer spaces.
  const std::vector<test::AnswerCase> cases{
      {"kept as sent", R"({"choices":[{"finish_reason":"stop","message":{"content":"  word  "}}]})",
       "  word  "},
      {"only the first",
       R"({"choices":[{"finish_reason":"length"},{"finish_reason":"stop","message":{"content":"x"}}]})",
       std::nullopt, Problem::truncated},
      {"a refusal is not read", R"({"choices":[{"finish_reason":"stop","message":{"refusal":"no"}}]})",
       std::nullopt, Problem::empty},
      {"white space", R"({"choices":[{"finish_reason":"stop","message":{"content":" \n\t "}}]})",
       std::nullopt, Problem::empty},
      {"no message", R"({"choices":[{"finish_reason":"stop"}]})", std::nullopt, Problem::empty},
      {"content filter", R"({"choices":[{"finish_reason":"content_filter","message":{"content":"x"}}]})",
       std::nullopt, Problem::refused},
      {"null reason", R"({"choices":[{"finish_reason":null,"message":{"content":"x"}}]})", std::nullopt,
       Problem::failed},
      {"STOP", R"({"choices":[{"finish_reason":"STOP","message":{"content":"x"}}]})", std::nullopt,
       Problem::failed},
      {"no choices", R"({"choices":[]})", std::nullopt, Problem::failed},
      {"choices absent", R"({"id":"x"})", std::nullopt, Problem::failed},
  };
  test::expectAnswers(fake, "/v1/chat/completions", *client(), cases, "chatcmpl-1");
}

TEST_F(LocalModelClientTest, AContextOverflowIsTooLong) {
  // The server's own code is replaced by the common "too_long", and the class stays rejected. The
  // scripted answer has no x-request-id header, hence the nullopt in the expected error.
  fake.script("POST", "/v1/chat/completions",
              {json(R"({"error":{"code":"exceed_context_size_error","message":"too many tokens"}})", 400)});
  const auto error = thrownBy<ModelError>([&] { client()->generate({"m", "s", "u", 1}); });
  EXPECT_EQ(error,
            ModelError::api(ModelProvider::local, 400, ErrorClass::rejected, "too_long", std::nullopt));
}

TEST_F(LocalModelClientTest, AStoppedServerCannotBeConnectedTo) {
  const auto stopped = test::clientFor(ModelProvider::local, test::refusingBase(), waits, std::nullopt);
  const std::vector<std::function<void()>> calls{
      [&] { stopped->checkKey(); },
      [&] { stopped->listModels(ModelCapability::text); },
      [&] {
        stopped->generate({"m", "s", "u", 1});
      },
  };
  for (const auto& call : calls) {
    // A local server that is not running counts as a connection failure but not as a transport
    // failure, so callers can tell it from a network outage.
    const auto error = thrownBy<ModelError>(call);
    EXPECT_TRUE(error.isConnectionFailure());
    EXPECT_FALSE(error.isTransportFailure());
  }
  // An empty record shows that no call waited for a retry before it failed.
  EXPECT_TRUE(waits.waits().empty());
}

} // namespace
} // namespace velmora
