#include "core/settings/AppState.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/SerdeJSON.h"
#include "support/DamagedJson.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

using enum ModelProvider;

Timestamp at(const char* text) { return *Timestamp::fromRfc3339(text); }
AppState decode(std::string_view json) { return SerdeJSON::decode<AppState>(json); }
std::string encode(const AppState& state) { return SerdeJSON::encodePretty(state); }

TEST(AppStateTest, DefaultStateHasThreeKeysAndNoFinalLineFeed) {
  EXPECT_EQ(encode(AppState()), R"({
  "last_run": null,
  "auth_notification_sent": false,
  "transcription": {
    "paused": null,
    "paused_at": null,
    "last_probe_at": null,
    "pause_alert_shown": false,
    "low_credit_warned": false,
    "failures_alerted": [],
    "balance": null,
    "retranscribe": []
  }
})");
}

// A state with every group away from its defaults.
AppState fullState() {
  AppState state;
  state.lastRun = RunSummary{at("2025-03-01T10:00:00Z"),
                             at("2025-03-01T10:05:00.5Z"),
                             {{"transcribed", 2}, {"downloaded", 3}},
                             {{"rec1", "timed out"}},
                             4,
                             "sync finished with 1 failed recording(s)"};
  state.authNotificationSent = true;
  state.transcription.pause(Pause::quota, at("2025-03-01T09:00:00Z"));
  state.transcription.balance = BalanceSnapshot{1.5, at("2025-03-01T09:00:00Z"), std::nullopt};
  state.transcription.retranscribe = {"b", "a"};
  state.transcription.speakerNamesSHA256 = "abc";
  state.processing.pause(openrouter, Pause::key);
  state.processing.pause(anthropic, Pause::quota);
  state.processing.markNotified(openrouter);
  state.deleted = {{"zeta", at("2025-01-01T00:00:00Z")}, {"alpha", at("2025-01-02T00:00:00Z")}};
  state.storage.pause(StoragePause::noBucket);
  return state;
}

TEST(AppStateTest, FullStateIsWrittenInOrderAndReadsBack) {
  const auto state = fullState();

  EXPECT_EQ(
      SerdeJSON::encodeCompact(state),
      R"j({"last_run":{"started_at":"2025-03-01T10:00:00Z","finished_at":"2025-03-01T10:05:00.5Z",)j"
      R"j("counts":{"downloaded":3,"transcribed":2},"failures":[{"id":"rec1","error":"timed out"}],)j"
      R"j("exit_code":4,"error":"sync finished with 1 failed recording(s)"},"auth_notification_sent":true,)j"
      R"j("transcription":{"paused":"quota","paused_at":"2025-03-01T09:00:00Z",)j"
      R"j("last_probe_at":"2025-03-01T09:00:00Z","pause_alert_shown":false,"low_credit_warned":false,)j"
      R"j("failures_alerted":[],"balance":{"hours":1.5,"checked_at":"2025-03-01T09:00:00Z","resets_at":null},)j"
      R"j("retranscribe":["b","a"],"speaker_names_sha256":"abc"},)j"
      R"j("processing":{"paused":{"anthropic":"quota","openrouter":"key"},"pause_notified":["openrouter"]},)j"
      R"j("deleted":{"alpha":"2025-01-02T00:00:00Z","zeta":"2025-01-01T00:00:00Z"},)j"
      R"j("storage":{"paused":"no_bucket","pause_notified":false,"failures_alerted":[],"last_success_at":null}})j");
  EXPECT_EQ(decode(encode(state)), state);
}

TEST(AppStateTest, GroupsAtTheirDefaultsAreLeftOut) {
  AppState state;
  state.storage.pauseNotified = true;
  EXPECT_NE(encode(state).find("\"storage\""), std::string::npos);
  state.storage = StorageState();
  state.storage.lastSuccessAt = at("2025-01-01T00:00:00Z");
  EXPECT_NE(encode(state).find("\"storage\""), std::string::npos);

  AppState notified;
  notified.processing.markNotified(openai);
  EXPECT_NE(
      SerdeJSON::encodeCompact(notified).find(R"("processing":{"paused":{},"pause_notified":["openai"]})"),
      std::string::npos);
}

TEST(AppStateTest, RunSummaryErrorKeyOnlyWhenThereIsAnError) {
  RunSummary summary{at("2025-01-01T00:00:00Z"), at("2025-01-01T00:00:01Z"), {}, {}, 0, std::nullopt};
  EXPECT_EQ(SerdeJSON::encodeCompact(summary),
            R"({"started_at":"2025-01-01T00:00:00Z","finished_at":"2025-01-01T00:00:01Z","counts":{},)"
            R"("failures":[],"exit_code":0})");
}

TEST(AppStateTest, EmptyAndUnknownContentReadsAsTheDefaultState) {
  EXPECT_EQ(decode("{}"), AppState());
  auto state = decode(R"({"future": 1, "transcription": {"future": true}, "last_run": null})");
  EXPECT_EQ(state, AppState());
  EXPECT_EQ(encode(state).find("future"), std::string::npos);
}

TEST(AppStateTest, LenientMembersDropWhatTheyDoNotKnow) {
  auto state = decode(R"({
    "processing": {"paused": {"openai": "quota", "nobody": "key", "anthropic": "tired"},
                   "pause_notified": ["local", "openai", "local", "nobody"]},
    "storage": {"paused": "on_strike"}
  })");
  EXPECT_EQ(state.processing.paused, (std::map<ModelProvider, Pause>{{openai, Pause::quota}}));
  EXPECT_EQ(state.processing.pauseNotified, (std::vector{local, openai}));
  EXPECT_EQ(state.storage, StorageState());
  EXPECT_EQ(encode(state).find("\"storage\""), std::string::npos);
}

TEST(AppStateTest, StrictMembersMakeTheFileUnreadable) {
  const char* unreadable[] = {
      "",
      "[]",
      R"({"transcription": {"paused": "tired"}})",
      R"({"auth_notification_sent": "yes"})",
      R"({"processing": {"paused": {"openai": 1}}})",
      R"({"processing": {"pause_notified": [1]}})",
      R"({"storage": {"paused": 5}})",
      R"({"deleted": {"a": "yesterday"}})",
      R"({"deleted": {"a": "2025-01-01T00:00:00"}})",
      R"({"transcription": {"balance": {"checked_at": "2025-01-01T00:00:00Z"}}})",
      R"({"last_run": {"started_at": "2025-01-01T00:00:00Z", "finished_at": "2025-01-01T00:00:00Z",
                       "counts": {}, "failures": [], "exit_code": 300}})",
      R"({"last_run": {"started_at": "2025-01-01T00:00:00Z", "finished_at": "2025-01-01T00:00:00Z",
                       "counts": {}, "failures": [], "exit_code": -1}})",
      R"({"last_run": {"started_at": "2025-01-01T00:00:00Z", "finished_at": "2025-01-01T00:00:00Z",
                       "counts": {"a": 1.5}, "failures": [], "exit_code": 0}})",
      R"({"last_run": {"started_at": "2025-01-01T00:00:00Z", "finished_at": "2025-01-01T00:00:00Z",
                       "counts": {}, "failures": [{"id": "a"}], "exit_code": 0}})",
      R"({"last_run": {"started_at": "2025-01-01T00:00:00Z", "counts": {}, "failures": [], "exit_code": 0}})",
  };
  for (const char* json : unreadable) EXPECT_THROW(decode(json), DecodingError) << json;
}

TEST(AppStateTest, DamagedStatesAreRefusedOrReadAsTheyStand) {
  test::expectDamagedCopiesDecodeOrFail<AppState>({encode(fullState())});
}

TEST(AppStateTest, OutcomeOfTheLastRun) {
  auto withExitCode = [](int code) {
    return decode(
        R"({"last_run": {"started_at": "2025-01-01T00:00:00Z", "finished_at": "2025-01-01T00:00:00Z",
                     "counts": {}, "failures": [], "exit_code": )" +
        std::to_string(code) + "}}");
  };
  EXPECT_EQ(withExitCode(6).lastRun->outcome(), Outcome::transcriptionIncomplete);
  EXPECT_EQ(withExitCode(9).lastRun->outcome(), std::nullopt);
  EXPECT_EQ(withExitCode(255).lastRun->exitCode, 255);
}

TEST(AppStateTest, ABalanceWithoutFiniteHoursIsNotWritten) {
  AppState state;
  state.transcription.balance =
      BalanceSnapshot{std::numeric_limits<double>::infinity(), at("2025-01-01T00:00:00Z")};
  auto json = encode(state);
  EXPECT_NE(json.find(R"("balance": null)"), std::string::npos);
  EXPECT_NO_THROW(decode(json));
}

TEST(TranscriptionStateTest, PauseAndResume) {
  TranscriptionState state;
  auto t1 = at("2025-01-01T01:00:00Z"), t2 = at("2025-01-01T02:00:00Z"), t3 = at("2025-01-01T03:00:00Z");
  state.pause(Pause::quota, t1);
  state.pauseAlertShown = true;
  state.pause(Pause::quota, t2);
  EXPECT_EQ(state.paused, Pause::quota);
  EXPECT_EQ(state.pausedAt, t1);
  EXPECT_EQ(state.lastProbeAt, t2);
  EXPECT_TRUE(state.pauseAlertShown);

  state.pause(Pause::key, t3);
  EXPECT_EQ(state.paused, Pause::key);
  EXPECT_EQ(state.pausedAt, t3);
  EXPECT_FALSE(state.pauseAlertShown);
  EXPECT_EQ(state.lastProbeAt, t2);

  state.lowCreditWarned = true;
  state.failuresAlerted = {"x"};
  state.resume();
  EXPECT_EQ(state.paused, std::nullopt);
  EXPECT_EQ(state.pausedAt, std::nullopt);
  EXPECT_EQ(state.lastProbeAt, std::nullopt);
  EXPECT_FALSE(state.pauseAlertShown);
  EXPECT_TRUE(state.lowCreditWarned);
  EXPECT_EQ(state.failuresAlerted, std::vector<std::string>{"x"});
}

TEST(TranscriptionStateTest, RetranscribeQueueHoldsEachIdOnce) {
  TranscriptionState state;
  state.retranscribe = {"b"};
  state.enqueueRetranscribe({"a", "b", "a"});
  EXPECT_EQ(state.retranscribe, (std::vector<std::string>{"b", "a"}));
}

TEST(TranscriptionStateTest, FailedRemoteDeletionsAreKeptOnlyWhileThereAreAny) {
  TranscriptionState state;
  state.queueRemoteDeletion({"rec-1", "tr_1"});
  state.queueRemoteDeletion({"rec-2", "tr_2"});
  state.queueRemoteDeletion({"rec-1", "tr_1"});
  EXPECT_EQ(state.pendingRemoteDeletions,
            (std::vector<RemoteDeletion>{{"rec-1", "tr_1"}, {"rec-2", "tr_2"}}));

  const auto json = SerdeJSON::encodeCompact(state);
  EXPECT_NE(json.find(R"("pending_remote_deletions":[{"recording_id":"rec-1","transcription_id":"tr_1"},)"
                      R"({"recording_id":"rec-2","transcription_id":"tr_2"}])"),
            std::string::npos);
  EXPECT_EQ(SerdeJSON::decode<TranscriptionState>(json), state);
  EXPECT_EQ(SerdeJSON::encodeCompact(TranscriptionState()).find("pending"), std::string::npos);
}

TEST(ProcessingStateTest, PausesPerProvider) {
  ProcessingState state;
  state.pause(openai, Pause::quota);
  state.markNotified(openai);
  state.markNotified(openai);
  EXPECT_EQ(state.pauseNotified, std::vector{openai});
  auto before = state;
  state.pause(openai, Pause::quota);
  EXPECT_EQ(state, before);

  state.pause(openai, Pause::key);
  EXPECT_EQ(state.paused.at(openai), Pause::key);
  EXPECT_TRUE(state.pauseNotified.empty());

  state.markNotified(openai);
  state.pause(local, Pause::quota);
  state.resume(openai);
  EXPECT_EQ(state.paused, (std::map<ModelProvider, Pause>{{local, Pause::quota}}));
  EXPECT_TRUE(state.pauseNotified.empty());
  EXPECT_FALSE(state.isEmpty());
  state.resume(local);
  EXPECT_TRUE(state.isEmpty());
}

TEST(StorageStateTest, PauseAndResume) {
  StorageState state;
  state.failuresAlerted = {"r"};
  state.pause(StoragePause::key);
  state.pauseNotified = true;
  state.pause(StoragePause::key);
  EXPECT_TRUE(state.pauseNotified);
  state.pause(StoragePause::unknownSchema);
  EXPECT_EQ(state.paused, StoragePause::unknownSchema);
  EXPECT_FALSE(state.pauseNotified);
  state.pauseNotified = true;
  state.resume();
  EXPECT_EQ(state.paused, std::nullopt);
  EXPECT_FALSE(state.pauseNotified);
  EXPECT_EQ(state.failuresAlerted, std::vector<std::string>{"r"});
  EXPECT_FALSE(state.isEmpty());
}

TEST(PauseTest, RawTexts) {
  EXPECT_EQ(pauseFromRawValue("quota"), Pause::quota);
  EXPECT_EQ(pauseFromRawValue("Quota"), std::nullopt);
  for (StoragePause pause : allStoragePauses) EXPECT_EQ(storagePauseFromRawValue(rawValue(pause)), pause);
  EXPECT_EQ(rawValue(StoragePause::foreignPrefix), "foreign_prefix");
  EXPECT_EQ(storagePauseFromRawValue("noBucket"), std::nullopt);
}

} // namespace
} // namespace velmora
