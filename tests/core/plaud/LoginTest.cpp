/*
 * Drives Auth's login, code exchange and logout over real HTTP against a fake service, with a
 * scripted browser in place of a person. A login opens the authorization address, waits on a local
 * callback port, trades the returned code for tokens and saves them in the fixture's TokenStore.
 * The tests then read three places to see what happened: the service's request record, the token
 * file and the captured log. The exchange and logout fixtures derive from the login one and so
 * share its service, folder and store. Answers and sessions have to be set up at the service
 * before the call that meets them.
 */
#include "core/foundation/CancellationError.h"
#include "core/plaud/Auth.h"
#include "core/plaud/CallbackServer.h"
#include "core/plaud/PlaudError.h"

#include "PlaudTestSupport.h"
#include "support/FakeBrowser.h"
#include "support/FakePlaudService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeBrowser;
using test::FakePlaudService;

// The odd nanoseconds show how the time is stored: 1714557600 s and 987654321 ns become
// 1714557600987 ms, cut off and not rounded up to 988.
const Timestamp loginTime = Timestamp::fromParts(1'714'557'600, 987'654'321);

// A port that was free a moment ago.
std::uint16_t freePort() { return CallbackServer::bind(0)->port(); }

// Holds what a login needs. The store takes its path from the temporary folder, so `dir` has to
// stay declared before `store`.
class LoginTest : public ::testing::Test {
protected:
  FakePlaudService service;
  test::TempDir dir;
  // The "support" folder does not exist yet, so a successful save also shows that the store
  // creates it.
  TokenStore store{dir / "support" / "tokens.json"};
  std::shared_ptr<Transport> transport = test::realTransport();
  test::LogCapture logs;

  // Port 0 lets the system choose a port. Tests that later check the port was released pass a
  // known one from freePort().
  LoginParameters parameters(std::chrono::nanoseconds timeout = 10s, std::uint16_t port = 0) {
    return LoginParameters{service.apiBase(), service.authURL(), "test-client", port, timeout};
  }

  TokenSet login(UrlOpener& browser, const LoginParameters& with) {
    return Auth::login(with, store, *transport, WallClock::fixed(loginTime), browser);
  }

  // Turns a PlaudError into its text so a test can compare the whole message. Other exceptions
  // pass through and fail the test, and a body that ends normally gives "no failure", which
  // matches no expected text.
  static std::string failureOf(const std::function<void()>& body) {
    try {
      body();
    } catch (const PlaudError& error) {
      return error.description();
    }
    return "no failure";
  }
};

TEST_F(LoginTest, ABrowserLoginSavesTheIssuedTokens) {
  service.queueTokens("access-new", "refresh-new");
  FakeBrowser browser;
  const auto tokens = login(browser, parameters());

  // The time is loginTime in whole milliseconds, taken from the fixed clock passed to the login.
  const TokenSet expected{"access-new", "refresh-new", "bearer", 1'714'557'600'987};
  EXPECT_EQ(tokens, expected);
  EXPECT_EQ(store.load(), expected);
  EXPECT_TRUE(logs.contains("login succeeded"));
  EXPECT_EQ(browser.callbackPage().value_or(FakeBrowser::Page{}).status, 200);

  const auto opened = browser.openedURLs();
  // An ASSERT, because the next check indexes the list and must not run on an empty one.
  ASSERT_EQ(opened.size(), 1u);
  // rfind with position 0 is a starts-with test. The prefix stops after the encoded colon because
  // the port differs from run to run.
  EXPECT_EQ(
      opened[0].rfind(service.authURL() + "?client_id=test-client&redirect_uri=http%3A%2F%2Flocalhost%3A", 0),
      0u)
      << opened[0];

  const auto exchanges = service.requests("POST", "/oauth/third-party/access-token");
  ASSERT_EQ(exchanges.size(), 1u);
  const auto& sent = exchanges[0];
  EXPECT_EQ(sent.header("Authorization"), "Basic dGVzdC1jbGllbnQ6");
  EXPECT_EQ(sent.header("Accept"), "application/json");
  EXPECT_EQ(sent.header("User-Agent"), "velmora/0.4.0");
  const auto form = sent.form();
  // The checks below index the fields, so a wrong count has to stop the test here. They also fix
  // the order: code, redirect_uri, code_verifier, state.
  ASSERT_EQ(form.size(), 4u);
  EXPECT_EQ(form[0].first, "code");
  // The expected pair borrows the value that was sent, so this compares the field name only. The
  // next line checks how the value begins, as its port is not known.
  EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"redirect_uri", form[1].second}));
  EXPECT_EQ(form[1].second.rfind("http://localhost:", 0), 0u);
  EXPECT_EQ(form[2].first, "code_verifier");
  EXPECT_EQ(form[3].first, "state");

  // No secret of the login reaches the log.
  for (const auto& line : logs.messages())
    for (const auto& secret : {form[0].second, form[2].second, form[3].second, std::string("access-new"),
                               std::string("refresh-new"), std::string("test-client")})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(LoginTest, ABrowserThatNeverOpensRunsIntoTheTimeOut) {
  const auto port = freePort();
  // With false the browser records the address but does not answer the callback, so the login can
  // only end by its time limit, here 300 ms.
  FakeBrowser browser(false);
  EXPECT_EQ(failureOf([&] { login(browser, parameters(300ms, port)); }),
            "login failed: timed out waiting for the browser");
  EXPECT_EQ(browser.openedURLs().size(), 1u);
  // Binding the same port again works only if the failed login has closed its listener.
  EXPECT_NO_THROW(CallbackServer::bind(port)) << "the port is free again";
  // Without a callback there is no code to trade, so the token endpoint must not be called.
  EXPECT_TRUE(service.requests("POST", "/oauth/third-party/access-token").empty());
}

TEST_F(LoginTest, AnInvalidAuthorizationAddressEndsTheLoginBeforeTheBrowser) {
  const auto port = freePort();
  auto with = parameters(10s, port);
  // A bare word with no scheme or host. The login has to refuse it before a page is opened.
  with.authURL = "login";
  FakeBrowser browser;
  EXPECT_EQ(failureOf([&] { login(browser, with); }), "login failed: invalid authorization URL");
  EXPECT_TRUE(browser.openedURLs().empty());
  EXPECT_NO_THROW(CallbackServer::bind(port));
}

TEST_F(LoginTest, ACancelledLoginGivesThePortBack) {
  const auto port = freePort();
  FakeBrowser browser(false);
  std::stop_source stop;
  // Calls Auth::login directly because the fixture's helper takes no stop token. The lambda
  // borrows locals by reference. `running` is declared after them, so its destructor waits for the
  // thread while they still exist.
  auto running = std::async(std::launch::async, [&] {
    Auth::login(parameters(10s, port), store, *transport, WallClock::fixed(loginTime), browser,
                stop.get_token());
  });
  while (browser.openedURLs().empty()) std::this_thread::sleep_for(5ms);
  // The loop above waits until the address was opened, so the stop reaches a login that is already
  // under way and not one that has yet to start.
  stop.request_stop();
  // get() rethrows in this thread what ended the login in the other.
  EXPECT_THROW(running.get(), CancellationError);
  EXPECT_NO_THROW(CallbackServer::bind(port));
}

TEST_F(LoginTest, ADeniedAuthorizationEndsTheLoginAndKeepsTheOldTokens) {
  const TokenSet old{"old-a", "old-r", "bearer", 1};
  // Saved first, so the load at the end can tell an untouched file from one that was overwritten
  // or deleted.
  store.save(old);
  service.denyNextAuthorization("access_denied", "User cancelled");
  FakeBrowser browser;
  EXPECT_EQ(failureOf([&] { login(browser, parameters()); }),
            "login failed: authorization denied: access_denied User cancelled");
  EXPECT_EQ(store.load(), old);
  // The user sees the refusal too: the callback page answers 400 here and 200 after a successful
  // login.
  EXPECT_EQ(browser.callbackPage().value_or(FakeBrowser::Page{}).status, 400);
}

TEST_F(LoginTest, ARejectedCodeExchangeKeepsTheOldTokens) {
  const TokenSet old{"old-a", "old-r", "bearer", 1};
  store.save(old);
  service.script("POST", "/oauth/third-party/access-token", {401, "", {}});
  FakeBrowser browser;
  EXPECT_EQ(failureOf([&] { login(browser, parameters()); }),
            "login failed: token exchange rejected with HTTP 401; the client ID may not be accepted");
  EXPECT_EQ(store.load(), old);
}

TEST_F(LoginTest, TokensThatCannotBeSavedFailTheLoginAsIO) {
  // A plain file takes the name of the token folder, so creating that folder fails. Only the start
  // of the message is compared, since the system's error text follows.
  test::writeFile(dir / "support", "a file where the folder belongs");
  FakeBrowser browser;
  const auto failure = failureOf([&] { login(browser, parameters()); });
  EXPECT_EQ(failure.rfind("i/o error: mkdir failed: ", 0), 0u) << failure;
}

// Calls the exchange alone, with a fixed code and verifier, so no browser or callback server takes
// part.
class CodeExchangeTest : public LoginTest {
protected:
  // The verifier has 43 characters, the shortest length PKCE allows.
  const PKCE pkce{"verifier-0123456789-0123456789-0123456789ab", "state"};

  TokenResponse exchange() {
    return Auth::exchangeCode(*transport, service.apiBase(), "test-client",
                              "http://localhost:1/auth/callback", "c", pkce);
  }
};

TEST_F(CodeExchangeTest, RejectionsNameTheStatusDetailAndRequestID) {
  // The detail and the request id appear only when the answer carries them, in that order. With
  // both id headers present x-request-id wins, so the 400 case names r-1 and not r-2.
  const std::vector<std::pair<FakePlaudService::Answer, std::string>> cases{
      {{401, "", {}},
       "login failed: token exchange rejected with HTTP 401; the client ID may not be accepted"},
      {{400, R"({"detail":"invalid grant"})", {{"x-request-id", "r-1"}, {"request-id", "r-2"}}},
       "login failed: token exchange rejected with HTTP 400 (invalid grant) (request id r-1); the client ID "
       "may not be "
       "accepted"},
      {{403, "", {{"request-id", "r-2"}}},
       "login failed: token exchange rejected with HTTP 403 (request id r-2); the client ID may not be "
       "accepted"},
  };
  for (const auto& [answer, text] : cases) {
    service.script("POST", "/oauth/third-party/access-token", answer);
    EXPECT_EQ(failureOf([&] { exchange(); }), text);
  }
}

TEST_F(CodeExchangeTest, IsSentOnceWhateverTheAnswer) {
  // Scripted five times so that a retry would meet the same 503 and show up in the count. An
  // authorization code is good for one use, so the exchange must not be repeated.
  service.script("POST", "/oauth/third-party/access-token", {503, "", {}}, 5);
  EXPECT_EQ(failureOf([&] { exchange(); }),
            "login failed: token exchange rejected with HTTP 503; the client ID may not be accepted");
  EXPECT_EQ(service.requests("POST", "/oauth/third-party/access-token").size(), 1u);
}

TEST_F(CodeExchangeTest, AnAnswerThatIsNotATokenIsAParseError) {
  // Status 200 is not enough: the body must parse as a token answer. The request id is still taken
  // from the headers.
  service.script("POST", "/oauth/third-party/access-token", {200, "<html>", {{"x-request-id", "r-9"}}});
  EXPECT_EQ(failureOf([&] { exchange(); }), "unexpected token response: invalid JSON (request id r-9)");
}

TEST_F(CodeExchangeTest, AnInvalidAPIBaseIsANetworkError) {
  // The text has no "login failed" prefix, as a bad base is reported as a network error.
  EXPECT_EQ(failureOf([&] {
              Auth::exchangeCode(*transport, "not a base", "c", "http://localhost:1/auth/callback", "c",
                                 pkce);
            }),
            "network error: invalid request URL");
}

// Logs out with a policy and sleeper that retry without real waiting.
class LogoutTest : public LoginTest {
protected:
  LogoutResult logout() {
    return Auth::logout(store, service.apiBase(), transport, RetryPolicy::immediate, Sleeper::none());
  }
};

TEST_F(LogoutTest, RevokesTheSessionAndDeletesTheTokens) {
  service.startSession("a-1", "r-1");
  // The service and the file must hold the same token pair. The obtained time of 1 ms after the
  // epoch makes the token look very old, yet the logout sends it unrefreshed.
  store.save({"a-1", "r-1", "bearer", 1});
  EXPECT_EQ(logout(), LogoutResult::revoked());
  EXPECT_EQ(store.load(), std::nullopt);
  EXPECT_TRUE(logs.contains("session revoked"));
  const auto revokes = service.requests("POST", "/open/third-party/users/current/revoke");
  ASSERT_EQ(revokes.size(), 1u);
  EXPECT_EQ(revokes[0].header("Authorization"), "Bearer a-1");
}

TEST_F(LogoutTest, WithoutTokensNothingIsSent) {
  // No tokens were saved, so the missing file alone decides the result.
  EXPECT_EQ(logout(), LogoutResult::notLoggedIn());
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(LogoutTest, ARefusedRevokeStillDeletesTheTokens) {
  // The session has already ended at the service: the old, long-expired access token is refused as it is.
  store.save({"stale", "r-1", "bearer", 1});
  const auto result = logout();
  // A failed revoke comes back as a result and not as an exception, because the local logout still
  // went through.
  EXPECT_EQ(result.kind, LogoutResult::Kind::revokeFailed);
  EXPECT_EQ(result.revokeError.rfind("access token rejected (HTTP 401) (request id req-", 0), 0u)
      << result.revokeError;
  EXPECT_EQ(store.load(), std::nullopt);
  // The log line hides the reason behind <private>, while the result above carries it in full.
  EXPECT_TRUE(logs.contains("revoke failed; deleting tokens anyway: <private>"));
  EXPECT_TRUE(service.requests("POST", "/oauth/third-party/access-token/refresh").empty())
      << "never refreshes";
}

TEST_F(LogoutTest, ARevokeIsRetriedByThePolicy) {
  service.startSession("a-1", "r-1");
  store.save({"a-1", "r-1", "bearer", 1});
  // Two 503 answers and then the normal one make the three requests counted below.
  service.script("POST", "/open/third-party/users/current/revoke", {503, "", {}}, 2);
  EXPECT_EQ(logout(), LogoutResult::revoked());
  EXPECT_EQ(service.requests("POST", "/open/third-party/users/current/revoke").size(), 3u);
}

TEST_F(LogoutTest, AnUnreadableTokenFileSendsNothing) {
  // A folder at the token file's path makes reading fail with EISDIR, which differs from a missing
  // file: the logout throws and does not report "not logged in".
  std::filesystem::create_directories(store.url());
  EXPECT_EQ(failureOf([&] { logout(); }), "i/o error: " + FileSystemError("read", EISDIR).description());
  EXPECT_TRUE(service.requests().empty());
}

} // namespace
} // namespace velmora
