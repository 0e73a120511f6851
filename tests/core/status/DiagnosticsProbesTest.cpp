// The live probes against real servers on 127.0.0.1: the Plaud and
// ElevenLabs fakes, model providers, the login port, and the S3 gateway
// that the test script starts.
#include "DiagnosticsTestSupport.h"

#include "../s3/S3TestSupport.h"
#include "core/foundation/FileDescriptor.h"
#include "core/http/CurlTransport.h"
#include "core/plaud/PlaudTestSupport.h"
#include "core/speech/SpeechError.h"
#include "support/FakeElevenLabs.h"
#include "support/FakeModelService.h"
#include "support/FakePlaudService.h"
#include "support/LoopbackTransport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeElevenLabs;
using test::FakeModelService;
using test::FakePlaudService;

// Counts what goes out, so that a test sees that nothing was sent.
class CountingTransport final : public Transport {
public:
  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
    ++sent;
    return inner_->send(request, stop);
  }
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        std::stop_token stop) override {
    ++sent;
    return inner_->download(request, destination, stop);
  }

  std::atomic<int> sent = 0;

private:
  std::shared_ptr<Transport> inner_ = test::loopbackTransport();
};

// An on-device engine that loads the models it is told it can.
class PreparingEngine final : public SpeechEngine {
public:
  explicit PreparingEngine(std::string loads) : loads_(std::move(loads)) {}
  RawTranscript transcribe(const std::filesystem::path&, const TranscribeRequest&, const ProgressReporter&,
                           std::stop_token) override {
    throw std::logic_error("not used here");
  }
  void prepare(const std::string& modelID, std::stop_token) override {
    if (modelID != loads_) throw std::runtime_error("the model files are broken");
  }

private:
  std::string loads_;
};

class DiagnosticsProbesTest : public ::testing::Test {
protected:
  DiagnosticsProbesTest() {
    home.config.apiBase = plaud.apiBase();
    home.config.settings.requestDelayMs = 0;
  }

  DiagnosticsProbes probes(std::shared_ptr<SpeechEngine> speech = nullptr,
                           std::shared_ptr<Transport> bucket = CurlTransport::storage()) const {
    const auto transport = test::loopbackTransport();
    return DiagnosticsProbes::live(home.config, transport, transport, models, std::move(speech),
                                   std::move(bucket), WallClock::system());
  }

  test::StatusHome home;
  FakePlaudService plaud;
  FakeModelService anthropic;
  FakeModelService local;
  // After the servers, so that its open connections close before they stop.
  std::shared_ptr<CountingTransport> models = std::make_shared<CountingTransport>();
};

TEST_F(DiagnosticsProbesTest, PlaudIsAskedForTheUserWithoutRefreshing) {
  plaud.startSession("access-now", "refresh-now");
  const auto now = WallClock::system().now();
  const TokenSet current{"access-now", "refresh-now", "bearer", now.milliseconds()};
  EXPECT_EQ(probes().plaud(current), PlaudProbeResult::reachable);

  // An access token the service no longer takes is refused, and the token
  // file stays as it was.
  const TokenSet old{test::jwtExpiringAt(now - 1h), "refresh-now", "bearer", (now - 25h).milliseconds()};
  home.saveTokens(old);
  const auto stored = test::readFile(home.paths().tokens());
  EXPECT_EQ(probes().plaud(old), PlaudProbeResult::notAuthenticated);
  EXPECT_EQ(test::readFile(home.paths().tokens()), stored);
  EXPECT_TRUE(plaud.requests("POST", "/oauth/third-party/access-token/refresh").empty());

  plaud.script("GET", "/open/third-party/users/current", {404, R"({"msg":"gone"})", {}});
  EXPECT_EQ(probes().plaud(current), PlaudProbeResult::failed);
}

TEST_F(DiagnosticsProbesTest, ElevenLabsAnswersWithTheBalanceOrWhyNot) {
  FakeElevenLabs elevenLabs("xi-good-key-0123");
  home.config.modelAPIBaseOverrides[ModelProvider::elevenlabs] = elevenLabs.base() + "//";
  const auto live = probes();

  const auto answer = live.elevenLabs(APIKey::parse("xi-good-key-0123"));
  ASSERT_EQ(answer.kind, ElevenLabsProbeResult::Kind::balance);
  EXPECT_GT(answer.balance->hours, 0);
  EXPECT_EQ(live.elevenLabs(APIKey::parse("xi-refused")), ElevenLabsProbeResult::keyRejected());

  elevenLabs.script("GET", "/v1/user/subscription", {200, "not json"});
  EXPECT_EQ(live.elevenLabs(APIKey::parse("xi-good-key-0123")), ElevenLabsProbeResult::failed());
}

TEST_F(DiagnosticsProbesTest, AProviderKeyIsCheckedWithItsClient) {
  anthropic.requireCredential("x-api-key", "sk-ant-good",
                              {401, R"({"type":"error","error":{"type":"authentication_error"}})"});
  anthropic.script("GET", "/v1/models", {{200, R"({"data":[{"id":"claude-x"}],"has_more":false})"}});
  home.config.modelAPIBaseOverrides[ModelProvider::anthropic] = anthropic.base();
  const auto live = probes();

  EXPECT_EQ(live.modelKey(ModelProvider::anthropic, APIKey::parse("sk-ant-good")),
            ModelKeyProbeResult::accepted);
  EXPECT_EQ(live.modelKey(ModelProvider::anthropic, APIKey::parse("sk-ant-bad")),
            ModelKeyProbeResult::keyRejected);
  const auto listed =
      live.modelList(ModelProvider::anthropic, ModelCapability::text, APIKey::parse("sk-ant-good"));
  EXPECT_EQ(listed.kind, ModelListProbeResult::Kind::loaded);
  ASSERT_EQ(listed.models.size(), 1u);
  EXPECT_EQ(listed.models[0].id, "claude-x");

  // A hosted provider is not asked without a key.
  const int sent = models->sent;
  EXPECT_EQ(live.modelList(ModelProvider::openai, ModelCapability::text, std::nullopt),
            ModelListProbeResult::failed());
  EXPECT_EQ(live.modelList(ModelProvider::elevenlabs, ModelCapability::speech, std::nullopt),
            ModelListProbeResult::failed());
  EXPECT_EQ(models->sent, sent);
}

TEST_F(DiagnosticsProbesTest, TheLocalServerIsNotRunningFailingOrAnswering) {
  // A port that nothing listens on: taken and closed again.
  home.config.settings.processing.localBase = test::FakeModelService().base();
  const auto stopped = probes();
  EXPECT_EQ(stopped.modelList(ModelProvider::local, ModelCapability::text, std::nullopt),
            ModelListProbeResult::notRunning());
  EXPECT_EQ(stopped.modelKey(ModelProvider::local, APIKey::parse("anything")), ModelKeyProbeResult::failed);

  home.config.settings.processing.localBase = local.base() + "/v1";
  const auto running = probes();
  local.script("GET", "/v1/models", {{404, R"({"error":"no such route"})"}});
  EXPECT_EQ(running.modelList(ModelProvider::local, ModelCapability::text, std::nullopt),
            ModelListProbeResult::failed());
  local.script("GET", "/v1/models", {{200, R"({"models":"none"})"}});
  EXPECT_EQ(running.modelList(ModelProvider::local, ModelCapability::text, std::nullopt),
            ModelListProbeResult::failed());
  local.script("GET", "/v1/models", {{200, R"({"data":[{"id":"qwen"},{"id":"llama"}]})"}});
  const auto listed = running.modelList(ModelProvider::local, ModelCapability::text, std::nullopt);
  EXPECT_EQ(listed.kind, ModelListProbeResult::Kind::loaded);
  EXPECT_EQ(listed.models.size(), 2u);
  // Any key will do: the local server gets none.
  EXPECT_EQ(running.modelKey(ModelProvider::local, APIKey::parse("ignored")), ModelKeyProbeResult::accepted);
  EXPECT_EQ(local.requests().back().header("Authorization"), std::nullopt);
}

TEST_F(DiagnosticsProbesTest, TheSpeechEngineLoadsTheModelOrNot) {
  EXPECT_FALSE(probes().speechEngine("tiny")) << "no engine";
  const auto withEngine = probes(std::make_shared<PreparingEngine>("tiny"));
  EXPECT_TRUE(withEngine.speechEngine("tiny"));
  EXPECT_FALSE(withEngine.speechEngine("base"));
}

TEST_F(DiagnosticsProbesTest, AnEndpointThatIsNoAddressIsRefusedWithoutARequest) {
  home.config.settings.storage = StorageSettings{true, "not an address", "us-east-1", "bucket", "", false};
  const auto bucket = std::make_shared<CountingTransport>();
  EXPECT_EQ(probes(nullptr, bucket).storage(S3Credentials("AKID", "secret")),
            BucketCheck::rejected("invalid_endpoint"));
  EXPECT_EQ(bucket->sent, 0);
}

// Where a server listens, as the login's callback server would find it.
class Listener {
public:
  Listener(int family, std::uint16_t port) : socket_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int yes = 1;
    if (family == AF_INET6) {
      ::setsockopt(socket_.get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_port = htons(port);
      address.sin6_addr = in6addr_loopback;
      listening_ = ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      listening_ = ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    listening_ = listening_ && ::listen(socket_.get(), 4) == 0;
  }
  bool listening() const { return listening_; }
  std::uint16_t port() const {
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin6_port);
  }

private:
  FileDescriptor socket_;
  bool listening_ = false;
};

// A port that was free a moment ago.
std::uint16_t freePort() { return Listener(AF_INET, 0).port(); }

TEST(DiagnosticsPortTest, AFreePortIsFreeAgainAfterTheProbe) {
  const auto port = freePort();
  EXPECT_TRUE(Diagnostics::portIsFree(port));
  EXPECT_TRUE(Diagnostics::portIsFree(port));
  EXPECT_TRUE(Listener(AF_INET, port).listening()) << "nothing stays bound";
}

TEST(DiagnosticsPortTest, APortHeldOnEitherLoopbackAddressIsInUse) {
  const Listener v4(AF_INET, 0);
  ASSERT_TRUE(v4.listening());
  EXPECT_FALSE(Diagnostics::portIsFree(v4.port()));

  // A port held on ::1 alone. Another process may hold the same number on
  // 127.0.0.1 (the tests run side by side), and then another port is taken.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const Listener v6(AF_INET6, 0);
    if (!v6.listening()) GTEST_SKIP() << "this machine has no ::1";
    if (!Listener(AF_INET, v6.port()).listening()) continue;
    EXPECT_FALSE(Diagnostics::portIsFree(v6.port())) << "a browser opening localhost may reach ::1";
    return;
  }
  FAIL() << "every port taken on ::1 was held on 127.0.0.1 too";
}

class DiagnosticsStorageProbeTest : public test::S3ServerTest {
protected:
  void SetUp() override {
    useServer(test::S3Server::gateway(),
              "no S3 gateway: VELMORA_TEST_S3_ENDPOINT is not set (./test.sh starts one)");
    if (!server_) return;
    home.config.settings.storage =
        StorageSettings{true, server_->endpoint + "///", server_->region, server_->bucket, prefix_, false};
  }
  BucketCheck check(const test::S3Server& server) const {
    const auto transport = test::loopbackTransport();
    return DiagnosticsProbes::live(home.config, transport, transport, nullptr, nullptr,
                                   CurlTransport::storage(), WallClock::system())
        .storage(S3Credentials(server.accessKey, server.secretKey));
  }

  test::StatusHome home;
};

TEST_F(DiagnosticsStorageProbeTest, TheBucketSaysWhetherTheKeyMayReadAndWrite) {
  EXPECT_EQ(check(*server_), BucketCheck::ok());
  EXPECT_TRUE(std::filesystem::is_empty(home.paths().storageTemporary()));

  auto wrongSecret = *server_;
  wrongSecret.secretKey = "not-the-secret";
  EXPECT_EQ(check(wrongSecret), BucketCheck::keyRejected());

  const auto readOnly = test::S3Server::gatewayReadOnly();
  if (!readOnly) GTEST_SKIP() << "no read-only key for the gateway";
  EXPECT_EQ(check(*readOnly), BucketCheck::readOnly());
}

TEST_F(DiagnosticsStorageProbeTest, TheEndpointFromTheEnvironmentWins) {
  home.config.settings.storage.endpoint = "https://storage.invalid";
  home.config.storageEndpointOverride = server_->endpoint + "/";
  EXPECT_EQ(check(*server_), BucketCheck::ok());
}

} // namespace
} // namespace velmora
