/*
 * Runs the OpenAI client against a scripted fake server and checks how it lists models, checks a
 * key and generates text. The fixture makes the fake demand one bearer key. Each test then scripts
 * the answer for a path, has a client call it, and compares the returned value, the thrown
 * ModelError or the requests the fake recorded. Clients are built afresh but share one fake, so
 * the requests of several clients in a test add up in one list.
 */
#include "core/models/OpenAIClient.h"

#include "ModelsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace velmora {
namespace {

using test::Answer;
using test::json;
using test::thrownBy;
using Problem = ModelError::AnswerProblem;

// The fake demands this key and client() uses it by default, so a test meets the 401 only when it
// passes another key.
constexpr const char* key = "sk-proj-test-0123";

// Keeps the order of the list, so that comparing the result also checks the sorting.
std::vector<std::string> ids(const std::vector<ModelInfo>& models) {
  std::vector<std::string> result;
  for (const auto& model : models) result.push_back(model.id);
  return result;
}

class OpenAIClientTest : public testing::Test {
protected:
  // The refusal carries its own request ID, "req_auth", so a test can tell that an error came from
  // here and not from a scripted response, which carries "req_r".
  OpenAIClientTest() {
    fake.requireCredential(
        "Authorization", std::string("Bearer ") + key,
        json(R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error",)"
             R"("code":"invalid_api_key"}})",
             401, {{"x-request-id", "req_auth"}}));
  }
  std::shared_ptr<ModelClient> client(std::string apiKey = key) {
    return test::clientFor(ModelProvider::openai, fake.base(), waits, apiKey);
  }
  // The items are JSON objects with commas between them; the brackets of the array are added here.
  void models(const std::string& items) {
    fake.script("GET", "/v1/models", {json(R"({"data":[)" + items + "]}")});
  }
  static Answer response(const std::string& body) { return json(body, 200, {{"x-request-id", "req_r"}}); }

  test::FakeModelService fake;
  test::RecordedWaits waits;
};

TEST_F(OpenAIClientTest, NewestModelsComeFirstThenByID) {
  // The creation time decides first: 300 puts c in front and 100 puts b last. B, a and d share 200
  // and go by ID, where the capital B comes before the small letters.
  models(
      R"({"id":"b","created":100},{"id":"c","created":300},{"id":"a","created":200},{"id":"d","created":200},)"
      R"({"id":"B","created":200})");
  const auto listed = client()->listModels(ModelCapability::text);
  EXPECT_EQ(ids(listed), (std::vector<std::string>{"c", "B", "a", "d", "b"}));
  EXPECT_EQ(listed[0], ModelInfo{"c"}) << "ids only";
}

// Ordering a missing creation time apart from 0 gave no strict weak ordering,
// which a sort may answer with any order or worse; it counts as 0 now.
TEST_F(OpenAIClientTest, AMissingCreationTimeCountsAsZero) {
  // A missing time, a null and a 0 must all tie, so only the ID orders m0 to m4. The 5 of n is the
  // one time above zero and puts it first.
  std::vector<std::string> items{R"({"id":"m3"})",
                                 R"({"id":"m1","created":0})",
                                 R"({"id":"m2"})",
                                 R"({"id":"m0","created":null})",
                                 R"({"id":"n","created":5})",
                                 R"({"id":"m4","created":0})"};
  // The fixed seed repeats the same shuffles on each run with a given standard library, so a
  // failing order comes back. The joined items are printed for the same reason.
  std::mt19937 shuffle(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(items.begin(), items.end(), shuffle);
    std::string joined;
    for (const auto& item : items) joined += (joined.empty() ? "" : ",") + item;
    models(joined);
    EXPECT_EQ(ids(client()->listModels(ModelCapability::text)),
              (std::vector<std::string>{"n", "m0", "m1", "m2", "m3", "m4"}))
        << joined;
  }
}

TEST_F(OpenAIClientTest, TheCapabilityChoosesTheModels) {
  // IDs are matched without regard to case: "text-EMBEDDING-3" is kept out of the text models and
  // "Whisper-1" counts as speech. Some models, such as "tts-1", "gpt-realtime" and the plain
  // "gpt-4o-transcribe", belong in neither list.
  models(R"({"id":"gpt-5","created":9},{"id":"text-EMBEDDING-3","created":8},{"id":"tts-1","created":7},)"
         R"({"id":"Whisper-1","created":6},{"id":"gpt-4o-transcribe","created":5},)"
         R"({"id":"gpt-4o-transcribe-diarize","created":4},{"id":"gpt-realtime","created":3},)"
         R"({"id":"o3-deep-research","created":2},{"id":"o4-mini","created":1})");
  EXPECT_EQ(ids(client()->listModels(ModelCapability::text)), (std::vector<std::string>{"gpt-5", "o4-mini"}))
      << "research holds search";
  EXPECT_EQ(ids(client()->listModels(ModelCapability::speech)),
            (std::vector<std::string>{"Whisper-1", "gpt-4o-transcribe-diarize"}));
}

TEST_F(OpenAIClientTest, ListsWithoutModelsAndWithoutData) {
  models("");
  EXPECT_TRUE(client()->listModels(ModelCapability::text).empty());

  // An empty array is a valid list, but an answer without "data" is a parse error, so a malformed
  // answer can't pass for an account without models.
  fake.script("GET", "/v1/models", {json(R"({"object":"list"})")});
  const auto error = thrownBy<ModelError>([&] { client()->listModels(ModelCapability::text); });
  EXPECT_EQ(error.kind(), ModelError::Kind::parse);
  EXPECT_EQ(error.subject(), "models");
}

TEST_F(OpenAIClientTest, ARevokedKeyFailsTheCheckWithTheKeyClass) {
  // The scripted list is what the accepted key's check succeeds on. The second client is turned
  // away by the fixture's credential rule, whose body supplies the error code and whose header
  // supplies the request ID.
  models("");
  client()->checkKey();
  const auto error = thrownBy<ModelError>([&] { client("sk-revoked")->checkKey(); });
  EXPECT_EQ(error,
            ModelError::api(ModelProvider::openai, 401, ErrorClass::key, "invalid_api_key", "req_auth"));
  EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer sk-revoked");
}

TEST_F(OpenAIClientTest, AGenerationSendsTheSortedCompactBody) {
  fake.script(
      "POST", "/v1/responses",
      {response(R"({"status":"completed","output":[{"type":"message","content":[{"type":"output_text",)"
                R"("text":"ok"}]}]})")});
  EXPECT_EQ(client()->generate({"gpt-5", "Be brief.", "a/b", 16000}), (GenerateResult{"ok", "req_r"}));
  // The body is compared as text, so the order of the keys, the missing spaces and the escaped
  // slash are all part of the check. The system prompt goes into "instructions" and the user's
  // text into "input".
  EXPECT_EQ(
      fake.requests().at(0).body,
      R"({"input":"a\/b","instructions":"Be brief.","max_output_tokens":16000,"model":"gpt-5","store":false})");
}

TEST_F(OpenAIClientTest, TheStatusAndPartsDecideTheAnswer) {
  // The outer braces are left off so that each case can put its own status in front. The reasoning
  // item and the part without text add nothing, which leaves "he" and "llo" to join as "hello".
  const std::string twoParts =
      R"("output":[{"type":"reasoning"},{"type":"message","content":[{"type":"output_text","text":"he"},)"
      R"({"type":"output_text"},{"type":"output_text","text":"llo"}]}])";
  // The status comes before the content: the filtered, failed, "Completed" and statusless cases
  // hold the same readable text as the first one and still give a problem. Within a completed
  // answer a refusal part outweighs the text beside it. An incomplete answer counts as truncated
  // unless its reason is the content filter.
  const std::vector<test::AnswerCase> cases{
      {"completed joins the text parts", R"({"status":"completed",)" + twoParts + "}", "hello"},
      {"a refusal part",
       R"({"status":"completed","output":[{"type":"message","content":[{"type":"output_text",)"
       R"("text":"x"},{"type":"refusal","refusal":"no"}]}]})",
       std::nullopt, Problem::refused},
      {"no text part", R"({"status":"completed","output":[{"type":"message"}]})", std::nullopt,
       Problem::empty},
      {"no output", R"({"status":"completed"})", std::nullopt, Problem::empty},
      {"filtered",
       R"({"status":"incomplete","incomplete_details":{"reason":"content_filter"},)" + twoParts + "}",
       std::nullopt, Problem::refused},
      {"out of tokens", R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"}})",
       std::nullopt, Problem::truncated},
      {"incomplete without reason", R"({"status":"incomplete","incomplete_details":{}})", std::nullopt,
       Problem::truncated},
      {"incomplete without details", R"({"status":"incomplete"})", std::nullopt, Problem::truncated},
      {"failed", R"({"status":"failed",)" + twoParts + "}", std::nullopt, Problem::failed},
      {"Completed", R"({"status":"Completed",)" + twoParts + "}", std::nullopt, Problem::failed},
      {"no status", "{" + twoParts + "}", std::nullopt, Problem::failed},
  };
  test::expectAnswers(fake, "/v1/responses", *client(), cases, "req_r");
}

TEST_F(OpenAIClientTest, ANonJSONAnswerIsAParseErrorWithTheHeadersRequestID) {
  // The request ID is taken from the header, so it is still reported when the body can't be read.
  fake.script("POST", "/v1/responses", {response("<html>")});
  const auto error = thrownBy<ModelError>([&] { client()->generate({"m", "s", "u", 1}); });
  EXPECT_EQ(error, ModelError::parse(ModelProvider::openai, "response", "invalid JSON", "req_r"));
}

TEST_F(OpenAIClientTest, UsedUpQuotaIsAQuotaError) {
  // The code in the body makes this 429 a quota error. It doesn't prevent the second try, so the
  // one scripted answer is given twice.
  fake.script("POST", "/v1/responses",
              {json(R"({"error":{"type":"insufficient_quota","code":"insufficient_quota"}})", 429)});
  const auto error = thrownBy<ModelError>([&] { client()->generate({"m", "s", "u", 1}); });
  EXPECT_EQ(error.errorClass(), ErrorClass::quota);
  EXPECT_EQ(fake.requests().size(), 2u) << "a 429 is tried once more";
}

} // namespace
} // namespace velmora
