/*
 * Checks which warnings a snapshot and the settings give, in what order and with which texts, then
 * the numbering of the kinds and the short local times used in the texts. Tests start from a
 * snapshot that warns of nothing and change it, so what they find comes from their own change.
 * Whole warnings are compared where text and action matter, and only kinds where presence and
 * order do. The time and the zone are fixed, so nothing depends on the machine.
 */
#include "StatusTestSupport.h"

#include "core/settings/Settings.h"
#include "core/status/LocalTimeText.h"
#include "core/status/Snapshot.h"
#include "core/status/Warnings.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::at;

// Serves as the time the snapshot was taken and as the time the warnings are judged at, so the
// ages in the cases are exact to the second.
const Timestamp now = at("2025-06-10T12:00:00Z");
constexpr auto zone = "UTC";
constexpr auto A = WarningAction::addKey;

// Everything in order: logged in, synced ten minutes ago, every key stored,
// nothing paused or failed, every permission given.
Snapshot healthy() {
  Snapshot snapshot;
  snapshot.takenAt = now;
  snapshot.session = SessionState::valid(now + 1h, now + 48h, now - 1h);
  // Ten minutes since the finish is recent enough under default settings. Tests that replace the
  // run have to keep its finish recent, or a warning about the missing sync joins theirs.
  snapshot.lastRun = LastRunInfo{now - 11min, now - 10min, 0};
  // Each provider that needs a key has one, so a test can choose any of them and meets a missing
  // key only after erasing it. A provider that needs none gets no entry.
  for (const auto provider : allModelProviders)
    if (needsKey(provider)) snapshot.modelKeys[provider] = KeyPresence::file;
  // Well above the 2.0 hours at which the cases below place the threshold for a low balance.
  snapshot.balance = BalanceInfo{10.0, now};
  snapshot.notificationsAllowed = true;
  snapshot.capturePermissions = {PermissionState::allowed, PermissionState::allowed,
                                 PermissionState::allowed};
  return snapshot;
}

// Only the snapshot and the settings vary between calls; without settings the defaults apply.
std::vector<Warning> warningsOf(const Snapshot& snapshot, const Settings& settings = {}) {
  return warnings(snapshot, settings, now, zone);
}

// Keeps the order of the list and drops text and action, for tests that ask which warnings come
// and in what sequence.
std::vector<WarningKind> kindsOf(const std::vector<Warning>& list) {
  std::vector<WarningKind> kinds;
  for (const auto& warning : list) kinds.push_back(warning.kind);
  return kinds;
}

// The other tests rest on this: a warning given here would turn up in their lists as well.
TEST(WarningsTest, AHealthySnapshotWarnsOfNothing) {
  const auto list = warningsOf(healthy());
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(needsAttention(list));
}

// One fault at a time, with the whole warning it gives.
TEST(WarningsTest, EachStateGivesItsWarning) {
  struct Case {
    const char* name;
    std::function<void(Snapshot&, Settings&)> arrange;
    std::vector<Warning> expected;
  };
  // Makes the `arrange` step of a case that differs only in how the last run ended. `failures` is
  // the total over all phases, while the counts name single ones, so a case can set them apart, as
  // 3 against 1 failed download.
  const auto lastRunEnding = [](int exitCode, std::map<std::string, std::int64_t> counts = {},
                                std::int64_t failures = 0) {
    // Captures by copy, because the step runs later in the loop, when the parameters of this call
    // are gone.
    return [=](Snapshot& snapshot, Settings&) {
      // The whole run is replaced, and its finish a minute ago keeps the missing-sync warning out
      // of the result.
      snapshot.lastRun = LastRunInfo{now - 2min, now - 1min, exitCode, counts, failures};
    };
  };
  // Exit codes 1, 3 and 4 each have their own warning, while 6 and the unknown 7 have none. With
  // code 4 the number comes from the "failed" counter, and a missing counter reads as 0 without
  // silencing the warning.
  const Case cases[] = {
      {"session expired",
       [](Snapshot& s, Settings&) { s.session = SessionState::expired(now); },
       {{WarningKind::sessionExpired, "Plaud session expired", WarningAction::logIn, true}}},
      {"session unreadable",
       [](Snapshot& s, Settings&) { s.session = SessionState::unreadable(); },
       {{WarningKind::sessionUnreadable, "The Plaud login cannot be read", WarningAction::logIn, true}}},
      {"logged out", [](Snapshot& s, Settings&) { s.session = SessionState::notConnected(); }, {}},
      {"access token expired",
       [](Snapshot& s, Settings&) { s.session = SessionState::accessExpired(now + 1h, now); },
       {}},
      {"sync error",
       lastRunEnding(1),
       {{WarningKind::syncError, "The last sync ended with an error", WarningAction::diagnostics, true}}},
      {"Plaud unreachable",
       lastRunEnding(3),
       {{WarningKind::plaudUnreachable, "Plaud was unreachable at the last sync", WarningAction::syncNow,
         true}}},
      // Only the download's own failures count, not those of later phases.
      {"downloads failed",
       lastRunEnding(4, {{"failed", 1}, {"transcription_failed", 2}}, 3),
       {{WarningKind::downloadsFailed, "1 recording failed to download", WarningAction::syncNow, true}}},
      {"downloads failed, no counter",
       lastRunEnding(4, {}, 0),
       {{WarningKind::downloadsFailed, "0 recordings failed to download", WarningAction::syncNow, true}}},
      {"two downloads failed",
       lastRunEnding(4, {{"failed", 2}}, 2),
       {{WarningKind::downloadsFailed, "2 recordings failed to download", WarningAction::syncNow, true}}},
      {"unknown exit code", lastRunEnding(7), {}},
      {"transcription incomplete", lastRunEnding(6), {}},
      {"no last run", [](Snapshot& s, Settings&) { s.lastRun.reset(); }, {}},
      {"no ElevenLabs key",
       [](Snapshot& s, Settings&) { s.modelKeys.erase(ModelProvider::elevenlabs); },
       {{WarningKind::noAPIKey, "No ElevenLabs API key", A, false, ModelProvider::elevenlabs}}},
      {"key rejected",
       [](Snapshot& s, Settings&) { s.pause = Pause::key; },
       {{WarningKind::keyRejected, "ElevenLabs rejected the API key", WarningAction::changeKey, true,
         ModelProvider::elevenlabs}}},
      {"quota, one waiting",
       [](Snapshot& s, Settings&) {
         s.pause = Pause::quota;
         s.archive.waiting = 1;
         // A balance of 0 would be a low balance as well, but under the quota pause only the pause
         // is reported, so the user is not told twice.
         s.balance->hours = 0;
       },
       {{WarningKind::quotaPaused,
         "Transcription stopped: the ElevenLabs balance is used up. 1 recording is waiting",
         WarningAction::retry, true}}},
      {"quota, none waiting",
       [](Snapshot& s, Settings&) { s.pause = Pause::quota; },
       {{WarningKind::quotaPaused,
         "Transcription stopped: the ElevenLabs balance is used up. 0 recordings are waiting",
         WarningAction::retry, true}}},
      {"transcriptions failed",
       [](Snapshot& s, Settings&) { s.archive.failedTranscriptions = 2; },
       {{WarningKind::transcriptionsFailed, "Transcription failed for 2 recordings", WarningAction::retry,
         true}}},
      {"transcription off",
       [](Snapshot& s, Settings& settings) {
         // Failed transcriptions, a rejected key and a missing ElevenLabs key each give a warning
         // in the cases above. With transcription switched off all three stay silent.
         settings.transcription.enabled = false;
         s.archive.failedTranscriptions = 2;
         s.pause = Pause::key;
         s.modelKeys.clear();
       },
       {}},
      {"low balance",
       [](Snapshot& s, Settings&) { s.balance->hours = 1.5; },
       {{WarningKind::lowBalance, "ElevenLabs balance is low: about 1.5 hours left", WarningAction::none,
         true}}},
      {"balance exactly at the threshold", [](Snapshot& s, Settings&) { s.balance->hours = 2.0; }, {}},
      {"local engine with a key pause",
       [](Snapshot& s, Settings& settings) {
         // The pause came from a key, which the local engine does not use for transcription, so it
         // gives no warning while that engine is chosen.
         settings.transcription.engine = ModelProvider::local;
         s.pause = Pause::key;
       },
       {}},
      {"processing failed",
       [](Snapshot& s, Settings&) { s.archive.failedProcessing = 1; },
       {{WarningKind::processingFailed, "Cleanup or summary failed for 1 recording", WarningAction::retry,
         true}}},
      {"processing off",
       [](Snapshot& s, Settings& settings) {
         // The cleanup model is chosen and its provider has no key, which would give a warning if
         // processing were on. Switched off, it silences both the missing key and the failed
         // recording.
         settings.processing.enabled = false;
         settings.processing.cleanupModel = ModelChoice{ModelProvider::openai, "gpt"};
         s.archive.failedProcessing = 1;
         s.modelKeys.erase(ModelProvider::openai);
       },
       {}},
      {"one without audio",
       [](Snapshot& s, Settings&) { s.archive.withoutAudio = 1; },
       {{WarningKind::recordingsWithoutAudio, "1 recording has no audio yet", WarningAction::syncNow, true}}},
      {"three without audio",
       [](Snapshot& s, Settings&) { s.archive.withoutAudio = 3; },
       {{WarningKind::recordingsWithoutAudio, "3 recordings have no audio yet", WarningAction::syncNow,
         true}}},
      {"broken folder",
       [](Snapshot& s, Settings&) { s.archive.foldersWithoutManifest = 1; },
       {{WarningKind::archiveProblem, "The archive has a problem", WarningAction::diagnostics, true}}},
      {"archive unreadable",
       [](Snapshot& s, Settings&) { s.archive = ArchiveCounts::unreadableArchive(); },
       {{WarningKind::archiveProblem, "The archive has a problem", WarningAction::diagnostics, true}}},
      {"two folders of one recording",
       [](Snapshot& s, Settings&) {
         // An entry holds the id, the folder that is listed and the folder that is not. A single
         // entry is spelt out with both paths, so the user can see which folder is left out.
         s.archive.duplicates = {{"r1", "/a/2025/03/x", "/a/2025/03/x copy"}};
       },
       {{WarningKind::archiveProblem,
         "The archive has a problem: \u201C/a/2025/03/x\u201D and \u201C/a/2025/03/x copy\u201D hold the "
         "same "
         "recording; only \u201C/a/2025/03/x\u201D is listed",
         WarningAction::diagnostics, true}}},
      {"several folders of recordings held elsewhere",
       [](Snapshot& s, Settings&) {
         // From two entries on, the text gives only their number and names no path.
         s.archive.duplicates = {{"r1", "/a/x", "/a/x copy"}, {"r2", "/a/y", "/a/y-2"}};
       },
       {{WarningKind::archiveProblem,
         "The archive has a problem: 2 folders hold recordings other folders hold too and are not listed",
         WarningAction::diagnostics, true}}},
      {"protected location",
       [](Snapshot& s, Settings&) { s.protectedLocation = "Documents"; },
       {{WarningKind::protectedLocation, "The archive folder is in a protected location",
         WarningAction::openSettings, true}}},
      {"microphone refused",
       [](Snapshot& s, Settings&) { s.capturePermissions.microphone = PermissionState::denied; },
       {{WarningKind::microphoneRefused,
         "velmora may not use the microphone; allow it in the system settings, Privacy, Microphone",
         WarningAction::openPrivacySettings, true}}},
      {"system audio refused",
       [](Snapshot& s, Settings&) { s.capturePermissions.systemAudio = PermissionState::denied; },
       {{WarningKind::systemAudioRefused,
         "velmora may not record the sound of the computer; allow it in the system settings, Privacy, "
         "Microphone",
         WarningAction::openPrivacySettings, true}}},
      {"screen refused",
       [](Snapshot& s, Settings&) { s.capturePermissions.screen = PermissionState::denied; },
       {{WarningKind::screenRefused,
         "velmora may not record the screen; allow it when the system asks to share the screen",
         WarningAction::openPrivacySettings, false}}},
      {"permissions not asked", [](Snapshot& s, Settings&) { s.capturePermissions = {}; }, {}},
      {"notifications off",
       [](Snapshot& s, Settings&) { s.notificationsAllowed = false; },
       {{WarningKind::notificationsOff, "Notifications are turned off for velmora",
         WarningAction::openNotificationSettings, true}}},
      {"notifications unknown", [](Snapshot& s, Settings&) { s.notificationsAllowed.reset(); }, {}},
  };
  for (const auto& c : cases) {
    // Each case starts from a new healthy snapshot and default settings, so no fault carries over
    // to the next.
    auto snapshot = healthy();
    Settings settings;
    c.arrange(snapshot, settings);
    const auto list = warningsOf(snapshot, settings);
    EXPECT_EQ(list, c.expected) << c.name;
    EXPECT_EQ(needsAttention(list), needsAttention(c.expected)) << c.name;
  }
}

// The limit is three intervals and is reached, not passed: with 15 minutes a finish 45 minutes ago
// warns and one 44:59 ago does not. Intervals of 0 and -4 count as one minute, so their limit is 3
// minutes.
TEST(WarningsTest, NoRecentSyncAfterThreeIntervals) {
  struct Case {
    std::int64_t intervalMinutes;
    std::chrono::seconds sinceFinish;
    bool warned;
  };
  const Case cases[] = {
      {15, 45min, true},     {15, 45min - 1s, false}, {0, 3min, true},
      {0, 3min - 1s, false}, {-4, 3min, true},        {15, -1h, false},
  };
  for (const auto& c : cases) {
    auto snapshot = healthy();
    // An age of -1h puts the finish an hour ahead of `now`, as after a clock was set back; such a
    // run does not count as old.
    snapshot.lastRun->finishedAt = now - c.sinceFinish;
    Settings settings;
    settings.intervalMinutes = c.intervalMinutes;
    const auto list = warningsOf(snapshot, settings);
    EXPECT_EQ(list.size(), c.warned ? 1u : 0u) << c.intervalMinutes << " " << c.sinceFinish.count();
    if (c.warned) {
      // The text is built with the same function the warnings use, so this checks kind, action and
      // which time is named; the form of the time has its own test below.
      EXPECT_EQ(list[0], (Warning{WarningKind::noRecentSync,
                                  "No sync since " + localTimeText(now - c.sinceFinish, now, zone),
                                  WarningAction::syncNow, true}));
    }
  }
}

TEST(WarningsTest, AMissingKeyIsReportedOnceAndBeforeThePausesOfEachProvider) {
  auto snapshot = healthy();
  Settings settings;
  // One provider serves both the transcription and the cleanup. Its missing key is reported once,
  // in the words for the transcription, and not again for the selected model.
  settings.transcription.engine = ModelProvider::openai;
  settings.processing.cleanupModel = ModelChoice{ModelProvider::openai, "gpt"};
  snapshot.modelKeys.erase(ModelProvider::openai);
  EXPECT_EQ(warningsOf(snapshot, settings), (std::vector<Warning>{{WarningKind::noAPIKey, "No OpenAI API key",
                                                                   A, false, ModelProvider::openai}}));

  // ElevenLabs keyed; Anthropic chosen twice without a key.
  settings.transcription.engine = ModelProvider::elevenlabs;
  // The OpenAI key is still missing here but no longer needed, so it is not mentioned. Anthropic
  // serves both cleanup and summary and is named once.
  settings.processing.cleanupModel = ModelChoice{ModelProvider::anthropic, "claude"};
  settings.processing.summaryModel = ModelChoice{ModelProvider::anthropic, "claude-big"};
  snapshot.modelKeys.erase(ModelProvider::anthropic);
  EXPECT_EQ(warningsOf(snapshot, settings),
            (std::vector<Warning>{{WarningKind::noModelKey, "No Anthropic API key for the selected model", A,
                                   false, ModelProvider::anthropic}}));

  // The keys first, then each provider's pause beside its server.
  settings.processing.cleanupModel = ModelChoice{ModelProvider::local, "qwen"};
  settings.processing.summaryModel = ModelChoice{ModelProvider::openrouter, "mix"};
  // A key that is stored but cannot be read is reported in the same words as a missing one.
  snapshot.modelKeys[ModelProvider::openrouter] = KeyPresence::unreadable;
  // The local provider needs no stored key and so has no missing-key warning, yet a server of its
  // own can still reject it, which is reported as for the others.
  snapshot.processingPaused = {{ModelProvider::openrouter, Pause::quota}, {ModelProvider::local, Pause::key}};
  // The address goes into the text in brackets. This warning follows the pause of the same
  // provider, so what concerns one provider stands together.
  snapshot.modelServersNotRunning = {{ModelProvider::local, "localhost:1234"}};
  EXPECT_EQ(warningsOf(snapshot, settings),
            (std::vector<Warning>{
                {WarningKind::noModelKey, "No OpenRouter API key for the selected model", A, false,
                 ModelProvider::openrouter},
                {WarningKind::modelQuotaPaused, "Cleanup stopped: the OpenRouter balance is used up",
                 WarningAction::retry, true, ModelProvider::openrouter},
                {WarningKind::modelKeyRejected, "Local rejected the API key", WarningAction::changeKey, true,
                 ModelProvider::local},
                {WarningKind::modelServerNotRunning, "The local model server is not running (localhost:1234)",
                 WarningAction::openSettings, false, ModelProvider::local},
            }));
}

// At most one warning is given, and the first that applies wins: a model the app does not know,
// then files that are missing or incomplete, then a failed load. The first case has complete files
// and a failed load and is still reported as unknown.
TEST(WarningsTest, TheSpeechModelOfTheLocalEngine) {
  using State = SpeechModelFiles::State;
  struct Case {
    bool known;
    State state;
    // Matters only for a known model whose files are complete; with missing files the download is
    // asked for instead, even if a load failed too.
    bool loadFailed;
    std::optional<Warning> expected;
  };
  const Case cases[] = {
      {false, State::ready(), true,
       Warning{WarningKind::speechModelUnknown, "The speech model is not one this app can download",
               WarningAction::openSettings, true}},
      {true, State::incomplete(2), false,
       Warning{WarningKind::speechModelMissing, "The speech model download is incomplete",
               WarningAction::downloadSpeechModel, true}},
      {true, State::notDownloaded(), true,
       Warning{WarningKind::speechModelMissing, "The speech model is not downloaded",
               WarningAction::downloadSpeechModel, true}},
      {true, State::ready(), true,
       Warning{WarningKind::speechModelUnloadable, "The speech model could not be loaded",
               WarningAction::openSettings, true}},
      {true, State::ready(), false, std::nullopt},
  };
  Settings settings;
  settings.transcription.engine = ModelProvider::local;
  for (const auto& c : cases) {
    auto snapshot = healthy();
    snapshot.speechModel = SpeechModelStatus::make("model", c.known, c.state, std::nullopt);
    snapshot.speechModelLoadFailed = c.loadFailed;
    const auto list = warningsOf(snapshot, settings);
    EXPECT_EQ(list, c.expected ? std::vector<Warning>{*c.expected} : std::vector<Warning>{})
        << c.state.text();
  }
  // Another engine does not look at the model.
  settings.transcription.engine = ModelProvider::openai;
  auto snapshot = healthy();
  // Unknown and not downloaded, which would give a warning with the local engine.
  snapshot.speechModel = SpeechModelStatus::make("model", false, State::notDownloaded(), std::nullopt);
  EXPECT_TRUE(warningsOf(snapshot, settings).empty());
}

TEST(WarningsTest, StorageWarnings) {
  struct Case {
    const char* name;
    // Gets the storage status and the snapshot apart, since some of these warnings come from the
    // counters of the last run and not from the storage.
    std::function<void(StorageStatus&, Snapshot&)> arrange;
    std::vector<WarningKind> expected;
  };
  // A success exactly 24 hours ago counts as unreachable, one second less does not. A storage that
  // never succeeded gives no warning, as there is no time to name.
  const Case cases[] = {
      {"healthy", [](StorageStatus&, Snapshot&) {}, {}},
      {"key rejected long ago",
       [](StorageStatus& s, Snapshot&) {
         s.paused = StoragePause::key;
         // Ten days without success would also mean unreachable, but while the storage is paused
         // only the reason for the pause is reported.
         s.lastSuccessAt = now - 240h;
       },
       {WarningKind::storageKeyRejected}},
      {"unusable",
       [](StorageStatus& s, Snapshot&) { s.paused = StoragePause::foreignPrefix; },
       {WarningKind::storageUnusable}},
      {"a day without success",
       [](StorageStatus& s, Snapshot&) { s.lastSuccessAt = now - 24h; },
       {WarningKind::storageUnreachable}},
      {"almost a day", [](StorageStatus& s, Snapshot&) { s.lastSuccessAt = now - 24h + 1s; }, {}},
      {"never succeeded", [](StorageStatus& s, Snapshot&) { s.lastSuccessAt.reset(); }, {}},
      {"everything",
       [](StorageStatus& s, Snapshot& snapshot) {
         s.paused = StoragePause::unknownSchema;
         s.failed = 2;
         s.inboxRefused = 1;
         // Deletions held back are known from the last run alone, so this goes into the snapshot's
         // counters. The warning comes between the failed copies and the refused inbox files.
         snapshot.lastRun->counts["storage_held_back"] = 4;
       },
       {WarningKind::storageUnusable, WarningKind::storageFailed, WarningKind::storageDeletionsHeldBack,
        WarningKind::storageInboxRefused}},
      {"a state file repaired",
       [](StorageStatus&, Snapshot& snapshot) { snapshot.lastRun->counts["storage_state_repaired"] = 1; },
       {WarningKind::storageStateRepaired}},
  };
  for (const auto& c : cases) {
    auto snapshot = healthy();
    StorageStatus storage;
    // An hour since the last success is the healthy state; each case departs from it.
    storage.lastSuccessAt = now - 1h;
    c.arrange(storage, snapshot);
    // Set only after `arrange`, because the snapshot takes a copy and later changes to `storage`
    // would not reach it.
    snapshot.storage = storage;
    EXPECT_EQ(kindsOf(warningsOf(snapshot)), c.expected) << c.name;
  }
  // The table compares only kinds, so the full warnings are checked here, with singular and
  // plural: "1 recording" against "3 files".
  auto snapshot = healthy();
  snapshot.storage = StorageStatus{};
  snapshot.storage->failed = 1;
  snapshot.storage->inboxRefused = 3;
  // More than two days back, so the text names day and month besides the time.
  snapshot.storage->lastSuccessAt = at("2025-06-08T09:05:00Z");
  EXPECT_EQ(warningsOf(snapshot),
            (std::vector<Warning>{
                {WarningKind::storageUnreachable, "The storage has not been reached since 8 Jun 09:05",
                 WarningAction::syncNow, true},
                {WarningKind::storageFailed, "1 recording could not be copied to the storage",
                 WarningAction::syncNow, true},
                {WarningKind::storageInboxRefused, "3 files in the storage's inbox could not be imported",
                 WarningAction::diagnostics, true},
            }));
}

// Sets off warnings from each area in one snapshot, to fix their order and to show which ones
// stand side by side.
TEST(WarningsTest, EverythingAtOnceKeepsTheOrderOfTheSteps) {
  auto snapshot = healthy();
  Settings settings;
  settings.processing.cleanupModel = ModelChoice{ModelProvider::anthropic, "claude"};
  snapshot.session = SessionState::expired(now);
  // One run gives three warnings: its exit code the failed download, its finish an hour ago the
  // missing sync, and its second counter the deletions held back, which appear further down among
  // the storage warnings.
  snapshot.lastRun = LastRunInfo{now - 2h, now - 1h, 4, {{"failed", 1}, {"storage_held_back", 1}}, 1};
  // Removes the keys of ElevenLabs and Anthropic together, so both forms of the missing-key
  // warning come, each in the part of the list it belongs to.
  snapshot.modelKeys.clear();
  // A missing key does not hide the rejected one: both are listed. A pause for the key also leaves
  // the low balance to be reported, unlike a quota pause.
  snapshot.pause = Pause::key;
  snapshot.archive.failedTranscriptions = 1;
  snapshot.balance->hours = 0.2;
  snapshot.processingPaused = {{ModelProvider::anthropic, Pause::quota}};
  snapshot.archive.failedProcessing = 1;
  snapshot.storage = StorageStatus{};
  // The new status has no last success, and the pause is the one storage warning besides the
  // deletions held back.
  snapshot.storage->paused = StoragePause::key;
  snapshot.archive.withoutAudio = 1;
  snapshot.archive.foldersWithoutManifest = 1;
  snapshot.protectedLocation = "Desktop";
  snapshot.capturePermissions = {PermissionState::denied, PermissionState::denied, PermissionState::denied};
  snapshot.notificationsAllowed = false;
  const auto list = warningsOf(snapshot, settings);
  // The list runs from the login and the sync through transcription, processing and storage to the
  // archive, then to the permissions and notifications. A new warning has to be given its place
  // here.
  EXPECT_EQ(kindsOf(list), (std::vector<WarningKind>{
                               WarningKind::sessionExpired,
                               WarningKind::downloadsFailed,
                               WarningKind::noRecentSync,
                               WarningKind::noAPIKey,
                               WarningKind::keyRejected,
                               WarningKind::transcriptionsFailed,
                               WarningKind::lowBalance,
                               WarningKind::noModelKey,
                               WarningKind::modelQuotaPaused,
                               WarningKind::processingFailed,
                               WarningKind::storageKeyRejected,
                               WarningKind::storageDeletionsHeldBack,
                               WarningKind::recordingsWithoutAudio,
                               WarningKind::archiveProblem,
                               WarningKind::protectedLocation,
                               WarningKind::microphoneRefused,
                               WarningKind::systemAudioRefused,
                               WarningKind::screenRefused,
                               WarningKind::notificationsOff,
                           }));
  // `insert` reports false for an id already in the set, so two warnings of this list with the
  // same id would fail, and the message gives the number of the kind.
  std::set<Warning::ID> ids;
  for (const auto& warning : list) EXPECT_TRUE(ids.insert(warning.id()).second) << rawValue(warning.kind);
}

TEST(WarningKindTest, RawValuesAndPermissions) {
  // The list of kinds must follow their raw values from 0 without gaps. The loop uses each number
  // as an index and checks the conversion in both directions.
  const auto kinds = allWarningKinds();
  for (int raw = 0; raw < warningKindCount; ++raw) {
    EXPECT_EQ(rawValue(kinds[static_cast<std::size_t>(raw)]), raw);
    EXPECT_EQ(warningKindFromRawValue(raw), kinds[static_cast<std::size_t>(raw)]);
  }
  // These two numbers are written out, so a kind inserted before them, which would shift the
  // values and still pass the loop, fails here.
  EXPECT_EQ(rawValue(WarningKind::notificationsOff), 31);
  EXPECT_EQ(rawValue(WarningKind::storageStateRepaired), 32);
  // 33 and -1 lie just outside the range on either side and give no kind instead of a wrong one.
  EXPECT_EQ(warningKindFromRawValue(33), std::nullopt);
  EXPECT_EQ(warningKindFromRawValue(-1), std::nullopt);
  EXPECT_EQ(permission(WarningKind::microphoneRefused), CapturePermission::microphone);
  EXPECT_EQ(permission(WarningKind::systemAudioRefused), CapturePermission::systemAudio);
  EXPECT_EQ(permission(WarningKind::screenRefused), CapturePermission::screen);
  // Notifications are also allowed or refused by the system, but they are not a capture
  // permission, so there is none to name.
  EXPECT_EQ(permission(WarningKind::notificationsOff), std::nullopt);
}

// Day boundaries are those of the zone's calendar, daylight-saving changes included.
TEST(LocalTimeTextTest, SameLocalDayGivesTheTimeOtherwiseDayAndMonth) {
  struct Case {
    const char* zone;
    // Both times are given in UTC, while the text and the comparison of days use the zone of the
    // case.
    const char* time;
    const char* now;
    const char* text;
  };
  // Calendar days are compared, not ages: 23:59 and the midnight one minute later differ, while
  // 09:05 and 23:59:59 are the same day. The day of the month has no leading zero, the hour has
  // one, and the year is not shown. In New York 04:59 UTC on 3 November is still 23:59 on the 2nd,
  // and a minute later the date appears.
  const Case cases[] = {
      {"UTC", "2025-06-10T09:05:00Z", "2025-06-10T23:59:59Z", "09:05"},
      {"UTC", "2025-06-10T23:59:00Z", "2025-06-11T00:00:00Z", "10 Jun 23:59"},
      {"UTC", "2025-04-05T09:07:00Z", "2025-06-11T00:00:00Z", "5 Apr 09:07"},
      // Berlin springs forward on 30 March at 02:00: 01:30 CET, then 03:30 CEST.
      {"Europe/Berlin", "2025-03-30T00:30:00Z", "2025-03-30T21:59:00Z", "01:30"},
      {"Europe/Berlin", "2025-03-30T01:30:00Z", "2025-03-30T21:59:00Z", "03:30"},
      // 22:00 UTC is already the 31st in Berlin, while still the 30th in UTC.
      {"Europe/Berlin", "2025-03-30T21:00:00Z", "2025-03-30T22:00:00Z", "30 Mar 23:00"},
      // New York falls back on 2 November: 01:30 happens twice, both that day.
      {"America/New_York", "2025-11-02T05:30:00Z", "2025-11-03T04:59:00Z", "01:30"},
      {"America/New_York", "2025-11-02T06:30:00Z", "2025-11-03T04:59:00Z", "01:30"},
      {"America/New_York", "2025-11-02T06:30:00Z", "2025-11-03T05:00:00Z", "2 Nov 01:30"},
      // The same wall-clock date a year apart is another day.
      {"UTC", "2024-06-10T09:05:00Z", "2025-06-10T10:00:00Z", "10 Jun 09:05"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(localTimeText(at(c.time), at(c.now), c.zone), c.text) << c.zone << " " << c.time;
}

} // namespace
} // namespace velmora
