/*
 * Checks ElevenLabsClient as a model provider: it lists a fixed set of speech models and tests a
 * key by calling the service. The key check depends on the subscription endpoint, while a refusal
 * by the usage endpoint is only logged. A refused key turns from a ScribeError into a ModelError,
 * and other failures keep their own type.
 */
#include "core/speech/ElevenLabsClient.h"

#include "core/models/ModelError.h"
#include "core/speech/ScribeError.h"

#include "SpeechTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

class ElevenLabsClientTest : public ::testing::Test {
protected:
  test::FakeElevenLabs service;
  test::RecordedWaits waits;
  test::LogCapture logs;

  // The key is a parameter so that a test can present a wrong one. The fixed clock keeps the tests
  // independent of the real time.
  ElevenLabsClient client(const std::string& key) {
    return ElevenLabsClient(test::scribeClient(service.base(), key, waits),
                            WallClock::fixed(Timestamp::fromParts(1'774'000'000, 0)));
  }
};

TEST_F(ElevenLabsClientTest, ListsItsFixedSpeechModelsWithoutARequest) {
  const auto elevenLabs = client(service.key());
  EXPECT_EQ(elevenLabs.provider(), ModelProvider::elevenlabs);
  // The comparison covers the order as well as the names, so reordering the list fails here.
  EXPECT_EQ(elevenLabs.listModels(ModelCapability::speech),
            (std::vector<ModelInfo>{{"scribe_v3", "Scribe v3"},
                                    {"scribe_v2", "Scribe v2"},
                                    {"scribe_v2_medical", "Scribe v2 Medical"}}));
  EXPECT_TRUE(elevenLabs.listModels(ModelCapability::text).empty());
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ElevenLabsClientTest, AnAcceptedKeyPasses) {
  EXPECT_NO_THROW(client(service.key()).checkKey());
  EXPECT_TRUE(logs.starting("the usage endpoint refused").empty());
}

// Keys can be limited to some endpoints. One without access to usage can still transcribe, and its
// balance can be estimated at the fixed rate, so the check must not reject it.
TEST_F(ElevenLabsClientTest, AKeyWhoseUsageIsRefusedPassesWithOneLogLine) {
  service.script("GET", "/v1/usage/character-stats",
                 {403, R"({"detail":{"code":"insufficient_permissions"}})"});
  EXPECT_NO_THROW(client(service.key()).checkKey());
  EXPECT_EQ(logs.starting("the usage endpoint refused").size(), 1u);
  EXPECT_TRUE(
      logs.has("the usage endpoint refused the key (code insufficient_permissions); the balance relies on "
               "the subscription"));
}

TEST_F(ElevenLabsClientTest, ARefusedKeyFailsAsAModelErrorOfClassKey) {
  service.script("GET", "/v1/user/subscription", {401, "", {{"request-id", "req-k"}}});
  const auto error = test::thrownBy<ModelError>([&] { client("sk_wrong_key").checkKey(); });
  // The body is empty, so the code is made from the status, and the request id comes from the
  // header.
  EXPECT_EQ(error, ModelError::api(ModelProvider::elevenlabs, 401, ErrorClass::key, "http_401", "req-k"));
  EXPECT_EQ(error.description().find("sk_wrong_key"), std::string::npos);
}

TEST_F(ElevenLabsClientTest, OtherFailuresPassUnchanged) {
  // The scripted 503 is repeated three times to use up the attempts; otherwise a retry would
  // succeed. A service that is down proves nothing about the key, so the error must not turn into
  // a ModelError.
  service.script("GET", "/v1/user/subscription", {503, ""}, 3);
  const auto error = test::thrownBy<ScribeError>([&] { client(service.key()).checkKey(); });
  EXPECT_EQ(error.status(), 503);
  EXPECT_EQ(error.errorClass(), ErrorClass::transient);
}

} // namespace
} // namespace velmora
