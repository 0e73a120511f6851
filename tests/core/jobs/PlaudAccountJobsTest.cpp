#include "core/jobs/PlaudAccountJobs.h"
#include "core/jobs/SyncCoordinator.h"

#include "JobsTestSupport.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/StateStore.h"
#include "support/FakeBrowser.h"

#include <gtest/gtest.h>

#include <future>

namespace velmora {
namespace {

using test::FakeBrowser;
using test::FakePlaudService;
using test::LogCapture;
using test::StreamRecorder;
using test::TempDir;

TokenSet storedSession(const std::string& access, const std::string& refresh) {
  return TokenSet{access, refresh, "bearer", WallClock::system().now().seconds() * 1000};
}

class PlaudAccountJobsTest : public testing::Test {
protected:
  SyncCoordinator makeCoordinator(std::shared_ptr<FakeBrowser> browser,
                                  std::chrono::milliseconds loginTimeout = std::chrono::seconds(10)) {
    return SyncCoordinator(config, test::jobDependencies(std::move(browser), loginTimeout));
  }
  void signIn() {
    plaud.startSession("access-1", "refresh-1");
    TokenStore(config.paths.tokens()).save(storedSession("access-1", "refresh-1"));
  }
  std::optional<std::string> nickname() {
    return PlaudAccountJobs::fetchNickname(config, test::jobDependencies());
  }
  JobReport loginReport(Outcome outcome, std::optional<JobProblem> problem) {
    return JobReport::bare(JobKind::login, JobOrigin::user, outcome, std::move(problem));
  }
  JobReport logoutReport(Outcome outcome, std::optional<JobProblem> problem) {
    return JobReport::bare(JobKind::logout, JobOrigin::user, outcome, std::move(problem));
  }

  TempDir dir;
  FakePlaudService plaud;
  Config config = test::jobConfig(dir, &plaud);
  LogCapture log;
};

TEST_F(PlaudAccountJobsTest, ALoginStoresTheTokensResetsTheNoticeAndReadsTheName) {
  StateStore(config.paths.state()).update([](AppState& state) { state.authNotificationSent = true; });
  auto coordinator = makeCoordinator(std::make_shared<FakeBrowser>());

  auto expected = loginReport(Outcome::success, std::nullopt);
  expected.nickname = "Ada";
  EXPECT_EQ(coordinator.login(), expected);
  const auto tokens = TokenStore(config.paths.tokens()).load();
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->accessToken, plaud.accessToken());
  EXPECT_FALSE(StateStore(config.paths.state()).load().authNotificationSent);
}

TEST_F(PlaudAccountJobsTest, ALoginWhoseNameCannotBeReadStillSucceeds) {
  plaud.script("GET", "/open/third-party/users/current", {500, "{}", {}}, 10);
  auto coordinator = makeCoordinator(std::make_shared<FakeBrowser>());

  EXPECT_EQ(coordinator.login(), loginReport(Outcome::success, std::nullopt));
  EXPECT_TRUE(log.has("cannot read the account name"));
}

TEST_F(PlaudAccountJobsTest, ALoginTheUserAbandonsRunsIntoItsTimeout) {
  auto coordinator = makeCoordinator(std::make_shared<FakeBrowser>(false), std::chrono::milliseconds(200));
  EXPECT_EQ(coordinator.login(), loginReport(Outcome::failure, JobProblem::loginFailed()));
  EXPECT_EQ(log.starting("login failed: ").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(config.paths.tokens()));
}

TEST_F(PlaudAccountJobsTest, ALoginCancelledThroughTheCoordinatorReportsCancelled) {
  auto browser = std::make_shared<FakeBrowser>(false);
  auto coordinator = makeCoordinator(browser);
  auto login = std::async(std::launch::async, [&] { return coordinator.login(); });
  StreamRecorder<std::optional<JobKind>> kinds(coordinator.runningJobs());
  ASSERT_TRUE(kinds.waitUntil([](const auto& kind) { return kind == JobKind::login; }));
  // Refused while the login waits for the browser: the slot holds one job.
  EXPECT_EQ(coordinator.sync(SyncScope::changed, JobOrigin::background).problem,
            JobProblem::busy(JobKind::login));

  coordinator.cancel();
  EXPECT_EQ(login.get(), loginReport(Outcome::failure, JobProblem::cancelled()));
  EXPECT_TRUE(log.has("login cancelled"));
  EXPECT_TRUE(plaud.requests("GET", "/open/third-party/files/").empty()) << "the refused sync never ran";
}

TEST_F(PlaudAccountJobsTest, ALogoutRevokesAndDeletesTheTokens) {
  signIn();
  auto coordinator = makeCoordinator(nullptr);
  EXPECT_EQ(coordinator.logout(), logoutReport(Outcome::success, std::nullopt));
  EXPECT_TRUE(log.has("logged out"));
  EXPECT_FALSE(std::filesystem::exists(config.paths.tokens()));
  EXPECT_EQ(plaud.requests("POST", "/open/third-party/users/current/revoke").size(), 1u);
}

TEST_F(PlaudAccountJobsTest, ALogoutSucceedsWithoutASessionAndWhenTheRevokeFails) {
  auto coordinator = makeCoordinator(nullptr);
  EXPECT_EQ(coordinator.logout(), logoutReport(Outcome::success, std::nullopt));
  EXPECT_TRUE(log.has("logout: there was no session"));

  signIn();
  plaud.script("POST", "/open/third-party/users/current/revoke", {500, "{}", {}}, 10);
  EXPECT_EQ(coordinator.logout(), logoutReport(Outcome::success, std::nullopt));
  EXPECT_TRUE(log.has("logged out; the revoke call failed"));
  EXPECT_FALSE(std::filesystem::exists(config.paths.tokens()));
}

TEST_F(PlaudAccountJobsTest, ALogoutThatCannotReadTheTokenFileFails) {
  test::writeFile(config.paths.tokens(), "not json");
  auto coordinator = makeCoordinator(nullptr);
  EXPECT_EQ(coordinator.logout(), logoutReport(Outcome::failure, JobProblem::failed()));
  EXPECT_EQ(log.starting("logout failed: ").size(), 1u);
}

TEST_F(PlaudAccountJobsTest, TheAccountNameIsReadWithoutRefreshing) {
  EXPECT_EQ(nickname(), std::nullopt);
  EXPECT_TRUE(log.lines().empty()) << "no token file: nothing logged";

  signIn();
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"id":"u","nickname":"  Ada Lovelace "})", "  Ada Lovelace "},
      {R"({"id":"u","nickname":"   "})", std::nullopt},
      {R"({"id":"u"})", std::nullopt},
  };
  for (const auto& [body, expected] : cases) {
    plaud.setUserBody(body);
    EXPECT_EQ(nickname(), expected) << body;
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(PlaudAccountJobsTest, ARefusedAccessTokenGivesNoNameAndIsNotRenewed) {
  signIn();
  plaud.startSession("access-2", "refresh-1");
  auto coordinator = makeCoordinator(nullptr);
  EXPECT_EQ(coordinator.nickname(), std::nullopt);
  EXPECT_TRUE(log.has("cannot read the account name"));
  EXPECT_TRUE(plaud.requests("POST", "/oauth/third-party/access-token/refresh").empty());
  EXPECT_EQ(TokenStore(config.paths.tokens()).load()->accessToken, "access-1");
}

} // namespace
} // namespace velmora
