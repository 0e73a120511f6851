/*
 * Checks how PlaudClient keeps its tokens usable and how it reports failures, against a fake
 * service over real HTTP. Tokens are renewed either ahead of use, by ensureFresh with a given
 * time, or after a call was rejected with 401, which is then sent again. Concurrent callers share
 * one refresh, which outlives a caller that stops waiting but not the client. New tokens go to the
 * token file, and stay in use when it cannot be written. Further tests fix the error texts, their
 * outcomes, the retry counts and the spacing of calls.
 */
#include "core/plaud/PlaudClient.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Outcome.h"
#include "core/plaud/PlaudError.h"
#include "core/settings/Config.h"

#include "PlaudTestSupport.h"
#include "support/FakePlaudService.h"
#include "support/FilesCannotGrow.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakePlaudService;
using test::jwtExpiringAt;
using test::referenceNow;

const std::string refreshPath = "/oauth/third-party/access-token/refresh";
const std::string userPath = "/open/third-party/users/current";

// Builds clients that share one store, service and transport. The default options use a clock that
// stands at referenceNow, and quickOptions(false) turns automatic refresh off.
class PlaudClientTest : public ::testing::Test {
protected:
  FakePlaudService service;
  test::TempDir dir;
  TokenStore store{dir / "support" / "tokens.json"};
  std::shared_ptr<Transport> transport = test::realTransport();
  test::LogCapture logs;

  std::shared_ptr<PlaudClient> client(TokenSet tokens, PlaudClient::Options options = test::quickOptions()) {
    return PlaudClient::make(service.apiBase(), store, std::move(tokens), transport, transport,
                             std::move(options));
  }

  // Tokens the service accepts, obtained at `obtained`.
  TokenSet liveTokens(Timestamp obtained = referenceNow, std::string access = "a-live") {
    // Has a side effect: the service starts a session for these tokens. Call it before the
    // client's request, and use a TokenSet of your own for an access token the service should
    // reject.
    service.startSession(access, "r-live");
    return TokenSet{access, "r-live", "bearer", obtained.milliseconds()};
  }

  // Returns the error itself, so a test can compare its kind and status as well as its text.
  template <typename Body> static PlaudError failureOf(Body body) {
    try {
      body();
    } catch (const PlaudError& error) {
      return error;
    }
    // Marks the test as failed but does not stop it, so a placeholder error still has to be
    // returned.
    ADD_FAILURE() << "no PlaudError";
    return PlaudError::io("none");
  }
};

TEST_F(PlaudClientTest, FreshTokensAreNotRefreshed) {
  // Obtained exactly 12 hours ago and valid for 13 more, the token still counts as fresh.
  const auto access = jwtExpiringAt(referenceNow + 13h);
  auto plaud = client(liveTokens(referenceNow - 12h, access));
  EXPECT_FALSE(plaud->ensureFresh(referenceNow));
  // A token that is not a JWT states no expiry, so 24 hours from the obtained time are assumed.
  // After 11 hours 13 are left.
  EXPECT_FALSE(client(liveTokens(referenceNow - 11h))->ensureFresh(referenceNow)) << "opaque token: 24 hours";
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(PlaudClientTest, OldTokensAreRefreshedAndSavedBeforeUse) {
  // One millisecond past 12 hours. The token would work for another hour, so it is renewed ahead
  // of need.
  auto plaud = client(liveTokens(referenceNow - 12h - 1ms, jwtExpiringAt(referenceNow + 1h)));
  // Lies 123 ms after the options' clock, so the saved time shows that ensureFresh stamps the
  // tokens with the time it was given. The 456 µs are lost, since the stamp counts whole
  // milliseconds.
  const auto now = referenceNow + 123ms + 456us;
  EXPECT_TRUE(plaud->ensureFresh(now));

  const TokenSet refreshed{"access-1", "refresh-1", "bearer", now.milliseconds()};
  EXPECT_EQ(plaud->tokens(), refreshed);
  // File and memory must agree. If the file kept the old pair, the next start would read a refresh
  // token that is already spent.
  EXPECT_EQ(store.load(), refreshed);
  EXPECT_TRUE(logs.contains("tokens refreshed"));

  const auto sent = service.requests("POST", refreshPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "refresh_token=r-live");
  EXPECT_EQ(sent[0].header("Accept"), "application/json");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0].header("User-Agent"), "velmora/0.4.0");
  // The refresh token in the body is the only credential. The access token is not sent along, nor
  // is the client ID as in the code exchange.
  EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
  // Neither the old nor the new tokens may appear in a log line, whatever the refresh writes
  // there.
  for (const auto& line : logs.messages())
    for (const auto* secret : {"r-live", "a-live", "access-1", "refresh-1"})
      EXPECT_EQ(line.find(secret), std::string::npos);
}

TEST_F(PlaudClientTest, AnAccessTokenAboutToExpireIsRefreshed) {
  // An hour old, so age is no reason to refresh. The 4 minutes left before expiry are.
  EXPECT_TRUE(
      client(liveTokens(referenceNow - 1h, jwtExpiringAt(referenceNow + 4min)))->ensureFresh(referenceNow));
}

TEST_F(PlaudClientTest, AnExpiredSessionNeedsALogin) {
  auto tokens = liveTokens(referenceNow - 13h);
  // A refresh token that expires at this very moment already counts as expired. The client then
  // asks for a login without trying the service.
  tokens.refreshToken = jwtExpiringAt(referenceNow);
  EXPECT_EQ(failureOf([&] { client(tokens)->ensureFresh(referenceNow); }), PlaudError::notAuthenticated());
  // With automatic refresh off the same tokens give false and no error, as the client does not
  // judge them.
  EXPECT_FALSE(client(tokens, test::quickOptions(false))->ensureFresh(referenceNow))
      << "automatic refresh off";
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(PlaudClientTest, ARejectedAccessTokenIsRefreshedOnceAndTheCallRetried) {
  // The obtained time is now, so the token looks fresh by age and only the 401 from the service
  // reveals it as stale. The refresh token is good, so the renewal succeeds.
  auto plaud = client(TokenSet{"stale", "r-live", "bearer", referenceNow.milliseconds()});
  service.startSession("a-live", "r-live");
  EXPECT_EQ(plaud->currentUser().id, "user-1");
  EXPECT_TRUE(logs.contains("access token rejected, refreshing (request id req-"));

  const auto gets = service.requests("GET", userPath);
  // The first request is rejected, the refresh issues access-1, and the second repeats the call
  // with it.
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].header("Authorization"), "Bearer stale");
  EXPECT_EQ(gets[1].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(store.load().value_or(TokenSet{}).obtainedAtMilliseconds, referenceNow.milliseconds())
      << "stamped by the options' clock";
}

TEST_F(PlaudClientTest, ASecondRejectionIsFinal) {
  auto plaud = client(liveTokens());
  // Rejects the call and its repeat. The second 401 has to end the call, or a service that rejects
  // new tokens too would keep the client refreshing forever.
  service.script("GET", userPath, {401, "", {{"x-request-id", "q-1"}}}, 2);
  EXPECT_EQ(failureOf([&] { plaud->currentUser(); }), PlaudError::unauthorized("q-1"));
  EXPECT_EQ(service.requests("POST", refreshPath).size(), 1u);
}

TEST_F(PlaudClientTest, WithoutAutomaticRefreshARejectionIsFinal) {
  auto plaud = client(TokenSet{"stale", "r-live", "bearer", 0}, test::quickOptions(false));
  const auto error = failureOf([&] { plaud->currentUser(); });
  EXPECT_EQ(error.kind(), PlaudError::Kind::unauthorized);
  EXPECT_TRUE(service.requests("POST", refreshPath).empty());
  // The line about refreshing must not be written when no refresh follows.
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(PlaudClientTest, ConcurrentCallersShareOneRefresh) {
  service.startSession("a-live", "r-live");
  // Holds the refresh answer back for 300 ms, long enough for the second caller to be rejected as
  // well and join the refresh in progress.
  service.setTokenDelay(300ms);
  auto plaud = client(TokenSet{"stale", "r-live", "bearer", referenceNow.milliseconds()});
  auto first = std::async(std::launch::async, [&] { return plaud->currentUser(); });
  auto second = std::async(std::launch::async, [&] { return plaud->currentUser(); });
  EXPECT_EQ(first.get().id, "user-1");
  EXPECT_EQ(second.get().id, "user-1");
  EXPECT_EQ(service.requests("POST", refreshPath).size(), 1u);
  const auto gets = service.requests("GET", userPath);
  // Two rejected requests and two repeats. The delay puts both rejected ones first, so the last
  // two must carry the new token.
  ASSERT_EQ(gets.size(), 4u);
  EXPECT_EQ(gets[2].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(gets[3].header("Authorization"), "Bearer access-1");
}

TEST_F(PlaudClientTest, ACallerThatStopsWaitingDoesNotStopTheRefresh) {
  service.startSession("a-live", "r-live");
  service.setTokenDelay(300ms);
  auto plaud = client(liveTokens(referenceNow - 13h));
  std::stop_source stop;
  // Runs in its own thread so the test can stop the waiting. The stop token ends this caller's
  // wait, not the shared refresh.
  auto waiting = std::async(std::launch::async, [&] { plaud->refresh(referenceNow, stop.get_token()); });
  while (service.requests("POST", refreshPath).empty()) std::this_thread::sleep_for(5ms);
  // Sent once the service has the refresh request, so the refresh is known to be under way.
  stop.request_stop();
  EXPECT_THROW(waiting.get(), CancellationError);
  plaud->refresh(referenceNow); // joins the refresh still in flight
  // Still one request: the second call neither started a refresh of its own nor found the first
  // one abandoned.
  EXPECT_EQ(service.requests("POST", refreshPath).size(), 1u);
  EXPECT_EQ(store.load().value_or(TokenSet{}).accessToken, "access-1");
}

// The service has spent the old refresh token once it answers: the new
// tokens are the only way to stay logged in when the file cannot take them,
// so they stay in use and each later call tries to save them.
TEST_F(PlaudClientTest, RefreshedTokensThatCannotBeSavedStayInUseAndAreSavedLater) {
  // Each case names a different call that must bring the unsaved tokens to disk.
  struct Case {
    std::string name;
    // What the client does once the disk takes files again.
    std::function<void(PlaudClient&)> next;
  };
  const std::vector<Case> cases{
      {"an API call", [](PlaudClient& plaud) { EXPECT_EQ(plaud.currentUser().id, "user-1"); }},
      {"a refresh that the service fails",
       [this](PlaudClient& plaud) {
         // A 500 is tried four times, so four scripted failures make the whole refresh fail. The
         // earlier tokens must reach the file all the same.
         service.script("POST", refreshPath, {500, "", {}}, 4);
         EXPECT_EQ(failureOf([&] { plaud.refresh(referenceNow); }).httpStatus(), 500);
       }},
  };
  for (const auto& c : cases) {
    // The case name becomes a folder, so one case cannot read the file another has written.
    const TokenStore caseStore(dir / c.name / "tokens.json");
    const auto old = liveTokens(referenceNow - 13h);
    // Puts r-live in the file, so the later check can tell whether the failed save left the old
    // content whole.
    caseStore.save(old);
    service.queueTokens("access-new", "refresh-new");
    auto plaud =
        PlaudClient::make(service.apiBase(), caseStore, old, transport, transport, test::quickOptions());
    {
      // Blocks file growth until the end of this scope. What follows the closing brace can write
      // again, so the order of checks around it matters.
      test::FilesCannotGrow diskFull;
      // True although the save failed: the refresh itself worked and the caller can go on.
      EXPECT_TRUE(plaud->ensureFresh(referenceNow)) << c.name;
      EXPECT_EQ(plaud->tokens().accessToken, "access-new") << c.name;
      EXPECT_EQ(plaud->currentUser().id, "user-1") << c.name << ": the new access token is in use";
    }
    EXPECT_TRUE(logs.contains("cannot save the refreshed tokens; using them unsaved: write failed: "));
    // Reads the raw file. The failed write must not have emptied or cut it.
    EXPECT_NE(test::readFile(caseStore.url()).find("r-live"), std::string::npos) << c.name;

    c.next(*plaud);
    EXPECT_NE(test::readFile(caseStore.url()).find("refresh-new"), std::string::npos) << c.name;
    EXPECT_TRUE(logs.contains("refreshed tokens saved")) << c.name;
  }
}

// The refresh goes on when its caller stops waiting, but not beyond the
// client: the job that drops its client has no refresh left running that
// could write the token file after the job, a logout included.
TEST_F(PlaudClientTest, DroppingTheClientWaitsForItsRefresh) {
  // Keeps the refresh running while the client is dropped. Without the delay it might finish first
  // and the test would show nothing.
  service.setTokenDelay(300ms);
  auto plaud = client(liveTokens(referenceNow - 13h));
  std::stop_source stop;
  auto waiting = std::async(std::launch::async, [&] { plaud->refresh(referenceNow, stop.get_token()); });
  while (service.requests("POST", refreshPath).empty()) std::this_thread::sleep_for(5ms);
  stop.request_stop();
  // The waiting thread uses `plaud` by reference, so it has to end before the pointer is reset
  // below.
  EXPECT_THROW(waiting.get(), CancellationError);

  // Drops the client's last owner in the test and blocks until the refresh is done. That is why
  // the next line can read the file without waiting.
  plaud.reset();
  EXPECT_EQ(store.load().value_or(TokenSet{}).accessToken, "access-1");
}

TEST_F(PlaudClientTest, RefreshAnswersAreClassified) {
  // An answer to the refresh request and the error the caller should see for it.
  struct Case {
    FakePlaudService::Answer answer;
    PlaudError expected;
  };
  // 401 and 403 mean the session is over and a login is needed. Other refusals keep their status,
  // detail and request id, so a passing fault does not log the user out. A 200 that is not JSON is
  // a parse error.
  const std::vector<Case> cases{
      {{401, "", {}}, PlaudError::notAuthenticated()},
      {{403, "", {}}, PlaudError::notAuthenticated()},
      {{400, R"({"detail":"bad token"})", {{"request-id", "q-2"}}},
       PlaudError::status(400, "bad token", "q-2")},
      {{200, "nope", {}}, PlaudError::parse("token", "invalid JSON", std::nullopt)},
  };
  for (const auto& c : cases) {
    service.script("POST", refreshPath, c.answer);
    // A new client for each case, with 13-hour-old tokens so that ensureFresh has to refresh.
    EXPECT_EQ(failureOf([&] { client(liveTokens(referenceNow - 13h))->ensureFresh(referenceNow); }),
              c.expected)
        << c.expected.description();
  }
  EXPECT_TRUE(logs.contains("refresh rejected; session ended"));
}

TEST_F(PlaudClientTest, ARefreshAnswerWithoutATypeIsABearer) {
  // nullopt leaves the token type out of the answer. The client fills in "bearer".
  service.queueTokens("a-2", "r-2", std::nullopt);
  // Answered before the queued tokens are used, so the refresh needs a second attempt.
  service.script("POST", refreshPath, {503, "", {}});
  auto plaud = client(liveTokens(referenceNow - 13h));
  EXPECT_TRUE(plaud->ensureFresh(referenceNow));
  EXPECT_EQ(plaud->tokens().tokenType, "bearer");
  EXPECT_EQ(service.requests("POST", refreshPath).size(), 2u) << "503 is retried";
}

TEST_F(PlaudClientTest, ErrorAnswersBecomePlaudErrors) {
  // `attempts` is the total number of requests, the first one included.
  struct Case {
    FakePlaudService::Answer answer;
    PlaudError expected;
    std::size_t attempts;
  };
  const std::string msg81(81, 'm');
  // Only some failures are worth repeating: 500 is sent four times, while 422, 404 and 501 are
  // sent once. A plain detail of 81 characters is dropped, but a message inside a list is cut to
  // its first 80.
  const std::vector<Case> cases{
      {{500, R"({"detail":")" + msg81 + R"("})", {}}, PlaudError::status(500, std::nullopt, std::nullopt), 4},
      {{500, R"({"detail":[{"msg":")" + msg81 + R"("}]})", {}},
       PlaudError::status(500, msg81.substr(0, 80), std::nullopt),
       4},
      {{422, R"({"detail":"short"})", {{"x-request-id", "x-1"}, {"request-id", "r-1"}}},
       PlaudError::status(422, "short", "x-1"),
       1},
      {{404, "", {{"request-id", "r-4"}}}, PlaudError::notFound("r-4"), 1},
      {{501, "", {}}, PlaudError::status(501, std::nullopt, std::nullopt), 1},
  };
  for (const auto& c : cases) {
    // A service of its own keeps the request count of each case separate.
    FakePlaudService fresh;
    fresh.startSession("a", "r");
    // Ten answers are more than the client asks for, so its own limit ends the retries and not a
    // normal answer from the service.
    fresh.script("GET", userPath, c.answer, 10);
    auto plaud = PlaudClient::make(fresh.apiBase(), store, TokenSet{"a", "r", "bearer", 0}, transport,
                                   transport, test::quickOptions());
    EXPECT_EQ(failureOf([&] { plaud->currentUser(); }), c.expected) << c.expected.description();
    EXPECT_EQ(fresh.requests("GET", userPath).size(), c.attempts) << c.expected.description();
  }
}

TEST(PlaudErrorTest, TextsAndClassification) {
  // `outcome` is empty for errors that say nothing about the service being down or the user being
  // logged out.
  struct Case {
    PlaudError error;
    std::string text;
    std::optional<Outcome> outcome;
  };
  // 429, 500, 503 and network faults count as unavailable, but 501 does not, in line with its not
  // being retried. In the texts the detail follows a colon and the request id comes last.
  const std::vector<Case> cases{
      {PlaudError::unauthorized("r"), "access token rejected (HTTP 401) (request id r)",
       Outcome::notAuthenticated},
      {PlaudError::notAuthenticated(), "not authenticated; log in to Plaud", Outcome::notAuthenticated},
      {PlaudError::notFound(std::nullopt), "not found (HTTP 404)", std::nullopt},
      {PlaudError::status(429, std::nullopt, std::nullopt), "HTTP 429", Outcome::unavailable},
      {PlaudError::status(503, "busy", "r"), "HTTP 503: busy (request id r)", Outcome::unavailable},
      {PlaudError::status(501, std::nullopt, std::nullopt), "HTTP 501", std::nullopt},
      {PlaudError::status(500, std::nullopt, std::nullopt), "HTTP 500", Outcome::unavailable},
      {PlaudError::status(400, std::nullopt, std::nullopt), "HTTP 400", std::nullopt},
      {PlaudError::network("down"), "network error: down", Outcome::unavailable},
      {PlaudError::parse("list", "m", "r"), "unexpected list response: m (request id r)", std::nullopt},
      {PlaudError::refusedLink("not https"), "refusing to fetch link: not https", std::nullopt},
      {PlaudError::integrity("empty body"), "download integrity check failed: empty body", std::nullopt},
      {PlaudError::login("x"), "login failed: x", std::nullopt},
      {PlaudError::io("x"), "i/o error: x", std::nullopt},
      {PlaudError::linkExpired(), "storage link rejected (HTTP 403); it has probably expired", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.description(), c.text);
    EXPECT_EQ(c.error.outcome(), c.outcome) << c.text;
    // The two shortcuts must agree with outcome(), also for errors where it is empty.
    EXPECT_EQ(c.error.isUnavailable(), c.outcome == Outcome::unavailable) << c.text;
    EXPECT_EQ(c.error.isNotAuthenticated(), c.outcome == Outcome::notAuthenticated) << c.text;
  }
}

TEST(PlaudErrorDetailTest, ReadsShortDetails) {
  // A plain detail may have 80 characters and is dropped at 81, while a listed message is cut to
  // 80. The cut counts what a reader sees as one character: after 79 y, the e and its combining
  // accent together are the 80th, so the accent stays and the z goes. Other shapes and bodies that
  // are not JSON give no detail and must not throw.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {R"({"detail":"plain"})", "plain"},
      {R"({"detail":")" + std::string(80, 'x') + R"("})", std::string(80, 'x')},
      {R"({"detail":")" + std::string(81, 'x') + R"("})", std::nullopt},
      {R"({"detail":[{"msg":")" + std::string(90, 'y') + R"("}]})", std::string(80, 'y')},
      {R"({"detail":[{"msg":")" + std::string(79, 'y') + "e\u0301z" + R"("}]})",
       std::string(79, 'y') + "e\u0301"},
      {R"({"detail":["text"]})", std::nullopt},
      {R"({"detail":[]})", std::nullopt},
      {R"({"detail":5})", std::nullopt},
      {R"(["detail"])", std::nullopt},
      {"", std::nullopt},
      {"<html>", std::nullopt},
  };
  for (const auto& [body, detail] : cases) EXPECT_EQ(plaudErrorDetail(body), detail) << body;
}

TEST_F(PlaudClientTest, CallsAreSpacedByTheRequestDelay) {
  // Replaces clock and sleeper, so the test reads the waits from a list and takes no real time.
  test::ManualTime time;
  auto options = test::quickOptions();
  options.requestDelay = 250ms;
  options.sleeper = time.sleeper();
  options.monotonic = time.clock();
  auto plaud = client(liveTokens(), options);

  plaud->currentUser();
  EXPECT_TRUE(time.sleeps().empty()) << "the first call never waits";
  // Of the 250 ms between calls 100 have now passed, so the next call must sleep for the other
  // 150.
  time.advance(100ms);
  plaud->currentUser();
  EXPECT_EQ(time.sleeps(), std::vector<std::chrono::nanoseconds>{150ms});
  // Follows the last call at once, so a spaced request would have to add a second sleep to the
  // list.
  plaud->revoke();
  service.setAudio("a.opus", {"audio", {}});
  plaud->downloadAudio(service.audioLink("a.opus"), dir / "a.opus");
  EXPECT_EQ(time.sleeps().size(), 1u) << "neither the revoke nor a download is spaced";
}

TEST_F(PlaudClientTest, TheConfigurationGivesBaseTokenFileAndDelay) {
  test::ManualTime time;
  // The service address and the delay are set by hand. The token path is left as the configuration
  // gives it.
  auto config = Config::defaults(dir.path(), dir / "home");
  config.apiBase = service.apiBase();
  config.settings.requestDelayMs = 40;
  auto options = test::quickOptions();
  options.sleeper = time.sleeper();
  options.monotonic = time.clock();
  // This overload takes the base, token file and delay from the configuration, so the options here
  // set no delay of their own.
  auto plaud = PlaudClient::make(config, liveTokens(referenceNow - 13h), transport, transport, options);
  EXPECT_TRUE(plaud->ensureFresh(referenceNow));
  plaud->currentUser();
  // The refresh counts as a call for the spacing. The manual clock has not moved since, so
  // currentUser waits the full 40 ms.
  EXPECT_EQ(time.sleeps(), std::vector<std::chrono::nanoseconds>{40ms});
  // Reads through a separate store on the configured path, which shows that the client saved there
  // and not in the fixture's store.
  EXPECT_EQ(TokenStore(config.paths.tokens()).load().value_or(TokenSet{}).accessToken, "access-1");
}

} // namespace
} // namespace velmora
