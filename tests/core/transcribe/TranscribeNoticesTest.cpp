/*
 * Checks which notifications follow from one transcription pass. Each test hands
 * TranscribeNotices::events a TranscriptionState, a report built by hand and a low-balance
 * threshold of 2.0 hours, then compares the returned list, order included. The call also writes to
 * the state, noting there what has been told, so a later call with the same state can stay silent.
 * Tests that reuse one state therefore depend on the order of their calls.
 */
#include "core/transcribe/TranscribeNotices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

using Events = std::vector<NotificationKind>;

TranscribePassReport reportOf(std::optional<ModelProvider> provider, std::vector<std::string> failedIDs = {},
                              std::int64_t waiting = 0) {
  TranscribePassReport report;
  report.provider = provider;
  report.failedIDs = std::move(failedIDs);
  report.waiting = waiting;
  return report;
}

TEST(TranscribeNoticesTest, ALowBalanceIsToldOnceUntilItRecovers) {
  TranscriptionState state;
  const auto elevenLabs = reportOf(ModelProvider::elevenlabs);
  struct Step {
    double hours;
    Events events;
    bool warned;
  };
  // The steps share one state, so each starts from the flag the step before left. 1.5 warns, 1.2
  // is silent because the flag is set, 2.0 is not below the threshold and clears it, and 1.9 warns
  // afresh. NAN, which is below nothing, clears it too.
  for (const auto& step :
       {Step{1.5, {NotificationKind::balanceLow(1.5)}, true}, Step{1.2, {}, true}, Step{2.0, {}, false},
        Step{1.9, {NotificationKind::balanceLow(1.9)}, true}, Step{NAN, {}, false}}) {
    state.balance = BalanceSnapshot{step.hours, Timestamp()};
    EXPECT_EQ(TranscribeNotices::events(state, elevenLabs, 2.0), step.events) << step.hours;
    EXPECT_EQ(state.lowCreditWarned, step.warned) << step.hours;
  }
  state.lowCreditWarned = false;
  // 0.5 is under the threshold and the flag is clear, so the provider alone accounts for the
  // silence.
  state.balance = BalanceSnapshot{0.5, Timestamp()};
  EXPECT_EQ(TranscribeNotices::events(state, reportOf(ModelProvider::openai), 2.0), Events{})
      << "only ElevenLabs tells a balance";
}

TEST(TranscribeNoticesTest, APauseIsToldOnceForAHostedServiceOnly) {
  struct Case {
    const char* name;
    Pause pause;
    std::optional<ModelProvider> provider;
    Events events;
  };
  // The 4 in the quota event is the report's waiting count. An empty provider means the engine on
  // this machine, whose pause gives no event.
  for (const auto& c :
       {Case{"key", Pause::key, ModelProvider::openai, {NotificationKind::pausedKey(ModelProvider::openai)}},
        Case{"quota",
             Pause::quota,
             ModelProvider::elevenlabs,
             {NotificationKind::pausedQuota(ModelProvider::elevenlabs, 4)}},
        Case{"the engine on this machine", Pause::quota, std::nullopt, {}}}) {
    SCOPED_TRACE(c.name);
    TranscriptionState state;
    state.pause(c.pause, Timestamp());
    const auto report = reportOf(c.provider, {}, 4);
    EXPECT_EQ(TranscribeNotices::events(state, report, 2.0), c.events);
    EXPECT_EQ(TranscribeNotices::events(state, report, 2.0), Events{}) << "already told";
  }
}

TEST(TranscribeNoticesTest, FailedRecordingsAreToldOnceWhileTheyStayFailed) {
  struct Case {
    const char* name;
    std::vector<std::string> alerted;
    std::vector<std::string> failedIDs;
    Events events;
    std::vector<std::string> alertedAfter;
  };
  // The alerted list ends up as the IDs failing now, each once. In the first case only b is new,
  // so the count is 1; c is dropped, and the doubled a is neither counted nor stored twice.
  for (const auto& c : {Case{"one new, one told, one no longer failing",
                             {"a", "c"},
                             {"a", "b", "a"},
                             {NotificationKind::failed(1)},
                             {"a", "b"}},
                        Case{"none failing any more", {"a"}, {}, {}, {}},
                        Case{"all new", {}, {"x", "y"}, {NotificationKind::failed(2)}, {"x", "y"}}}) {
    SCOPED_TRACE(c.name);
    TranscriptionState state;
    state.failuresAlerted = c.alerted;
    EXPECT_EQ(TranscribeNotices::events(state, reportOf(std::nullopt, c.failedIDs), 2.0), c.events);
    EXPECT_EQ(state.failuresAlerted, c.alertedAfter);
  }
}

TEST(TranscribeNoticesTest, EventsComeInTheirOrder) {
  TranscriptionState state;
  state.balance = BalanceSnapshot{0.5, Timestamp()};
  state.pause(Pause::quota, Timestamp());
  // All three notices fall due in one call, so this pins their order: balance, pause, failures.
  EXPECT_EQ(
      TranscribeNotices::events(state, reportOf(ModelProvider::elevenlabs, {"a"}, 3), 2.0),
      (Events{NotificationKind::balanceLow(0.5), NotificationKind::pausedQuota(ModelProvider::elevenlabs, 3),
              NotificationKind::failed(1)}));
}

} // namespace
} // namespace velmora
