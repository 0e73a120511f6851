/*
 * Runs the login and logout of the Plaud account and reads the account's name, turning failures
 * into reports or an empty result. All three work on the token file at the configured path: a
 * login is given its store, a logout ends the session kept there, and the name query only loads
 * from it. After a good login the notice flag in state.json is reset and the name is fetched, and
 * neither step can turn that login into a failure.
 */
#include "core/jobs/PlaudAccountJobs.h"

#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/plaud/Auth.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/StateStore.h"

namespace velmora::PlaudAccountJobs {

namespace {

// A new session deserves a new notice when it expires.
void resetSessionNotice(const Config& config, const JobDependencies& deps) {
  try {
    StateStore(config.paths.state(), deps.clock).update([](AppState& state) {
      state.authNotificationSent = false;
    });
  } catch (...) {
    Log::state().error("cannot write state.json: {}", priv(describeError(std::current_exception())));
  }
}

JobReport loginReport(Outcome outcome, std::optional<JobProblem> problem) {
  return JobReport::bare(JobKind::login, JobOrigin::user, outcome, std::move(problem));
}

JobReport logoutReport(Outcome outcome, std::optional<JobProblem> problem) {
  return JobReport::bare(JobKind::logout, JobOrigin::user, outcome, std::move(problem));
}

} // namespace

JobReport runLogin(const Config& config, const JobDependencies& deps, std::stop_token cancelled) {
  const TokenStore store(config.paths.tokens());
  try {
    Auth::login(deps.loginParameters(config), store, *deps.api, deps.clock, *deps.openBrowser, cancelled);
  } catch (...) {
    const auto error = std::current_exception();
    // A cancel during the login may arrive as another error, so the token is asked too. Such an
    // end is logged as information and not as an error.
    if (isCancellation(error) || cancelled.stop_requested()) {
      Log::auth().info("login cancelled");
      return loginReport(Outcome::failure, JobProblem::cancelled());
    }
    Log::auth().error("login failed: {}", priv(describeError(error)));
    return loginReport(outcomeOf(error), JobProblem::loginFailed());
  }
  // Reached only when the login returned normally; a failed or cancelled one leaves the flag as it
  // was.
  resetSessionNotice(config, deps);
  auto report = loginReport(Outcome::success, std::nullopt);
  // The name is an extra: when it cannot be read the field stays empty and the report is still a
  // success.
  report.nickname = fetchNickname(config, deps, cancelled);
  return report;
}

JobReport runLogout(const Config& config, const JobDependencies& deps, std::stop_token cancelled) {
  try {
    const auto result = Auth::logout(TokenStore(config.paths.tokens()), config.apiBase, deps.api,
                                     deps.clientOptions.retry, deps.clientOptions.sleeper, cancelled);
    // The three results differ only in their log line; each goes on to the same success report.
    switch (result.kind) {
    case LogoutResult::Kind::revoked:
      Log::auth().info("logged out");
      break;
    case LogoutResult::Kind::revokeFailed:
      Log::auth().error("logged out; the revoke call failed");
      break;
    case LogoutResult::Kind::notLoggedIn:
      Log::auth().info("logout: there was no session");
      break;
    }
    return logoutReport(Outcome::success, std::nullopt);
  } catch (...) {
    Log::auth().error("logout failed: {}", priv(describeError(std::current_exception())));
    return logoutReport(Outcome::failure, JobProblem::failed());
  }
}

std::optional<std::string> fetchNickname(const Config& config, const JobDependencies& deps,
                                         std::stop_token stop) {
  std::optional<TokenSet> tokens;
  try {
    tokens = TokenStore(config.paths.tokens()).load();
  } catch (...) {
    // A token file that cannot be read counts as no session.
    return std::nullopt;
  }
  if (!tokens) return std::nullopt;

  // A client that never refreshes never writes the token file.
  auto options = deps.clientOptions;
  // Set on a copy, so the options in the dependencies keep their own refresh setting for other
  // clients.
  options.autoRefresh = false;
  options.clock = deps.clock;
  try {
    return PlaudClient::make(config, *tokens, deps.api, deps.storage, options)
        ->currentUser(stop)
        .displayName();
  } catch (...) {
    Log::plaud().notice("cannot read the account name");
    return std::nullopt;
  }
}

} // namespace velmora::PlaudAccountJobs
