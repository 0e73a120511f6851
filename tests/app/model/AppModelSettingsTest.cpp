/*
 * Exercises the parts of the app model behind the settings pane: saving settings, the login item,
 * the lists of models a provider offers, jobs that check and store keys, and the settings draft
 * that travels to the views and back. Two fake HTTP services play the model providers; the local
 * one is reached through the settings file, the OpenAI one through an environment variable. A test
 * prepares files, keys and state first and then starts the model, which picks them up at launch.
 * Results arrive through the Qt event loop, so the helpers spin it until a callback, a list state
 * or the end of a job is seen. Stored files are read back separately, so that memory and disk are
 * both checked.
 */
#include "AppModelFixture.h"

#include "core/models/ModelKeyStore.h"
#include "core/settings/StateStore.h"
#include "support/FakeElevenLabs.h"
#include "support/FakeModelService.h"
#include "support/LoopbackServer.h"

#include <gmock/gmock.h>

#include <QTest>

#include <atomic>

namespace velmora {
namespace {

using test::SlotJob;
using namespace std::string_literals;

// The OpenAI fake is set up to want this key as a bearer token and to answer 401 otherwise, which
// is how a test gets a refused key: it sends a different one.
constexpr const char* goodKey = "sk-proj-accepted-0123";
const ModelListKey localText{ModelProvider::local, ModelCapability::text};
const ModelListKey openaiText{ModelProvider::openai, ModelCapability::text};

// A local model server whose first listing waits until the test lets it go.
class HeldModelServer {
public:
  // The handler captures this and runs on the server's side while the test goes on, so it uses
  // release_ and served_ for as long as server_ lives.
  HeldModelServer()
      : server_([this](httplib::Server& server) {
          server.Get("/v1/models", [this](const httplib::Request&, httplib::Response& response) {
            // The old value of the atomic counter decides, so exactly one request is the first
            // even if two handlers run at once. Counting comes before the wait, which lets
            // served() == 1 tell the test that the held request has arrived.
            const bool first = served_++ == 0;
            // Only the first request may come here: a promise hands out its future once, and a
            // second get_future() would throw.
            if (first) release_.get_future().wait();
            // The answer depends on the order of arrival, not of release, so the held request
            // still says "old" when it is let go after "new" was sent.
            response.set_content(first ? R"({"data":[{"id":"old"}]})" : R"({"data":[{"id":"new"}]})",
                                 "application/json");
          });
        }) {}
  // Frees a handler that still waits, for instance after a failed assertion, before the members
  // and with them the server are destroyed.
  ~HeldModelServer() { letGo(); }

  std::string base() const { return server_.url(); }
  int served() const { return served_; }
  // May be called again, as the destructor does after a test has already let go: released_ keeps
  // set_value() from running twice, which would throw.
  void letGo() {
    if (released_) return;
    released_ = true;
    release_.set_value();
  }

private:
  // Declared before server_, so destroyed after it: members go in reverse order, and a running
  // handler needs the promise and the counter.
  std::promise<void> release_;
  bool released_ = false;
  std::atomic<int> served_ = 0;
  test::LoopbackServer server_;
};

// Each test gets its own pair of fake services and a settings file that points to the local one.
// The model is not started here, so a test can still change files or store keys before it calls
// settingsModel().
struct AppModelSettingsTest : test::AppModelFixture {
  test::FakeModelService openai;
  test::FakeModelService local;

  AppModelSettingsTest() {
    openai.requireCredential("Authorization", std::string("Bearer ") + goodKey,
                             {401, R"({"error":{"code":"invalid_api_key"}})", {}});
    openai.script("GET", "/v1/models", {{200, R"({"data":[{"id":"gpt-5"}]})", {}}});
    local.script("GET", "/v1/models", {{200, R"({"data":[{"id":"qwen"}]})", {}}});
    // The local address goes into the settings file rather than the environment, so a test can
    // change it by saving settings.
    writeSettings(R"({"processing":{"local_base":")" + local.base() + R"("}})");
  }

  void writeSettings(const std::string& json) const { test::writeFile(home() / "settings.json", json); }
  // Loads the configuration afresh from the folder, so a comparison with it shows what reached the
  // disk and not what the model holds in memory.
  Settings storedSettings() const { return Config::load(folder.path(), environment()).settings; }

  test::ComposedApp settingsModel(Environment more = {}) {
    // emplace() leaves an entry that is already there alone, so an address passed in by a test
    // wins over this one.
    more.emplace("VELMORA_OPENAI_API_BASE", openai.base());
    return startedModel(std::move(more));
  }

  // Runs a settings operation and waits for its answer.
  static std::optional<std::string> answerOf(const std::function<void(AppModel::SaveDone)>& call) {
    // The outer optional says whether an answer came, the inner one whether it was an error.
    // Success is an engaged outer value that holds nullopt; without an answer the outer one stays
    // empty and the result is "no answer", which can't be taken for success.
    std::optional<std::optional<std::string>> answer;
    call([&](const std::optional<std::string>& error) { answer = error; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    return answer.value_or("no answer");
  }

  // Returns a copy, or nullopt when the model has no entry for the key. Tests rely on that
  // difference: a dropped list has no entry at all, while a failed one has an entry of kind
  // failed.
  static std::optional<ModelListState> listOf(const AppModel& model, const ModelListKey& key) {
    const auto found = model.modelLists().find(key);
    if (found == model.modelLists().end()) return std::nullopt;
    return found->second;
  }

  // Succeeds at once if the list is already loaded, so after a reload it proves something only
  // together with a check of the contents.
  static bool loaded(const AppModel& model, const ModelListKey& key) {
    return QTest::qWaitFor(
        [&] {
          const auto list = listOf(model, key);
          return list && list->kind == ModelListState::Kind::loaded;
        },
        10000);
  }

  // Waits until no key job is under way: its report followed up, and the
  // end of the job, which comes by another way, seen too.
  static void keyJobEnded(const AppModel& model) {
    // The spy sees only signals sent after this point. Call this directly after starting the job,
    // without running the event loop in between, or the report may already be gone and the wait
    // runs out.
    QSignalSpy spy(&model, &AppModel::reportFollowedUp);
    ASSERT_TRUE(spy.wait(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.running(); }, 10000));
  }
};

TEST_F(AppModelSettingsTest, AnOlderDraftSavedLaterKeepsTheSpeakerNameAndStartAtLogin) {
  auto model = settingsModel();
  // The settings pane put its draft onto the settings it found when it opened.
  const auto whenOpened = model->config()->settings;
  SettingsDraft draft(whenOpened);
  // Only the interval differs from the settings found at opening; this is the one change the save
  // may carry over.
  draft.settings.intervalMinutes = 30;

  EXPECT_EQ(answerOf([&](auto done) { model->nameLibrarySpeaker("voice_anna", "Anna", done); }),
            std::nullopt);
  EXPECT_EQ(answerOf([&](auto done) { model->setStartAtLogin(true, done); }), std::nullopt);
  // The draft is applied to the old settings, which know neither Anna nor the login change.
  // Writing them out whole would undo both saves above, so the save has to bring in just what the
  // draft changed.
  EXPECT_EQ(answerOf([&](auto done) { model->saveSettings(draft.applied(whenOpened), done); }), std::nullopt);

  const auto stored = storedSettings();
  EXPECT_EQ(stored.intervalMinutes, 30);
  EXPECT_EQ(stored.transcription.speakerNames, (std::map<std::string, std::string>{{"voice_anna", "Anna"}}));
  EXPECT_TRUE(stored.startAtLogin);
  // By the time of the answer the model's own configuration must match the file too.
  EXPECT_EQ(model->config()->settings, stored);
}

TEST_F(AppModelSettingsTest, SavesMadeAtOnceEachKeepTheOthersChange) {
  auto model = settingsModel();
  auto settings = model->config()->settings;
  settings.intervalMinutes = 45;
  int answers = 0;
  // Shared by the three calls below, so the count reaches 3 only when each has answered, and an
  // error in one of them fails the test.
  const auto count = [&](const std::optional<std::string>& error) {
    EXPECT_EQ(error, std::nullopt);
    ++answers;
  };
  // None waits for the other: each reads the stored settings under one writer.
  model->saveSettings(settings, count);
  // These settings-changing calls follow without a turn of the event loop, so none can build on
  // the answer of another. The settings passed above hold no name for voice_bob, yet must not
  // erase it, whichever is written first.
  model->nameLibrarySpeaker("voice_bob", "Bob", count);
  model->setStartAtLogin(true, count);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 3; }, 10000));

  const auto stored = storedSettings();
  EXPECT_EQ(stored.intervalMinutes, 45);
  EXPECT_EQ(stored.transcription.speakerNames.at("voice_bob"), "Bob");
  EXPECT_TRUE(stored.startAtLogin);
}

TEST_F(AppModelSettingsTest, ARefusedSaveAnswersWithItsSentenceAndChangesNothing) {
  auto model = settingsModel();
  // A copy, not a reference, so that it still holds the old values if the model replaces its
  // configuration.
  const auto before = *model->config();
  const auto file = test::readFile(home() / "settings.json");
  auto settings = before.settings;
  // An interval of 0 is a value the save refuses.
  settings.intervalMinutes = 0;

  const auto error = answerOf([&](auto done) { model->saveSettings(settings, done); });
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->empty());
  // Compares the whole configuration, and below the raw text of the file, so even a rewrite with
  // the same meaning but another layout would show.
  EXPECT_EQ(*model->config(), before);
  EXPECT_EQ(test::readFile(home() / "settings.json"), file);
}

TEST_F(AppModelSettingsTest, WithoutACoordinatorSavesAnswerTheConfigurationErrorButTheLoginItemStillChanges) {
  // Text that is not JSON leaves the model without a usable configuration, and so without a
  // coordinator.
  writeSettings("{ not json");
  auto model = settingsModel();
  ASSERT_EQ(model->coordinator(), nullptr);

  EXPECT_EQ(answerOf([&](auto done) { model->saveSettings(Settings(), done); }), model->configError());
  // The login item belongs to the system, so it can change although there are no readable settings
  // to record it in.
  EXPECT_EQ(answerOf([&](auto done) { model->setStartAtLogin(true, done); }), std::nullopt);
  EXPECT_EQ(model->services().loginItemStatus(), LoginItem::Status::enabled);
  // The broken file stays byte for byte as it was; a save must not replace what the user may still
  // want to repair.
  EXPECT_EQ(test::readFile(home() / "settings.json"), "{ not json");

  // Without a coordinator both calls return without starting work: no list entry appears, not even
  // a loading one, and no provider is marked as having a key job.
  model->loadModels(localText, false);
  model->saveModelKey(ModelProvider::openai, goodKey);
  EXPECT_TRUE(model->modelLists().empty());
  EXPECT_EQ(model->modelKeyJobProvider(), std::nullopt);
}

TEST_F(AppModelSettingsTest, ALoginItemTheSystemRefusesLeavesTheSettingsAlone) {
  auto model = settingsModel();
  // The autostart folder cannot be made where a file stands.
  test::writeFile(folder / "config" / "autostart", "");
  const auto file = test::readFile(home() / "settings.json");

  EXPECT_EQ(answerOf([&](auto done) { model->setStartAtLogin(true, done); }),
            "The login item could not be changed");
  // The system's refusal must keep the setting from being stored; otherwise file and model would
  // claim a start at login that is not registered.
  EXPECT_EQ(test::readFile(home() / "settings.json"), file);
  EXPECT_FALSE(model->config()->settings.startAtLogin);
  EXPECT_EQ(model->services().loginItemStatus(), LoginItem::Status::notRegistered);
}

TEST_F(AppModelSettingsTest, OnlyAChangeOfTheSpeakerNamesRendersTheTranscriptsAgain) {
  auto model = settingsModel();
  std::vector<JobKind> started;
  // The signal comes when a job starts and when it ends. Recording only while running() has a
  // value leaves the starts.
  QObject::connect(model.get(), &AppModel::runningChanged, [&] {
    if (model->running()) started.push_back(*model->running());
  });
  const auto settings = model->config()->settings;

  // Saving equal settings comes first on purpose: had it started a job, that job would be in the
  // list as well and the comparison at the end would fail.
  EXPECT_EQ(answerOf([&](auto done) { model->saveSettings(settings, done); }), std::nullopt);
  EXPECT_EQ(answerOf([&](auto done) { model->nameLibrarySpeaker("voice_anna", "Anna", done); }),
            std::nullopt);
  // Waiting for a start as well as for idleness matters, since before the job begins the model is
  // idle too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !started.empty() && !model->running(); }, 10000));
  EXPECT_EQ(started, std::vector<JobKind>{JobKind::renderTranscripts});
}

TEST_F(AppModelSettingsTest, AListIsLoadedOnceAndAForcedLoadFetchesItAgain) {
  auto model = settingsModel();
  QSignalSpy changed(model.get(), &AppModel::modelListsChanged);
  model->loadModels(localText, false);
  // The loading state is set within the call itself, before the event loop runs, so a view can
  // show it at once.
  EXPECT_EQ(listOf(*model, localText), ModelListState::loading());
  ASSERT_TRUE(loaded(*model, localText));
  EXPECT_EQ(listOf(*model, localText), ModelListState::loaded({{"qwen"}}));

  // A list that is loaded stays as it is when the load isn't forced: no loading state in between
  // and no second request.
  model->loadModels(localText, false);
  EXPECT_EQ(listOf(*model, localText), ModelListState::loaded({{"qwen"}}));
  EXPECT_EQ(local.requests().size(), 1u);

  // Forget the signals of the first load, so that the count below belongs to the forced one alone.
  changed.clear();
  model->loadModels(localText, true);
  EXPECT_EQ(listOf(*model, localText), ModelListState::loading());
  EXPECT_EQ(changed.size(), 2); // dropped, then loading
  ASSERT_TRUE(loaded(*model, localText));
  EXPECT_EQ(local.requests().size(), 2u);

  // Views get a map keyed by provider and capability joined with a dot, with the kind of the list
  // as the text "state".
  EXPECT_EQ(model->modelListsForViews().value("local.text").toMap().value("state"), "loaded");
}

TEST_F(AppModelSettingsTest, AnOverTakenLoadNeverStoresItsAnswer) {
  // Both orders matter. If the older answer comes first it could be taken for the awaited one; if
  // it comes last it could overwrite the newer list.
  for (const bool olderAnswersFirst : {false, true}) {
    SCOPED_TRACE(olderAnswersFirst ? "older answer first" : "older answer last");
    HeldModelServer held;
    writeSettings(R"({"processing":{"local_base":")" + held.base() + R"("}})");
    auto model = settingsModel();
    model->loadModels(localText, false);
    // The first request must have reached the server before the second load starts, or the forced
    // load could be the one that is held and answered with "old".
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.served() == 1; }, 10000));
    model->loadModels(localText, true);

    if (olderAnswersFirst) {
      held.letGo();
      // Had the older answer been stored, this wait could end on it, and the comparison below
      // would find "old".
      ASSERT_TRUE(loaded(*model, localText));
    } else {
      ASSERT_TRUE(loaded(*model, localText));
      held.letGo();
      // Nothing signals that an answer was thrown away, so this gives the late one time to arrive
      // and do harm before the list is checked.
      QTest::qWait(200);
    }
    EXPECT_EQ(listOf(*model, localText), ModelListState::loaded({{"new"}}));
  }
}

TEST_F(AppModelSettingsTest, FailedListsShowThePickerTextAndAreTriedAgain) {
  test::FakeModelService stopped;
  const auto address = stopped.base();
  // The fake service is a temporary that is gone when this statement ends, so its address no
  // longer answers once the lists are loaded. The environment entry takes precedence over the
  // running service named in the settings file.
  auto model = settingsModel({{"VELMORA_LOCAL_API_BASE", test::FakeModelService().base()}});
  model->loadModels(localText, false);
  model->loadModels(openaiText, false);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto a = listOf(*model, localText);
        const auto b = listOf(*model, openaiText);
        // Both lists must have failed before their texts are read, as the two loads run
        // independently.
        return a && b && a->kind == ModelListState::Kind::failed && b->kind == ModelListState::Kind::failed;
      },
      10000));
  EXPECT_EQ(listOf(*model, localText)->failure, "The server is not running");
  // Here the server runs but no accepted key is stored yet, so the text differs from that of a
  // server that can't be reached.
  EXPECT_EQ(listOf(*model, openaiText)->failure, "Could not load the models");

  // Stored directly, past the model, so no key job runs that would drop the list; the next load
  // has to find the key by itself.
  ModelKeyStore(*model->config()).save(APIKey::parse(goodKey), ModelProvider::openai);
  // Not forced, yet it asks again: a failed list, unlike a loaded one, does not count as already
  // fetched.
  model->loadModels(openaiText, false);
  ASSERT_TRUE(loaded(*model, openaiText));
  EXPECT_EQ(listOf(*model, openaiText), ModelListState::loaded({{"gpt-5"}}));
}

TEST_F(AppModelSettingsTest, ANewLocalAddressReloadsTheOpenLocalListsOnly) {
  // The key is in place before the model starts, so the first OpenAI load succeeds.
  ModelKeyStore(Config::load(folder.path(), environment()))
      .save(APIKey::parse(goodKey), ModelProvider::openai);
  auto model = settingsModel();
  model->loadModels(localText, false);
  model->loadModels(openaiText, false);
  ASSERT_TRUE(loaded(*model, localText));
  ASSERT_TRUE(loaded(*model, openaiText));

  test::FakeModelService moved;
  moved.script("GET", "/v1/models", {{200, R"({"data":[{"id":"moved"}]})", {}}});
  auto settings = model->config()->settings;
  // Only the address of the local provider changes, which makes its lists stale and leaves those
  // of OpenAI valid.
  settings.processing.localBase = moved.base();
  EXPECT_EQ(answerOf([&](auto done) { model->saveSettings(settings, done); }), std::nullopt);

  // If the old list were still there, this would return at once and the next line would find
  // "qwen" instead of "moved".
  ASSERT_TRUE(loaded(*model, localText));
  EXPECT_EQ(listOf(*model, localText), ModelListState::loaded({{"moved"}}));
  // The speech list was never asked for, so the new address must not cause it to be loaded.
  EXPECT_FALSE(listOf(*model, {ModelProvider::local, ModelCapability::speech}));
  EXPECT_EQ(listOf(*model, openaiText), ModelListState::loaded({{"gpt-5"}}));
  // One request in all: the list was neither dropped nor fetched again by the save.
  EXPECT_EQ(openai.requests().size(), 1u);
}

TEST_F(AppModelSettingsTest, AnAcceptedKeyEndsEditingAndDropsTheProvidersLists) {
  ModelKeyStore(Config::load(folder.path(), environment()))
      .save(APIKey::parse(goodKey), ModelProvider::openai);
  auto model = settingsModel();
  model->loadModels(openaiText, false);
  ASSERT_TRUE(loaded(*model, openaiText));
  // Opening the keys puts the provider into editing and also asks for its key field, as the next
  // two checks show.
  model->openKeys(ModelProvider::openai, true);
  EXPECT_EQ(model->editingModelKeys(), std::set{ModelProvider::openai});
  EXPECT_EQ(model->keyFieldRequest(), ModelProvider::openai);

  // Refused: the row stays in editing and the list stays.
  model->saveModelKey(ModelProvider::openai, "sk-refused-4567");
  // The provider is marked as soon as the call returns, before the key has been checked.
  EXPECT_EQ(model->modelKeyJobProvider(), ModelProvider::openai);
  keyJobEnded(*model);
  EXPECT_EQ(model->modelKeyJobProvider(), std::nullopt);
  EXPECT_EQ(model->message(), "OpenAI rejected the API key; it was not stored");
  EXPECT_EQ(model->editingModelKeys(), std::set{ModelProvider::openai});
  EXPECT_TRUE(listOf(*model, openaiText));

  model->saveModelKey(ModelProvider::openai, goodKey);
  // Starting the next job clears the refusal of the one before, so an old message doesn't stand
  // beside a new attempt.
  EXPECT_EQ(model->message(), std::nullopt);
  keyJobEnded(*model);
  EXPECT_EQ(model->modelKeyJobProvider(), std::nullopt);
  EXPECT_TRUE(model->editingModelKeys().empty());
  // The list is dropped, not reloaded: it was fetched with the earlier key, and the next load will
  // ask with the new one.
  EXPECT_FALSE(listOf(*model, openaiText));
}

TEST_F(AppModelSettingsTest, TheSameKeyAcceptedAgainEndsTheTranscriptionsKeyPause) {
  test::FakeElevenLabs elevenLabs;
  const auto config = Config::load(folder.path(), environment());
  ModelKeyStore(config).save(APIKey::parse(elevenLabs.key()), ModelProvider::elevenlabs);
  // Sets the stage before launch: a valid key is stored, but transcription is paused over its key,
  // as after a rejection.
  StateStore(config.paths.state()).update([](AppState& state) {
    state.transcription.pause(Pause::key, WallClock::system().now());
  });
  auto model = settingsModel({{"VELMORA_ELEVENLABS_API_BASE", elevenLabs.base()}});
  const auto lines = [&] {
    std::vector<std::string> messages;
    for (const auto& check : model.app().diagnostics().checks()) messages.push_back(check.message);
    return messages;
  };
  // Runs the checks anew and waits for them, since lines() shows the results of the latest run.
  const auto diagnose = [&] {
    model.app().diagnostics().run();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.app().diagnostics().running(); }, 10000));
  };
  const auto rejected = [&] {
    return std::any_of(model->warnings().begin(), model->warnings().end(),
                       [](const Warning& warning) { return warning.kind == WarningKind::keyRejected; });
  };
  ASSERT_TRUE(rejected());
  diagnose();
  // The key check passing does not lift the pause by itself; both lines appear together.
  EXPECT_THAT(lines(), testing::IsSupersetOf({"ElevenLabs accepts the key", "Transcription is paused"}));

  // The key is the one already stored, so the pause has to end because the key was accepted, not
  // because it changed.
  model->saveModelKey(ModelProvider::elevenlabs, elevenLabs.key());
  keyJobEnded(*model);
  EXPECT_EQ(model->message(), std::nullopt);
  EXPECT_FALSE(rejected());
  diagnose();
  EXPECT_THAT(lines(), testing::Contains("ElevenLabs accepts the key"));
  EXPECT_THAT(lines(), testing::Not(testing::Contains("Transcription is paused")));
}

TEST_F(AppModelSettingsTest, ARemovedKeyLeavesEditingOnlyWhenTheProviderIsNoLongerReady) {
  ModelKeyStore(Config::load(folder.path(), environment()))
      .save(APIKey::parse(goodKey), ModelProvider::openai);
  // This ElevenLabs key comes from the environment, so removing the stored key can't take it away.
  auto model = settingsModel({{"ELEVEN_LABS_API_KEY", "xi-environment-0123"}});
  model->openKeys(ModelProvider::openai, true);
  model->openKeys(ModelProvider::elevenlabs, true);
  model->loadModels(openaiText, false);
  ASSERT_TRUE(loaded(*model, openaiText));

  // One at a time, waiting for each job: a key job asked for while another runs would be turned
  // away.
  for (const auto provider : {ModelProvider::openai, ModelProvider::elevenlabs}) {
    // The follow-up of the job ends with its refresh.
    model->removeModelKey(provider);
    keyJobEnded(*model);
  }
  EXPECT_FALSE(listOf(*model, openaiText));
  // The key from the environment keeps ElevenLabs ready.
  EXPECT_EQ(model->editingModelKeys(), std::set{ModelProvider::elevenlabs});
}

TEST_F(AppModelSettingsTest, KeyJobsWaitForTheRunningJob) {
  auto model = settingsModel();
  SlotJob job(*model->coordinator(), JobKind::sync);
  // The model learns of the job through the event loop; before that it would still think itself
  // idle and accept the calls below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->running().has_value(); }, 5000));
  // A key job clears the message when it starts, so this text surviving shows that none of the
  // four calls began one.
  model->setMessage("earlier");
  model->saveModelKey(ModelProvider::openai, goodKey);
  model->removeModelKey(ModelProvider::openai);
  model->saveStorageKey("AKID"s, "secret"s);
  model->removeStorageKey();
  EXPECT_EQ(model->modelKeyJobProvider(), std::nullopt);
  EXPECT_EQ(model->message(), "earlier");
  job.end();
  // The calls are dropped, not queued: even with the slot free again, no request reaches the
  // OpenAI fake.
  QTest::qWait(100);
  EXPECT_TRUE(openai.requests().empty());
}

TEST_F(AppModelSettingsTest, KeyRequestsAndEditingAreToldEvenWhenUnchanged) {
  auto model = settingsModel();
  QSignalSpy editing(model.get(), &AppModel::editingModelKeysChanged);
  QSignalSpy request(model.get(), &AppModel::keyFieldRequestChanged);
  QSignalSpy storageRequest(model.get(), &AppModel::storageKeyFieldRequestChanged);
  model->openKeys(ModelProvider::anthropic, true);
  model->openKeys(ModelProvider::anthropic, true);
  model->openKeys(ModelProvider::anthropic, false);
  // Three calls give two editing signals and one request signal. The last call, with false, does
  // not end the editing that the earlier ones began, as the names below show.
  EXPECT_EQ(editing.size(), 2);
  EXPECT_EQ(request.size(), 1);
  EXPECT_EQ(model->editingModelKeyNames(), QStringList{"anthropic"});
  EXPECT_EQ(model->keyFieldRequestName(), "anthropic");

  model->openStorageKey(false);
  EXPECT_FALSE(model->editingStorageKey());
  model->openStorageKey(true);
  EXPECT_TRUE(model->editingStorageKey());
  EXPECT_EQ(storageRequest.size(), 1);
}

TEST_F(AppModelSettingsTest, TheDraftMakesTheRoundThroughTheViews) {
  auto model = settingsModel();
  SettingsDraft draft(model->config()->settings);
  // An unset language, a chosen summary model, a model draft and text of two lines cover the kinds
  // of value that have to survive the conversion.
  draft.settings.transcription.language.reset();
  draft.settings.processing.summaryModel = ModelChoice{ModelProvider::openai, "gpt-5"};
  draft.cleanup = SettingsDraft::ModelDraft(ModelProvider::local, "qwen");
  draft.keyterms = "one\ntwo";
  model->setSettingsDraft(draft);

  EXPECT_EQ(model->settingsDraftForViews()
                .value("settings")
                .toMap()
                .value("transcription")
                .toMap()
                .value("language"),
            "");
  // Feeding the views' own map back without a change must give an equal draft, or merely opening
  // the pane would alter settings.
  model->setSettingsDraftFromViews(model->settingsDraftForViews());
  EXPECT_EQ(model->settingsDraft(), draft);

  QVariantMap edited = model->settingsDraftForViews();
  // toMap() returns a copy, so the edited inner map has to be put back into the outer one to take
  // effect.
  auto settings = edited.value("settings").toMap();
  settings.insert("intervalMinutes", 20);
  edited.insert("settings", settings);
  edited.insert("cleanup", QVariantMap{{"provider", ""}, {"model", ""}});
  model->setSettingsDraftFromViews(edited);
  EXPECT_EQ(model->settingsDraft().settings.intervalMinutes, 20);
  EXPECT_EQ(model->settingsDraft().cleanup.provider, std::nullopt);
}

TEST_F(AppModelSettingsTest, ASaveFromTheViewsReadsTheDraftAgainAlsoWhenThePaneIsGone) {
  auto model = settingsModel();
  SettingsDraft draft(model->config()->settings);
  // The blank line and the spaces around "two" are what the save tidies away: the text comes back
  // as "one\ntwo".
  draft.keyterms = "one\n\n  two  ";
  model->setSettingsDraft(draft);
  // No callback: the pane that asked was left before the save ended.
  model->saveSettings(QJSValue());
  EXPECT_TRUE(QTest::qWaitFor([&] { return model->settingsDraft().keyterms == "one\ntwo"; }, 10000))
      << model->settingsDraft().keyterms;
  // The draft is rebuilt from the saved settings as a whole, so it shows no unsaved change after
  // the save.
  EXPECT_EQ(model->settingsDraft(), SettingsDraft(model->config()->settings));
}

} // namespace
} // namespace velmora
