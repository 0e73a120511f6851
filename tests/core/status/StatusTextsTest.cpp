// The texts the tray panel shows, from the files of a temporary home through
// the snapshot, the warnings and the menu summary, for the states a user
// meets: a fresh installation, a login that ran out, a paused transcription,
// a run with failures and a job in progress.

#include "StatusTestSupport.h"

#include "core/status/MenuSummary.h"
#include "core/status/Snapshot.h"
#include "core/status/Warnings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::at;

// Handed to both the load and the warnings, so no text depends on the clock of the machine. In
// Berlin this instant is 14:00 in summer time, so a sync two hours earlier falls on the same local
// day and is shown by its time alone.
const Timestamp now = at("2025-06-10T12:00:00Z");
const std::string zone = "Europe/Berlin";

// The stamp of the tokens is in milliseconds and lies an hour before `now`, which raises no
// warning. The same tokens stamped seven days back, in the expired case below, do.
void loggedIn(test::StatusHome& home) {
  home.saveTokens({"access", "refresh", "Bearer", (now - 1h).milliseconds()});
}

// Cases that test something else need this file, or "No ElevenLabs API key" would join their
// warnings, as it does in the fresh installation.
void keyed(test::StatusHome& home) { home.writeSupportFile("elevenlabs.key", "sk-elevenlabs\n"); }

// The run is made one minute long and ends at `finishedAt`. With the defaults it is a run without
// failures, so only its age can still raise a warning.
AppState syncedAt(Timestamp finishedAt, int exitCode = 0, std::map<std::string, std::int64_t> counts = {},
                  std::vector<RunFailure> failures = {}) {
  AppState state;
  state.lastRun = RunSummary{finishedAt - 1min, finishedAt, std::move(counts), std::move(failures), exitCode};
  return state;
}

// Each recording has its own id and start, 24 and 48 hours before `now` for a count of two. They
// have audio and no transcript, which is why the panel counts them as waiting.
void addWaitingRecordings(test::StatusHome& home, int count) {
  for (int index = 0; index < count; ++index)
    home.addRecording(test::plaudRecording("waiting-" + std::to_string(index), now - 24h * (index + 1)),
                      {{"audio.ogg", "Oggs"}});
}

TEST(StatusTextsTest, WhatThePanelSaysInEachStateOfTheHome) {
  struct Case {
    const char* name;
    std::function<void(test::StatusHome&)> arrange;
    std::optional<JobProgress> progress;
    std::vector<std::string> warnings;
    MenuSummary summary;
  };
  const Case cases[] = {
      {"fresh installation",
       [](test::StatusHome&) {},
       std::nullopt,
       {"No ElevenLabs API key"},
       {MenuSummary::State::noSync, "No sync yet", "0 recordings · 0 waiting"}},
      {"the login ran out a week after it was made",
       [](test::StatusHome& home) {
         keyed(home);
         home.saveTokens({"access", "refresh", "Bearer", (now - 7 * 24h).milliseconds()});
         home.saveState(syncedAt(now - 10min));
       },
       std::nullopt,
       {"Plaud session expired"},
       {MenuSummary::State::attention, "1 thing needs you", "0 recordings · 0 waiting"}},
      {"the balance is used up",
       [](test::StatusHome& home) {
         keyed(home);
         loggedIn(home);
         auto state = syncedAt(now - 10min);
         state.transcription.pause(Pause::quota, now - 1h);
         // Half an hour of balance gives no low-balance warning beside the quota pause, so one
         // thing needs the user, yet the amount still reaches the counts line as "about 0.5 hours
         // left".
         state.transcription.balance = BalanceSnapshot{0.5, now - 1h};
         home.saveState(state);
         addWaitingRecordings(home, 2);
       },
       std::nullopt,
       {"Transcription stopped: the ElevenLabs balance is used up. 2 recordings are waiting"},
       {MenuSummary::State::attention, "1 thing needs you",
        "2 recordings · 2 waiting · about 0.5 hours left"}},
      // Only the download's own failures are counted as failed downloads,
      // not the transcriptions that failed in the same run. 10:00 UTC is
      // 12:00 in Berlin's summer time.
      {"a run with failures, two hours ago",
       [](test::StatusHome& home) {
         keyed(home);
         loggedIn(home);
         home.saveState(syncedAt(now - 2h, 4, {{"failed", 1}, {"transcription_failed", 2}},
                                 {{"a", "download"}, {"b", "transcription"}, {"c", "transcription"}}));
       },
       std::nullopt,
       {"1 recording failed to download", "No sync since 12:00"},
       {MenuSummary::State::attention, "2 things need you", "0 recordings · 0 waiting"}},
      {"a sync transcribing its second recording of four",
       [](test::StatusHome& home) {
         keyed(home);
         loggedIn(home);
         home.saveState(syncedAt(now - 10min));
         // The archive holds one recording while the progress speaks of four: the counts line
         // follows the archive and the progress text follows the pass. One done of four reads
         // "Transcribing 2 of 4" and gives the fraction 1 / 4 = 0.25.
         addWaitingRecordings(home, 1);
       },
       JobProgress(JobKind::sync, PassProgress(JobPhase::transcribing, "waiting-0", 1, 4)),
       {},
       {MenuSummary::State::busy, "Transcribing 2 of 4", "1 recording · 1 waiting",
        ProgressText{"Transcribing 2 of 4", "Syncing · 1 of 4 done", 0.25}}},
      {"everything done",
       [](test::StatusHome& home) {
         keyed(home);
         loggedIn(home);
         home.saveState(syncedAt(now - 10min));
       },
       std::nullopt,
       {},
       {MenuSummary::State::upToDate, "Up to date", "0 recordings · 0 waiting"}},
  };
  for (const auto& c : cases) {
    // A new home for each case keeps the files of one case out of the next. `arrange` has to run
    // before the load, which reads what it wrote.
    test::StatusHome home;
    c.arrange(home);
    const auto snapshot = Snapshot::load(home.config, now, {}, zone);
    const auto list = warnings(snapshot, home.config.settings, now, zone);
    std::vector<std::string> texts;
    for (const auto& warning : list) texts.push_back(warning.text);
    EXPECT_EQ(texts, c.warnings) << c.name;
    // The summary takes the kind of the running job apart from its progress; deriving one from the
    // other keeps the two in agreement.
    const auto running = c.progress ? std::optional(c.progress->kind) : std::nullopt;
    EXPECT_EQ(MenuSummary::of(snapshot, list, running, c.progress, std::nullopt), c.summary) << c.name;
  }
}

} // namespace
} // namespace velmora
