/*
 * Checks how model clients are built: which provider and key combinations give a client, and which
 * address, transport and key that client then uses. The general factory takes the base address and
 * retry settings directly, while the live one takes the address from the configuration. Both
 * signal an unavailable client with a null pointer, so callers have to test the result before
 * using it.
 */
#include "core/models/ModelClients.h"

#include "ModelsTestSupport.h"
#include "core/settings/Config.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::json;

TEST(ModelClientsTest, EveryTrailingSlashOfTheBaseGoes) {
  test::FakeModelService fake;
  fake.script("GET", "/v1/models", {json(R"({"data":[]})")});
  test::RecordedWaits waits;
  // With the tail "///" the joined address would otherwise have a path that starts with extra
  // slashes. The single scripted answer serves all three rounds.
  for (const std::string tail : {"", "/", "///"}) {
    test::clientFor(ModelProvider::local, fake.base() + tail, waits, std::nullopt)
        ->listModels(ModelCapability::text);
    EXPECT_EQ(fake.requests().back().path, "/v1/models") << tail;
  }
}

TEST(ModelClientsTest, HostedProvidersNeedAKeyAndElevenLabsHasNoModelClient) {
  const auto transport = test::loopbackTransport();
  const auto key = APIKey::parse("sk-0123");
  for (const auto provider : allModelProviders) {
    SCOPED_TRACE(std::string(rawValue(provider)));
    // Nothing is sent to this address; the test looks only at whether a client is made and which
    // provider it reports.
    const auto withKey = ModelClients::make(provider, "http://127.0.0.1:1", key, transport,
                                            ModelClients::retryPolicy, Sleeper::none());
    const auto withoutKey = ModelClients::make(provider, "http://127.0.0.1:1", std::nullopt, transport,
                                               ModelClients::retryPolicy, Sleeper::none());
    // ElevenLabs gives null even with a key, and without a key the local provider is the only one
    // that gets a client.
    EXPECT_EQ(withKey != nullptr, provider != ModelProvider::elevenlabs);
    EXPECT_EQ(withoutKey != nullptr, provider == ModelProvider::local);
    if (withKey) {
      EXPECT_EQ(withKey->provider(), provider);
    }
  }
}

TEST(ModelClientsTest, LiveClientsUseTheConfiguredBaseAndTheGivenTransport) {
  test::FakeModelService fake;
  fake.script("GET", "/v1/models", {json(R"({"data":[{"id":"m"}]})")});
  auto config = Config::defaults("/home/nobody");
  // Both providers point at the same fake, so the last recorded request belongs to whichever
  // client was called last.
  config.modelAPIBaseOverrides[ModelProvider::openai] = fake.base();
  config.modelAPIBaseOverrides[ModelProvider::local] = fake.base();
  const auto transport = test::loopbackTransport();
  const auto key = APIKey::parse("sk-live");

  const auto openai = ModelClients::live(ModelProvider::openai, config, key, transport);
  ASSERT_TRUE(openai);
  EXPECT_EQ(openai->listModels(ModelCapability::text), (std::vector<ModelInfo>{{"m"}}));
  EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer sk-live");
  // The key is passed on purpose: the client is still made, but the request it sends must not
  // carry the key.
  const auto local = ModelClients::live(ModelProvider::local, config, key, transport);
  ASSERT_TRUE(local);
  local->checkKey();
  EXPECT_FALSE(fake.requests().back().header("Authorization")) << "the local server gets no key";
  EXPECT_FALSE(ModelClients::live(ModelProvider::anthropic, config, std::nullopt));
}

} // namespace
} // namespace velmora
