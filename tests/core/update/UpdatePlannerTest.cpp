/*
 * Feeds hand-built UpdateFacts to UpdatePlanner::plan and compares the UpdatePlan that comes back;
 * the static calls available and enabledByEnvironment are checked with tables in the same way.
 * factsAfterCheck builds a baseline in which version 0.5.0 may be offered to a running 0.4.0, and
 * the tests change the facts they are about. Time is passed in as facts.now, so the tests here
 * need neither sleeps nor the real clock.
 */
#include "core/update/UpdatePlanner.h"

#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::referenceNow;

// Both values sit on the edges the tables below probe: 0.4.0 has the neighbours 0.3.9 and 0.4.1,
// and 2.36.0 has 2.35.9 and 2.36.1.
const AppVersion running{0, 4, 0};
const SystemVersion system236{2, 36, 0};

// Automatic checks on, a check `age` ago that found `latest` needing `minimum`.
UpdateFacts factsAfterCheck(std::chrono::nanoseconds age,
                            std::optional<AppVersion> latest = AppVersion{0, 5, 0},
                            std::optional<SystemVersion> minimum = SystemVersion{2, 36, 0}) {
  // The age is subtracted from now, so a negative age puts checkedAt in the future. With the
  // default arguments the minimum equals the system exactly, which is enough for an offer.
  return UpdateFacts{
      .environmentAllows = true,
      .automatic = true,
      .running = running,
      .system = system236,
      .state = {.checkedAt = referenceNow - age, .latest = latest, .latestMinimumSystem = minimum},
      .now = referenceNow,
  };
}

// Pins the precedence: the environment beats even a forced check, a forced check beats the user's
// switch, and the switch beats the schedule.
TEST(UpdatePlannerTest, TheEnvironmentAndTheUserComeFirst) {
  auto facts = factsAfterCheck(1h);
  facts.environmentAllows = false;
  EXPECT_EQ(UpdatePlanner::plan(facts, UpdateCheckRequest::forced), UpdatePlan::nothing())
      << "forced, environment forbids";
  facts = factsAfterCheck(1h);
  facts.automatic = false;
  EXPECT_EQ(UpdatePlanner::plan(facts, UpdateCheckRequest::forced), UpdatePlan::check())
      << "forced, automatic checks off";
  // The stored check is an hour old and names a newer version, yet nothing is offered: the switch
  // silences known results as well as new checks.
  EXPECT_EQ(UpdatePlanner::plan(facts, UpdateCheckRequest::whenDue), UpdatePlan::nothing())
      << "automatic checks off";
  // With no checkedAt a check would be due at once, but the switch still wins.
  facts.state = {};
  EXPECT_EQ(UpdatePlanner::plan(facts, UpdateCheckRequest::whenDue), UpdatePlan::nothing())
      << "automatic checks off, never checked";
}

TEST(UpdatePlannerTest, AnAutomaticCheckIsDueOncePerDay) {
  // The limit is inclusive: at exactly 86400 s a check is due, while one millisecond less still
  // answers from the stored result. A checkedAt in the future counts as due too; otherwise a clock
  // set back could put off the next check for as long as it was wrong.
  const std::vector<std::pair<std::chrono::nanoseconds, UpdatePlan>> cases{
      {0ns, UpdatePlan::offer({0, 5, 0}, true)},
      {86400s - 1ms, UpdatePlan::offer({0, 5, 0}, true)},
      {86400s, UpdatePlan::check()},
      {400h, UpdatePlan::check()},
      {-1ns, UpdatePlan::check()}, // the clock went back
  };
  for (const auto& [age, expected] : cases) {
    EXPECT_EQ(UpdatePlanner::plan(factsAfterCheck(age), UpdateCheckRequest::whenDue), expected)
        << age.count() << " ns";
  }
  // An emptied state has no checkedAt, and that counts as due rather than as nothing to do.
  auto never = factsAfterCheck(1h);
  never.state = {};
  EXPECT_EQ(UpdatePlanner::plan(never, UpdateCheckRequest::whenDue), UpdatePlan::check());
}

TEST(UpdatePlannerTest, AFailureDoesNotMoveTheSchedule) {
  // The last good check is 23 h old and a failure has just happened. The plan is still the stored
  // offer, so a failure neither asks for an immediate retry nor hides what is known.
  auto facts = factsAfterCheck(23h);
  facts.state.failedAt = referenceNow;
  EXPECT_EQ(UpdatePlanner::plan(facts, UpdateCheckRequest::whenDue), UpdatePlan::offer({0, 5, 0}, true));
  // Now 23 h + 1 h = 24 h have passed since checkedAt, so a check is due although the failure is
  // one hour old. A schedule counted from failedAt would still be waiting here.
  facts.now = referenceNow + 1h;
  EXPECT_EQ(UpdatePlanner::plan(facts, UpdateCheckRequest::whenDue), UpdatePlan::check());
}

TEST(UpdatePlannerTest, OffersOnlyANewerVersionThatRunsHere) {
  // The age is one hour in these rows, so no check is due and the versions alone decide. The
  // latest version has to be greater than 0.4.0 and its minimum no greater than 2.36.0: a minimum
  // of 2.36.1 is refused, and an unknown minimum is treated as not running here.
  const std::vector<std::tuple<std::optional<AppVersion>, std::optional<SystemVersion>, UpdatePlan>> cases{
      {AppVersion{0, 4, 0}, SystemVersion{2, 0, 0}, UpdatePlan::nothing()},
      {AppVersion{0, 3, 9}, SystemVersion{2, 0, 0}, UpdatePlan::nothing()},
      {AppVersion{0, 4, 1}, SystemVersion{2, 36, 0}, UpdatePlan::offer({0, 4, 1}, true)},
      {AppVersion{1, 0, 0}, SystemVersion{2, 35, 9}, UpdatePlan::offer({1, 0, 0}, true)},
      {AppVersion{0, 5, 0}, SystemVersion{2, 36, 1}, UpdatePlan::nothing()},
      {AppVersion{0, 5, 0}, std::nullopt, UpdatePlan::nothing()},
      {std::nullopt, SystemVersion{2, 0, 0}, UpdatePlan::nothing()},
  };
  for (const auto& [latest, minimum, expected] : cases) {
    const auto facts = factsAfterCheck(1h, latest, minimum);
    EXPECT_EQ(UpdatePlanner::plan(facts, UpdateCheckRequest::whenDue), expected)
        << (latest ? latest->description() : "none") << " / " << (minimum ? minimum->description() : "none");
    // available has to agree with plan: the same version where the plan is an offer, and no value
    // elsewhere. The version is read from the expected plan only when its kind is offer.
    const auto offered =
        expected.kind == UpdatePlan::Kind::offer ? std::optional(expected.version) : std::nullopt;
    EXPECT_EQ(UpdatePlanner::available(facts.state, running, system236), offered);
  }
}

TEST(UpdatePlannerTest, AVersionAlreadyOfferedIsNotAnnouncedAgain) {
  // The second value is the notify flag. It is false when the version offered before equals the
  // latest, 0.5.0; a different one, whether the older 0.4.5 or the newer 0.6.0, leaves it true.
  // The offer itself is made either way.
  const std::vector<std::pair<std::optional<AppVersion>, bool>> cases{{std::nullopt, true},
                                                                      {AppVersion{0, 4, 5}, true},
                                                                      {AppVersion{0, 5, 0}, false},
                                                                      {AppVersion{0, 6, 0}, true}};
  for (const auto& [offered, notify] : cases) {
    auto facts = factsAfterCheck(1h);
    facts.state.offered = offered;
    EXPECT_EQ(UpdatePlanner::plan(facts, UpdateCheckRequest::whenDue), UpdatePlan::offer({0, 5, 0}, notify));
  }
}

TEST(UpdatePlannerTest, TheEnvironmentDecidesWhetherChecksRunAtAll) {
  // VELMORA_UPDATES takes precedence when present: "1" allows checks even beside a VELMORA_HOME,
  // while "0", "true" and " 1" forbid them, so the value is matched exactly and not trimmed.
  // Without it, a VELMORA_HOME of /tmp/velmora is enough to turn checks off.
  const std::vector<std::pair<Environment, bool>> cases{
      {{}, true},
      {{{"PATH", "/usr/bin"}}, true},
      {{{"VELMORA_UPDATES", "1"}, {"VELMORA_HOME", "/tmp/velmora"}}, true},
      {{{"VELMORA_UPDATES", "0"}}, false},
      {{{"VELMORA_UPDATES", "true"}}, false},
      {{{"VELMORA_UPDATES", " 1"}}, false},
      {{{"VELMORA_UPDATES", ""}, {"VELMORA_HOME", "/tmp/velmora"}}, false},
      {{{"VELMORA_HOME", "/tmp/velmora"}}, false},
      {{{"VELMORA_HOME", ""}}, true},
  };
  for (const auto& [environment, allowed] : cases) {
    std::string shown;
    // The quotes around the value keep a leading space visible in a failure message.
    for (const auto& [name, value] : environment) shown += name + "=\"" + value + "\" ";
    EXPECT_EQ(UpdatePlanner::enabledByEnvironment(environment), allowed) << shown;
  }
}

} // namespace
} // namespace velmora
